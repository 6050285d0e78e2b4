#!/usr/bin/env bash
# Every program that writes a file, killed with SIGKILL at random moments of
# its run (bastrel and make_tone_recording: of their save, which comes after
# their long computation), 20 times each: the earlier file stays intact (or,
# killed after the rename, the file is the complete new one), and the next run
# leaves no temporary file behind. Argument: the build folder.
set -u
build=$(cd "$1" && pwd)
tool() { echo "$build/apps/$1/$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
temporaries() { find "$dir" -name '.yvtmp-*' | wc -l; }

python3 - "$dir" <<'PY'
import math, struct, sys
d = sys.argv[1]
from testwav import write_wav
def wav(name, samples):
    write_wav(f"{d}/{name}", samples)
wav("voice.wav", [int(8000 * math.sin(2 * math.pi * 180 * i / 44100)) for i in range(120 * 735)])
wav("k.wav", [int(8000 * math.sin(2 * math.pi * 180 * i / 44100)) for i in range(120 * 735)])
for name in ("k.dat", "voice.dat"):
    open(f"{d}/{name}", "wb").write((b"\0\0" + struct.pack("<H", 180) + bytes(62)) * 120)
open(f"{d}/voice.bin", "wb").write(struct.pack("<iiii", 33, 180, 4096, 0) * 120)
# Long enough that the VGM export takes a moment.
open(f"{d}/long.bin", "wb").write(b"".join(
    struct.pack("<iiii", (i * 37) % 16384, 150 + i % 50, 4096, i % 16) for i in range(20000)))
PY
"$(tool yv_preview)" "$dir/voice.bin" -o "$dir/preview.wav" > /dev/null || fail "making the preview"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# kill_runs NAME OUTPUT KILLS WAIT_FOR_SAVE MAX_DELAY_MS COMMAND...
# Runs COMMAND (in $dir) KILLS times, each killed after a random delay (from
# the moment its temporary file appears when WAIT_FOR_SAVE is 1; else up to
# the length of a whole run, measured first), then once to the end; checks
# each killed run left OUTPUT as it was or whole.
kill_runs() {
  local name=$1 output=$2 kills=$3 waitForSave=$4 maxDelay=$5; shift 5
  if ((!waitForSave)); then
    local start
    start=$(now_ms)
    (cd "$dir" && "$@" > /dev/null 2>&1) || fail "$name: a first run failed"
    maxDelay=$(($(now_ms) - start + 1))
    ((maxDelay < 1000)) || maxDelay=999
  fi
  local states=() i
  for ((i = 0; i < kills; i++)); do
    echo "earlier" > "$dir/$output"
    (cd "$dir" && exec "$@" > /dev/null 2>&1) &
    local pid=$!
    if ((waitForSave)); then
      # Its own temporary file (earlier runs' may still be there).
      while [[ -z $(find "$dir" -name ".yvtmp-$pid-*") ]] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.002
      done
    fi
    sleep "$(printf '0.%03d' $((RANDOM % maxDelay)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    states+=("$(md5sum < "$dir/$output")")
  done
  (cd "$dir" && "$@" > /dev/null 2>&1) || fail "$name: the run after the kills failed"
  [[ $(temporaries) -eq 0 ]] || fail "$name: the run after the kills left a temporary file"
  local earlier whole intact=0 replaced=0
  earlier=$(echo "earlier" | md5sum)
  whole=$(md5sum < "$dir/$output")
  for s in "${states[@]}"; do
    if [[ $s == "$earlier" ]]; then
      intact=$((intact + 1))
    elif [[ $s == "$whole" ]]; then
      replaced=$((replaced + 1))
    else
      fail "$name: a killed run left $output neither intact nor whole"
    fi
  done
  echo "ok: $name: $kills kills, $intact left the earlier file, $replaced the whole new one"
}

# The tone recording, the table built from it and a conversion with that
# table, each program making the next one's input. make_tone_recording saves
# after some ten seconds of rendering: two kills in its save.
kill_runs make_tone_recording tones.wav 2 1 20 "$(tool make_tone_recording)" -q tones.wav
kill_runs bastrel table.dat 20 1 300 "$(tool bastrel)" --output table.dat tones.wav
kill_runs korvel k.bin 20 0 0 "$(tool korvel)" --table table.dat k.wav
kill_runs yv_pitch pitch.dat 20 0 0 "$(tool yv_pitch)" voice.wav -o pitch.dat
kill_runs yv_prepare prepared.wav 20 0 0 "$(tool yv_prepare)" voice.wav -o prepared.wav
kill_runs yv_preview out_preview.wav 20 0 0 "$(tool yv_preview)" voice.bin -o out_preview.wav
kill_runs yv_vgm out.vgm 20 0 0 "$(tool yv_vgm)" long.bin -o out.vgm
kill_runs yv_quality q.csv 20 0 0 "$(tool yv_quality)" voice.wav preview.wav --csv q.csv

exit $((failures > 0))
