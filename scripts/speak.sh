#!/usr/bin/env bash
# The whole way from a voice to the chip: sound file (or a sentence spoken by
# espeak-ng) -> 44100 Hz mono 16-bit WAV -> pitch track and unvoiced-sound
# track -> korvel conversion -> preview WAV (YM2413 emulation; unvoiced frames
# as rhythm-section noise), VGM file, PNG picture, quality figures.
#
# Usage: speak.sh [options] (--text "SENTENCE" | SOUND_FILE)
#   --text TEXT        speak TEXT with espeak-ng instead of reading a file
#   --voice VOICE      espeak-ng voice (default: en)
#   --table PATH       tone table (default: fm_table2.dat in the current folder)
#   --recording PATH   the tone recording the table was built from; lets the
#                      preview play at the input's loudness (default:
#                      ym2413_tone.wav in the current folder, if present)
#   --out DIR          where the files go (default: the current folder)
#   --name NAME        base name of the files (default: the sound file's name,
#                      or "speech" for --text)
#   --build DIR        build folder holding the programs (default: build/ at
#                      the top of the source tree)
# Exit status: 0 done, 1 a step failed (its message is shown), 64 bad usage,
# 130/143/129 stopped by SIGINT (Ctrl-C)/SIGTERM/SIGHUP.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build
text="" voice=en table=fm_table2.dat recording="" out=. name="" input=""

# The comment block at the top, up to its first line of code.
help() { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; }
usage() { help >&2; exit 64; }
while (($#)); do
  case $1 in
    --text) text=${2?}; shift 2 ;;
    --voice) voice=${2?}; shift 2 ;;
    --table) table=${2?}; shift 2 ;;
    --recording) recording=${2?}; shift 2 ;;
    --out) out=${2?}; shift 2 ;;
    --name) name=${2?}; shift 2 ;;
    --build) build=${2?}; shift 2 ;;
    -h|--help) help; exit 0 ;;
    -*) echo "speak.sh: unknown option $1" >&2; usage ;;
    *) [[ -z $input ]] || usage; input=$1; shift ;;
  esac
done
if [[ -n $text && -n $input ]] || [[ -z $text && -z $input ]]; then usage; fi
if [[ -z $recording && -f ym2413_tone.wav ]]; then recording=ym2413_tone.wav; fi
if [[ ! -f $table ]]; then
  echo "speak.sh: no tone table at $table (bastrel builds it from the tone recording)" >&2
  exit 1
fi
for tool in apps/korvel/korvel apps/yv_prepare/yv_prepare apps/yv_pitch/yv_pitch \
            apps/yv_preview/yv_preview apps/yv_vgm/yv_vgm apps/yv_quality/yv_quality; do
  [[ -x $build/$tool ]] || { echo "speak.sh: $build/$tool is missing (build first)" >&2; exit 1; }
done

mkdir -p "$out"
table=$(realpath "$table")
[[ -z $recording ]] || recording=$(realpath "$recording")
if [[ -z $name ]]; then
  if [[ -n $text ]]; then name=speech; else name=$(basename "${input%.*}"); fi
fi
base=$out/$name
step() { echo "== $*"; }

if [[ -n $text ]]; then
  command -v espeak-ng >/dev/null || { echo "speak.sh: espeak-ng is not installed" >&2; exit 1; }
  step "espeak-ng ($voice): \"$text\""
  input=$base.espeak.wav
  espeak-ng -v "$voice" -w "$input" "$text"
fi
# The prepared copy must not overwrite its own source.
if [[ $(realpath -m "$input") == $(realpath -m "$base.wav") ]]; then base=$base.44k; fi

step "prepare: $input -> $base.wav (44100 Hz mono 16-bit)"
"$build/apps/yv_prepare/yv_prepare" "$input" -o "$base.wav"
step "pitch track: $base.dat"
"$build/apps/yv_pitch/yv_pitch" "$base.wav" -o "$base.dat"
step "korvel: $base.bin"
"$build/apps/korvel/korvel" "$base.wav" --table "$table"
step "preview: ${base}_preview.wav"
"$build/apps/yv_preview/yv_preview" "$base.bin" -o "${base}_preview.wav" \
  ${recording:+--recording "$recording"}
step "VGM: $base.vgm"
"$build/apps/yv_vgm/yv_vgm" "$base.bin" -o "$base.vgm" --title "${text:-$name}" \
  --notes "YM2413 voice conversion by korvel"
step "quality: ${base}_quality.csv"
"$build/apps/yv_quality/yv_quality" "$base.wav" "${base}_preview.wav" --pitch "$base.dat" \
  --csv "${base}_quality.csv" --result "$base.bin" ${recording:+--recording "$recording"}
step "picture: $base.png"
/usr/bin/python3 "$here/plot_conversion.py" "$base.wav" "${base}_preview.wav" "$base.bin" \
  --pitch "$base.dat" --quality "${base}_quality.csv" -o "$base.png" --title "${text:-$name}"
if command -v sox >/dev/null; then
  step "preview statistics (sox)"
  sox "${base}_preview.wav" -n stat 2>&1 | grep -E 'Maximum amplitude|Minimum amplitude|RMS +amplitude|Rough +frequency' || true
fi

echo
echo "files:"
for f in "$base.wav" "$base.dat" "$base.noise" "$base.bin" "${base}_preview.wav" "$base.vgm" "$base.png" \
         "${base}_quality.csv"; do
  echo "  $(realpath "$f")"
done
