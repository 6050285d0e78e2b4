#!/usr/bin/env bash
# The voice tools on bad input, bad usage and signals: a clear message, one
# exit-status convention (1 refused or failed, 64 bad usage, 130/143/129
# stopped), and no file written or replaced, no temporary file left.
# Argument: the build folder (programs in apps/<name>/).
set -u
build=$(cd "$1" && pwd)
tool() { echo "$build/apps/$1/$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
# Our temporary files, anywhere below the scratch folder, must be gone.
temporaries() {
  if [[ -n $(find "$dir" -name '.yvtmp-*' -o -name '*.tmp[0-9]*' -o -name '*.part[0-9]*') ]]; then
    fail "$1: temporary file left behind"
  fi
}

# expect_failure NAME EXPECTED_OUTPUT_TO_STAY COMMAND...
expect_failure() {
  local name=$1 keep=$2; shift 2
  local before=""
  [[ -e $keep ]] && before=$(md5sum < "$keep")
  local message
  message=$("$@" 2>&1 >/dev/null)
  local status=$?
  [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1"
  [[ -n $message ]] || fail "$name: no message"
  if [[ -n $before ]]; then
    [[ $(md5sum < "$keep") == "$before" ]] || fail "$name: $keep was changed"
  else
    [[ ! -e $keep ]] || fail "$name: $keep was written"
  fi
  temporaries "$name"
  echo "ok: $name: $message"
}

printf 'not a sound file at all' > "$dir/junk.wav"
expect_failure "yv_pitch on junk" "$dir/junk.dat" "$(tool yv_pitch)" "$dir/junk.wav"
echo "earlier track" > "$dir/junk.dat"
expect_failure "yv_pitch keeps an earlier track" "$dir/junk.dat" "$(tool yv_pitch)" "$dir/junk.wav"
expect_failure "yv_prepare on a missing file" "$dir/out.wav" \
  "$(tool yv_prepare)" "$dir/missing.wav" -o "$dir/out.wav"

head -c 17 /dev/zero > "$dir/short.bin"
expect_failure "yv_preview on a partial record" "$dir/short_preview.wav" "$(tool yv_preview)" "$dir/short.bin"
expect_failure "yv_vgm on a partial record" "$dir/short.vgm" "$(tool yv_vgm)" "$dir/short.bin"
# Tone 20000 is out of range.
printf '\x20\x4e\x00\x00\x64\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00' > "$dir/bad.bin"
echo "earlier vgm" > "$dir/bad.vgm"
expect_failure "yv_vgm keeps an earlier file on a bad record" "$dir/bad.vgm" "$(tool yv_vgm)" "$dir/bad.bin"

# A good record with a bogus recording: refused, nothing written.
printf '\x01\x00\x00\x00\x64\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00' > "$dir/one.bin"
expect_failure "yv_preview refuses a recording it cannot match" "$dir/one_preview.wav" \
  "$(tool yv_preview)" "$dir/one.bin" --recording "$dir/junk.wav"
# And without the recording the same record renders.
"$(tool yv_preview)" "$dir/one.bin" > /dev/null || fail "yv_preview on one good record"
[[ $(stat -c %s "$dir/one_preview.wav") -eq $((44 + 2 * 735)) ]] || fail "one frame is 735 samples"

# The unvoiced-sound track beside a result: a damaged one is refused, so is
# one that cannot belong to the result (a noise frame where the result has
# a pitch: one.bin's frame 0 has pitch 100); --no-noise plays without it.
printf 'YVNS\x01\x00\x08\x00\x01\x00\x00\x00\x14\x00\x00\x00' > "$dir/one.noise"
expect_failure "yv_preview on a cut-short noise track" "$dir/one_preview.wav" \
  "$(tool yv_preview)" "$dir/one.bin"
expect_failure "yv_vgm on a cut-short noise track" "$dir/one.vgm" "$(tool yv_vgm)" "$dir/one.bin"
{ printf 'YVNS\x01\x00\x08\x00\x01\x00\x00\x00\x14\x00\x00\x00\x01\x00'; head -c 18 /dev/zero; } \
  > "$dir/one.noise"
expect_failure "yv_preview on a noise track of another result" "$dir/one_preview.wav" \
  "$(tool yv_preview)" "$dir/one.bin"
expect_failure "yv_vgm with --noise naming a missing file" "$dir/one.vgm" \
  "$(tool yv_vgm)" "$dir/one.bin" --noise "$dir/none.noise"
"$(tool yv_vgm)" "$dir/one.bin" --no-noise > /dev/null || fail "yv_vgm --no-noise"
rm -f "$dir/one.vgm"
# Version 2 lists the voice's upper harmonics: one listed twice is refused;
# a good track plays, with or without its harmonics.
v2_track() {
  printf 'YVNS\x02\x00\x08\x00\x01\x00\x00\x00\x20\x00\x00\x00'
  printf '\x00\x00\x30\xf8'; head -c 16 /dev/zero
  printf '\x0c\x00\x30\xf8'; printf "$1"; printf '\x00\x00\x68\xc5'
}
v2_track '\x0c\x00\x30\xf8' > "$dir/one.noise"
expect_failure "yv_preview on a noise track listing a harmonic twice" "$dir/one_preview.wav" \
  "$(tool yv_preview)" "$dir/one.bin"
v2_track '\x00\x00\x68\xc5' > "$dir/one.noise"
"$(tool yv_preview)" "$dir/one.bin" > /dev/null || fail "yv_preview with a version 2 track"
"$(tool yv_vgm)" "$dir/one.bin" --no-harmonics > /dev/null || fail "yv_vgm --no-harmonics"
rm -f "$dir/one.vgm" "$dir/one.noise" "$dir/one_preview.wav"

# yv_pitch writes the pitch track and the unvoiced-sound track together or
# neither: an unwritable noise path leaves no pitch track either.
sox -n -r 44100 -b 16 -c 1 "$dir/tone.wav" synth 0.2 sine 200 2> /dev/null || fail "sox"
expect_failure "yv_pitch with an unwritable noise track" "$dir/tone.dat" \
  "$(tool yv_pitch)" "$dir/tone.wav" --noise "$dir/no/such/folder/tone.noise"
"$(tool yv_pitch)" "$dir/tone.wav" > /dev/null || fail "yv_pitch on a tone"
[[ -s $dir/tone.dat && -s $dir/tone.noise ]] || fail "yv_pitch wrote tone.dat and tone.noise"
# --from-pitch makes the unvoiced-sound track alone from the pitch track
# (beside korvel in yv speak): the same bytes; a track of another length is
# refused and writes nothing; it goes with neither --output nor --dump.
"$(tool yv_pitch)" "$dir/tone.wav" --from-pitch "$dir/tone.dat" --noise "$dir/alone.noise" > /dev/null ||
  fail "yv_pitch --from-pitch"
cmp -s "$dir/alone.noise" "$dir/tone.noise" || fail "yv_pitch --from-pitch: not the track yv_pitch makes"
head -c 132 "$dir/tone.dat" > "$dir/short.dat"
expect_failure "yv_pitch --from-pitch with another sound's track" "$dir/short.noise" \
  "$(tool yv_pitch)" "$dir/tone.wav" --from-pitch "$dir/short.dat"
for extra in "--output=$dir/x.dat" --dump --no-noise; do
  "$(tool yv_pitch)" "$dir/tone.wav" --from-pitch "$dir/tone.dat" --noise "$dir/x.noise" "$extra" \
    > /dev/null 2>&1
  status=$?
  [[ $status -eq 64 ]] || fail "yv_pitch --from-pitch $extra: status $status, expected 64"
  [[ ! -e $dir/x.noise && ! -e $dir/x.dat ]] || fail "yv_pitch --from-pitch $extra wrote a file"
done
rm -f "$dir/alone.noise" "$dir/short.dat"

# --- Inputs for the rest: a one-second WAV, its pitch track, a result ------
python3 - "$dir" <<'PY'
import math, struct, sys
d = sys.argv[1]
from testwav import write_wav
def wav(name, samples):
    write_wav(f"{d}/{name}", samples)
wav("voice.wav", [int(8000 * math.sin(2 * math.pi * 180 * i / 44100)) for i in range(60 * 735)])
wav("empty.wav", [])
wav("ten.wav", [0] * (10 * 735))
# 8000 frames of one tone at 180 Hz: a result long enough to take a moment
# (0.7 s for yv_preview here), so that the stop signals below, sent up to
# 0.3 s after the start, come while it renders, not after it has written.
rec = struct.pack("<iiii", 33, 180, 4096, 0)
open(f"{d}/long.bin", "wb").write(rec * 8000)
open(f"{d}/voice.bin", "wb").write(rec * 60)
PY
"$(tool yv_pitch)" "$dir/voice.wav" > /dev/null || fail "yv_pitch on a good WAV"
"$(tool yv_preview)" "$dir/voice.bin" -o "$dir/voice_preview.wav" > /dev/null || fail "yv_preview on a good result"

# One sound path: the preview is, byte for byte, yv_render of the VGM that
# yv_vgm exports from the same result.
"$(tool yv_vgm)" "$dir/voice.bin" -o "$dir/voice.vgm" > /dev/null || fail "yv_vgm on a good result"
"$(tool yv_render)" "$dir/voice.vgm" -o "$dir/voice_render.wav" > /dev/null || fail "yv_render on yv_vgm's file"
cmp -s "$dir/voice_render.wav" "$dir/voice_preview.wav" || fail "the preview differs from yv_render of its VGM"
rm -f "$dir/voice.vgm" "$dir/voice_render.wav"
# The chip's own level beside the matched preview needs the recording to match with.
"$(tool yv_preview)" "$dir/voice.bin" -o "$dir/m.wav" --chip-output "$dir/c.wav" > /dev/null 2>&1
status=$?
[[ $status -eq 64 ]] || fail "yv_preview --chip-output without --recording: status $status, expected 64"
[[ ! -e $dir/m.wav && ! -e $dir/c.wav ]] || fail "yv_preview --chip-output without --recording wrote a file"

# --- Defect: yv_quality's preview shorter than the input (it read outside
# its buffers: a crash with an empty preview, garbage with a short one).
expect_failure "yv_quality with an empty preview" "$dir/q.csv" \
  "$(tool yv_quality)" "$dir/voice.wav" "$dir/empty.wav" --csv "$dir/q.csv"
expect_failure "yv_quality with a 10-frame preview" "$dir/q.csv" \
  "$(tool yv_quality)" "$dir/voice.wav" "$dir/ten.wav" --csv "$dir/q.csv"
expect_failure "yv_quality with an empty input" "$dir/q.csv" \
  "$(tool yv_quality)" "$dir/empty.wav" "$dir/voice_preview.wav" --pitch "$dir/voice.dat" --csv "$dir/q.csv"
"$(tool yv_quality)" "$dir/voice.wav" "$dir/voice_preview.wav" --csv "$dir/q.csv" > /dev/null \
  || fail "yv_quality on its preview"
[[ $(wc -l < "$dir/q.csv") -eq 61 ]] || fail "yv_quality: one CSV line per input frame"

# --- Defect: all outputs only once all succeeded (the CSV was replaced, then
# the baseline failed).
echo "earlier csv" > "$dir/q.csv"
expect_failure "yv_quality keeps its CSV when the baseline cannot be written" "$dir/q.csv" \
  "$(tool yv_quality)" "$dir/voice.wav" "$dir/voice_preview.wav" --csv "$dir/q.csv" \
  --baseline-wav "$dir/nodir/b.wav"

# --- Defect: devices and FIFOs as outputs are written, never replaced.
if [[ $(id -u) -eq 0 ]]; then
  mknod "$dir/d" c 1 3
  "$(tool yv_vgm)" "$dir/voice.bin" -o "$dir/d" > /dev/null || fail "yv_vgm into a device"
  [[ -c $dir/d ]] || fail "yv_vgm replaced a device with a file"
fi
mkfifo "$dir/out.fifo"
timeout 10 "$(tool yv_vgm)" "$dir/voice.bin" -o "$dir/out.fifo" > /dev/null 2>&1
[[ $? -eq 1 && -p $dir/out.fifo ]] || fail "yv_vgm into a FIFO no one reads: refused at once"
size=$( { "$(tool yv_vgm)" "$dir/voice.bin" -o "$dir/out.fifo" > /dev/null & cat "$dir/out.fifo"; wait; } | wc -c)
[[ $size -gt 100 && -p $dir/out.fifo ]] || fail "yv_vgm into a FIFO with a reader ($size bytes)"
size=$("$(tool yv_vgm)" "$dir/voice.bin" -o /dev/fd/1 2>/dev/null | wc -c)
[[ $size -gt 100 ]] || fail "yv_vgm -o /dev/fd/1 ($size bytes)"

# --- Defect: a planted link at a predictable temporary name was followed.
echo "victim" > "$dir/victim"
(cd "$dir" && ln -s victim "out.vgm.tmp$BASHPID" && ln -s victim "out.vgm.part$BASHPID" &&
  exec "$(tool yv_vgm)" voice.bin -o out.vgm > /dev/null) || fail "yv_vgm beside planted links"
[[ $(cat "$dir/victim") == victim ]] || fail "yv_vgm wrote through a planted link"
rm -f "$dir"/out.vgm.tmp* "$dir"/out.vgm.part*

# --- Defect: SIGXFSZ killed the tools; now the write fails with a message.
for t in "yv_vgm voice.bin -o x.vgm" "yv_pitch voice.wav -o x.dat" "yv_preview voice.bin -o x.wav"; do
  set -- $t
  message=$(cd "$dir" && ulimit -f 0 && "$(tool "$1")" "${@:2}" 2>&1 >/dev/null)
  status=$?
  [[ $status -eq 1 && $message == *"File too large"* ]] || fail "$1 past the file size limit: $status $message"
done
temporaries "file size limit"

# --- Defect: inputs of no size or type limit; a FIFO hung every tool.
ln -s /dev/zero "$dir/z.bin"
mkfifo "$dir/in.fifo"
for t in "yv_preview z.bin" "yv_vgm z.bin" "yv_quality voice.wav voice_preview.wav --pitch z.bin" \
         "yv_preview in.fifo" "yv_vgm in.fifo" "yv_pitch in.fifo -o f.dat" "yv_prepare in.fifo -o f.wav" \
         "yv_quality in.fifo voice_preview.wav" "yv_preview voice.bin -o p.wav --recording in.fifo"; do
  set -- $t
  message=$(cd "$dir" && timeout 10 "$(tool "$1")" "${@:2}" 2>&1 >/dev/null)
  status=$?
  [[ $status -eq 1 && $message == *"not a regular file"* ]] || fail "$t: $status $message"
done

# --- Defect: one exit-status convention, in every --help.
for t in yv_pitch yv_prepare yv_preview yv_vgm yv_quality make_tone_recording; do
  "$(tool $t)" --bogus-option > /dev/null 2>&1
  [[ $? -eq 64 ]] || fail "$t: bad usage must give 64"
  "$(tool $t)" --help | grep -q "130/143/129 stopped" || fail "$t: --help tells no exit statuses"
done
"$(tool make_tone_recording)" -j 0 "$dir/r.wav" > /dev/null 2>&1
[[ $? -eq 64 ]] || fail "make_tone_recording -j 0 must give 64"

# --- Defect: yv_pitch on a WAV without a whole frame (a null pointer went to
# fwrite): an empty track.
"$(tool yv_pitch)" "$dir/empty.wav" > /dev/null || fail "yv_pitch on an empty WAV"
[[ -f $dir/empty.dat && ! -s $dir/empty.dat ]] || fail "yv_pitch: an empty WAV has an empty track"

# --- An output that is an input is refused before anything is read.
cp "$dir/voice.wav" "$dir/same.wav"
ln "$dir/voice.bin" "$dir/hard.vgm"
expect_failure "yv_pitch -o its input" "$dir/same.wav" "$(tool yv_pitch)" "$dir/same.wav" -o "$dir/same.wav"
expect_failure "yv_prepare -o its input" "$dir/same.wav" "$(tool yv_prepare)" "$dir/same.wav" -o "$dir/same.wav"
expect_failure "yv_vgm over a hard link of its input" "$dir/voice.bin" \
  "$(tool yv_vgm)" "$dir/voice.bin" -o "$dir/hard.vgm"
expect_failure "yv_preview -o its input" "$dir/voice.bin" "$(tool yv_preview)" "$dir/voice.bin" -o "$dir/voice.bin"
expect_failure "yv_quality --csv over its input" "$dir/same.wav" \
  "$(tool yv_quality)" "$dir/same.wav" "$dir/voice_preview.wav" --pitch "$dir/voice.dat" --csv "$dir/same.wav"

# --- Stop signals end a tool without a temporary file, with 128 + the signal.
for sig in INT TERM HUP; do
  for delay in 0.05 0.15 0.3; do
    echo "earlier" > "$dir/long_preview.wav"
    "$(tool yv_preview)" "$dir/long.bin" > /dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -s "$sig" "$pid"
    wait "$pid"
    status=$?
    expected=$((128 + $(kill -l "$sig")))
    if [[ $status -ne 0 ]]; then
      [[ $status -eq $expected ]] || fail "yv_preview stopped by SIG$sig: status $status, expected $expected"
      [[ $(cat "$dir/long_preview.wav") == earlier ]] || fail "yv_preview stopped by SIG$sig changed its output"
    fi
  done
done
temporaries "stop signals"
# An inherited ignore stays: a background job of a script is not stopped by Ctrl-C.
(trap '' INT; exec "$(tool yv_preview)" "$dir/long.bin" -o "$dir/bg.wav" > /dev/null 2> "$dir/bg.err") &
pid=$!
# Only once the program runs: before the exec a loaded machine may not yet
# have let the subshell set its ignore, and Ctrl-C would stop the shell.
for ((i = 0; i < 1000; i++)); do
  [[ $(readlink "/proc/$pid/exe" 2> /dev/null) == *yv_preview ]] && break
  sleep 0.01
done
kill -s INT "$pid"
wait "$pid"
status=$?
[[ $status -eq 0 ]] ||
  fail "yv_preview with Ctrl-C ignored: status $status ($(head -c 300 "$dir/bg.err"))"

exit $((failures > 0))
