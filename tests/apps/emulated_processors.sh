#!/usr/bin/env bash
# emulated_processors.sh KORVEL BASTREL MAKE_TONE_RECORDING YV_PITCH YV_RENDER YV_PREPARE VGM
#
# Both programs choose their vector width at run time. Under qemu-user they
# run on emulated older processors: qemu64 (SSE2 only: the baseline
# kernels), Nehalem (SSE4.2, no AVX: the search's SSE4.2 width, the table
# builder's baseline) and Haswell-noTSX (AVX2, no AVX-512). Each must give the bytes of the
# native run: bastrel on a tone recording whose first 600 tones are real
# (the rest silent, which costs nothing), korvel on a second of speech
# against the table of those 600 tones (the other entries carry the odd
# flag, so the search and its index hold only the real ones).
# The sample-rate converter (libsoxr) would pick its vector engine by the
# processor and design its filters with the C library's functions, which
# also differ by processor: yv_render (the chip at 49716 Hz to 44100 Hz) and
# yv_prepare (the speech at 22050 Hz to 44100 Hz) must give the native bytes
# too.
set -uo pipefail
korvel=$1 bastrel=$2 recorder=$3 pitch=$4 render=$5 prepare=$6 vgm=$7
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
need_tools qemu-x86_64 espeak-ng sox python3

# Inputs: the slice of the tone recording, and the speech with its pitch track.
"$recorder" -q "$dir/full.wav" || { echo "FAIL: no tone recording"; exit 1; }
head -c $((44 + 600 * 1656)) "$dir/full.wav" > "$dir/slice.wav"
truncate -s $((44 + 16384 * 1656)) "$dir/slice.wav"
rm "$dir/full.wav"
espeak-ng -v en -w "$dir/raw.wav" "Every morning the old man walks to the harbour." || exit 1
sox "$dir/raw.wav" -r 44100 -c 1 -b 16 -e signed-integer "$dir/speech.wav" trim 0.2 1 || exit 1
"$pitch" "$dir/speech.wav" -o "$dir/speech.dat" > /dev/null || { echo "FAIL: no pitch track"; exit 1; }
voiced=$(od -An -v -tu2 -w66 -j2 "$dir/speech.dat" | awk '$1 > 0' | wc -l)
((voiced > 0)) || fail "the speech has no voiced frame"

# run NAME [EMULATOR...]: bastrel, then korvel on the 600-tone table, in
# $dir/NAME.
run() {
  local name=$1; shift
  local where=$dir/$name
  mkdir -p "$where"
  cp "$dir/speech.wav" "$dir/speech.dat" "$where/"
  local start=$SECONDS
  (cd "$where" && "$@" "$bastrel" "$dir/slice.wav" 2> bastrel.err) || fail "$name: bastrel failed: $(cat "$where/bastrel.err")"
  [[ -f $dir/tones600.dat ]] || make_table600 "$where/fm_table2.dat"
  (cd "$where" && "$@" "$korvel" --table "$dir/tones600.dat" speech.wav 2> korvel.err) ||
    fail "$name: korvel failed: $(cat "$where/korvel.err")"
  "$@" "$render" "$vgm" -o "$where/render.wav" > /dev/null 2>&1 || fail "$name: yv_render failed"
  "$@" "$prepare" "$dir/raw.wav" -o "$where/prepared.wav" > /dev/null 2>&1 || fail "$name: yv_prepare failed"
  echo "$name: $((SECONDS - start)) s"
}
# The first 600 tones' entries of a table, then entries whose only bin is
# bin 1 (odd bins strong: flagged, never compared).
make_table600() {
  head -c $((600 * 16 * 256)) "$1" > "$dir/tones600.dat"
  python3 -c 'import sys; sys.stdout.buffer.write((b"\0\0\1\0" + bytes(252)) * ((16384 - 600) * 16))' >> "$dir/tones600.dat"
  [[ $(stat -c %s "$dir/tones600.dat") -eq 67108864 ]] || fail "the 600-tone table has the wrong size"
}
run native
for cpu in qemu64 Nehalem Haswell-noTSX; do
  run "$cpu" qemu-x86_64 -cpu "$cpu"
  cmp "$dir/native/fm_table2.dat" "$dir/$cpu/fm_table2.dat" || fail "$cpu: bastrel's table differs from the native one"
  cmp "$dir/native/speech.bin" "$dir/$cpu/speech.bin" || fail "$cpu: korvel's result differs from the native one"
  cmp "$dir/native/render.wav" "$dir/$cpu/render.wav" || fail "$cpu: yv_render's sound differs from the native one"
  cmp "$dir/native/prepared.wav" "$dir/$cpu/prepared.wav" || fail "$cpu: yv_prepare's sound differs from the native one"
done
frames=$(($(stat -c %s "$dir/native/speech.bin") / 16))
((frames == 60)) || fail "expected 60 frames of results, got $frames"
if ((failures == 0)); then
  echo "ok: the table (600 tones), $frames frames ($voiced voiced), the rendering and the prepared speech are the same bytes natively, on qemu64, on Nehalem and on Haswell-noTSX"
fi
exit $((failures > 0))
