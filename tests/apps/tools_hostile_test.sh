#!/usr/bin/env bash
# The helpers against a hostile user: an output named as an input picked up
# beside the result, outputs to standard output, options and inputs that
# make no sense. Each case: the exit status, what the message says, and the
# file that must stay as it was (or not appear).
# Argument: the build folder (programs in apps/<name>/).
set -u
build=$(cd "$1" && pwd)
tool() { echo "$build/apps/$1/$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
need_tools sox
cd "$dir"

# refused NAME STATUS PATTERN KEEP COMMAND...: COMMAND ends with STATUS, its
# standard error matches PATTERN (a glob), KEEP is unchanged (or still
# absent), and no temporary file is left.
refused() {
  local name=$1 status=$2 pattern=$3 keep=$4; shift 4
  local before=absent
  [[ -e $keep ]] && before=$(md5sum < "$keep")
  local message
  message=$("$@" 2>&1 >/dev/null)
  local got=$?
  [[ $got -eq $status ]] || fail "$name: exit status $got, expected $status ($message)"
  [[ $message == $pattern ]] || fail "$name: message '$message' does not say '$pattern'"
  local after=absent
  [[ -e $keep ]] && after=$(md5sum < "$keep")
  [[ $after == "$before" ]] || fail "$name: $keep was changed"
  [[ -z $(find . -name '.yvtmp-*') ]] || fail "$name: temporary file left behind"
  echo "ok: $name"
}

# --- Inputs: a second of a voice, its tracks and result, a VGM ---------------
sox -n -r 44100 -b 16 -c 1 voice.wav synth 1 sine 180 gain -6 2> /dev/null || fail "sox"
"$(tool yv_pitch)" voice.wav > /dev/null || fail "yv_pitch"
python3 - <<'PY'
import struct
frames = 60
rec = struct.pack("<iiii", 33, 180, 4096, 0)
open("voice.bin", "wb").write(rec * frames)
open("long.bin", "wb").write(rec * 100000)       # 28 minutes: far longer than the input
open("zero.wav", "wb").write(bytes(27131948))    # a tone recording's size, all silent
def wav(name, rate, n=4410):
    open(name, "wb").write(b"RIFF" + struct.pack("<I", 36 + 2 * n) + b"WAVEfmt " +
                           struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16) +
                           b"data" + struct.pack("<I", 2 * n) + bytes(2 * n))
wav("rate0.wav", 0)
wav("rate100.wav", 100)
wav("rate20m.wav", 20000000)
PY
# The noise track beside the result (yv_pitch made voice.noise for voice.wav,
# the result is voice.bin: the same name).
"$(tool yv_preview)" voice.bin -o preview.wav > /dev/null || fail "yv_preview"
"$(tool yv_vgm)" voice.bin -o voice.vgm > /dev/null || fail "yv_vgm"
ln -s voice.noise link.wav

# --- An output over the track picked up beside the result -------------------
for t in yv_preview yv_vgm; do
  refused "$t -o the noise track beside the result" 1 "*voice.noise*is the input*" voice.noise \
    "$(tool $t)" voice.bin -o voice.noise
  refused "$t -o a link to that track" 1 "*is the input*voice.noise*" voice.noise \
    "$(tool $t)" voice.bin -o link.wav
done

# --- Outputs to standard output: the summary goes to standard error ----------
# case: program, its arguments with OUT for the output, the first bytes of the file.
while IFS='|' read -r name args head; do
  rm -f cap err
  "$(tool $name)" ${args//OUT//dev/stdout} > cap 2> err || fail "$name -o /dev/stdout: status $?"
  [[ $(head -c ${#head} cap) == "$head" ]] || fail "$name -o /dev/stdout: the file does not begin with '$head'"
  # Every summary begins with the input's name.
  grep -aqF "${args%% *}: " cap && fail "$name: a summary inside the file"
  [[ -s err ]] || fail "$name -o /dev/stdout: no summary on standard error"
  echo "ok: $name -o /dev/stdout"
done <<'CASES'
yv_render|voice.vgm -o OUT|RIFF
yv_vgm|voice.bin -o OUT|Vgm 
yv_preview|voice.bin -o OUT|RIFF
yv_prepare|voice.wav -o OUT|RIFF
yv_pitch|voice.wav -o OUT --no-noise|
yv_quality|voice.wav preview.wav --csv OUT|frame,level_db
CASES
# yv_quality's figures stay out of its CSV.
"$(tool yv_quality)" voice.wav preview.wav --csv /dev/stdout > cap 2> err
grep -q 'mean log-spectral' cap && fail "yv_quality: figures inside the CSV"
grep -q 'mean log-spectral' err || fail "yv_quality: figures not on standard error"
# A pitch track on standard output has no name to put its noise track beside.
refused "yv_pitch -o /dev/fd/1" 1 "*/dev/fd/1 is not a regular file*--noise*--no-noise*" /dev/fd/1.noise \
  "$(tool yv_pitch)" voice.wav -o /dev/fd/1
[[ ! -e /dev/stdout.noise ]] || fail "yv_pitch made /dev/stdout.noise"

# --- A result longer than the input, a silent recording ----------------------
# yv_quality renders a result's chip-tone baseline over the input's frames
# only: 100000 frames for a one-second input fit in what one second needs.
if ! grep -qE '^YV_SANITIZE:[A-Z]+=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt"; then  # the sanitizers reserve terabytes
  (ulimit -v 400000 && exec "$(tool yv_quality)" voice.wav preview.wav --result long.bin > /dev/null) ||
    fail "yv_quality with a result far longer than its input"
  echo "ok: yv_quality --result far longer than the input"
fi
refused "yv_preview --recording all silent" 1 "*zero.wav: silent where the tones should sound*" zp.wav \
  "$(tool yv_preview)" voice.bin --recording zero.wav -o zp.wav
refused "yv_quality --recording all silent" 1 "*zero.wav: silent where the tones should sound*" q.csv \
  "$(tool yv_quality)" voice.wav preview.wav --result voice.bin --recording zero.wav --csv q.csv

# --- yv_pitch options that mean nothing are bad usage ------------------------
for opts in "--min-hz nan" "--min-hz 0" "--min-hz 600 --max-hz 50" "--max-hz inf" "--min-confidence 2" \
            "--min-confidence -0.1" "--max-below-loudest -5" "--max-below-loudest nan"; do
  refused "yv_pitch $opts" 64 "*${opts%% *}*" o.dat "$(tool yv_pitch)" voice.wav -o o.dat $opts
done

# --- Sample rates no converter can bring to 44100 Hz --------------------------
for f in rate0 rate100 rate20m; do
  refused "yv_prepare on $f.wav" 1 "*$f.wav: *sample rate*" o.wav "$(tool yv_prepare)" $f.wav -o o.wav
  refused "yv_pitch on $f.wav" 1 "*$f.wav: *sample rate*" $f.dat "$(tool yv_pitch)" $f.wav
  refused "yv_quality on $f.wav" 1 "*$f.wav: *sample rate*" q.csv \
    "$(tool yv_quality)" $f.wav preview.wav --pitch voice.dat --csv q.csv
done

# --- Noise tracks that are damaged or belong to another result ---------------
python3 - <<'PY'
data = bytearray(open("voice.noise", "rb").read())
reserved = bytearray(data); reserved[14] = 1
open("reserved.noise", "wb").write(reserved)
longer = bytearray(data)
longer[8:12] = (61).to_bytes(4, "little")
longer += data[16:48]                             # one frame more than the result's 60
open("longer.noise", "wb").write(longer)
PY
refused "a noise track with reserved header bytes set" 1 "*reserved.noise*reserved header bytes*" np.wav \
  "$(tool yv_preview)" voice.bin --noise reserved.noise -o np.wav
refused "a noise track of more frames than the result" 1 "*longer.noise: 61 frames, more frames than the result*" \
  np.wav "$(tool yv_preview)" voice.bin --noise longer.noise -o np.wav

# --- Any address-space limit: the work, or a message (1), never a crash ------
# (127: the system's loader could not map the libraries, before any of our
# code ran.) The sanitizers reserve terabytes of address space: not there.
if ! grep -qE '^YV_SANITIZE:[A-Z]+=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt"; then
  for t in "yv_pitch voice.wav -o l.dat --noise l.noise" "yv_quality voice.wav preview.wav --result voice.bin" \
           "yv_preview voice.bin -o l.wav" "yv_vgm voice.bin -o l.vgm" "yv_prepare voice.wav -o l.wav" \
           "yv_render voice.vgm -o l.wav"; do
    set -- $t
    for kb in $(seq 100000 30000 400000); do
      message=$( (ulimit -v $kb && exec "$(tool $1)" "${@:2}") 2>&1 >/dev/null)
      status=$?
      case $status in
        0 | 127) ;;
        1) [[ $message == *"not enough memory"* ]] ||
             fail "$1 at ulimit -v $kb: $message" ;;
        *) fail "$1 at ulimit -v $kb: status $status ($message)" ;;
      esac
    done
    echo "ok: $1 under address-space limits"
  done
fi

exit $((failures > 0))
