#!/usr/bin/env bash
# The main job, from nothing: install what is missing, build, make the tone
# recording with our YM2413 emulation (only when missing), build the tone
# table from it with bastrel, and make the chip speak a sentence.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build=$root/build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

out=$root/out
mkdir -p "$out"
cd "$out"

if [ ! -f ym2413_tone.wav ]; then
  "$build/apps/make_tone_recording/make_tone_recording" ym2413_tone.wav
fi
if [ ! -f fm_table2.dat ] || [ ym2413_tone.wav -nt fm_table2.dat ]; then
  "$build/apps/bastrel/bastrel" ym2413_tone.wav
fi

# A sentence spoken by espeak-ng, through pitch tracking, conversion, the
# chip preview, VGM export and a picture.
bash "$root/scripts/speak.sh" --build "$build" --out "$out" \
  --text "The quick brown fox jumps over the lazy dog."
