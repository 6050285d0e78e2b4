#!/usr/bin/env bash
# The voice tools on bad input: a clear message, exit status 1, and no file
# written or replaced. Argument: the build folder (programs in apps/<name>/).
set -u
build=$1
tool() { echo "$build/apps/$1/$1"; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
  ls "$dir" | grep -q '\.tmp' && fail "$name: temporary file left behind"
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

# yv_pitch writes the pitch track and the unvoiced-sound track together or
# neither: an unwritable noise path leaves no pitch track either.
sox -n -r 44100 -b 16 -c 1 "$dir/tone.wav" synth 0.2 sine 200 2> /dev/null || fail "sox"
expect_failure "yv_pitch with an unwritable noise track" "$dir/tone.dat" \
  "$(tool yv_pitch)" "$dir/tone.wav" --noise "$dir/no/such/folder/tone.noise"
"$(tool yv_pitch)" "$dir/tone.wav" > /dev/null || fail "yv_pitch on a tone"
[[ -s $dir/tone.dat && -s $dir/tone.noise ]] || fail "yv_pitch wrote tone.dat and tone.noise"

# The whole-way command: bad usage is 64, a missing table 1, before any work.
speak=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/speak.sh
bash "$speak" > /dev/null 2>&1
[[ $? -eq 64 ]] || fail "speak.sh without input: expected exit status 64"
bash "$speak" --text "a" "$dir/junk.wav" > /dev/null 2>&1
[[ $? -eq 64 ]] || fail "speak.sh with both text and file: expected exit status 64"
message=$(cd "$dir" && bash "$speak" --text "hello" --table "$dir/none.dat" 2>&1 >/dev/null)
[[ $? -eq 1 && $message == *"no tone table"* ]] || fail "speak.sh without a table: $message"
[[ ! -e $dir/speech.espeak.wav ]] || fail "speak.sh worked before finding the table"
echo "ok: speak.sh usage and missing table: $message"

exit $((failures > 0))
