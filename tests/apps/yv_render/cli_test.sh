#!/usr/bin/env bash
# yv_render from the command line: a reference case rendered to the expected
# WAV, .vgz read like .vgm, bad usage (64), and bad files refused with a
# clear message, exit status 1 and nothing written or replaced.
# Arguments: the yv_render program, the reference cases folder.
set -u
render=$1
cases=$2
if [[ ! -f $cases/vol00.vgm ]]; then
  echo "FAIL: no reference cases at '$cases'"
  exit 1
fi
source "$(dirname "${BASH_SOURCE[0]}")/../../support/scriptframe.sh"

# expect_status NAME STATUS OUTPUT_THAT_MUST_STAY COMMAND...
expect_status() {
  local name=$1 want=$2 keep=$3; shift 3
  local before=""
  [[ -e $keep ]] && before=$(md5sum < "$keep")
  local message
  message=$("$@" 2>&1 >/dev/null)
  local status=$?
  [[ $status -eq $want ]] || fail "$name: exit status $status, expected $want"
  [[ -n $message ]] || fail "$name: no message"
  if [[ -n $before ]]; then
    [[ $(md5sum < "$keep") == "$before" ]] || fail "$name: $keep was changed"
  else
    [[ ! -e $keep ]] || fail "$name: $keep was written"
  fi
  ls "$dir" | grep -q '\.tmp' && fail "$name: temporary file left behind"
  echo "ok: $name: ${message%%$'\n'*}"
}

case=$cases/vol00.vgm
# A good render: 44100 Hz mono 16-bit, exactly the VGM's 22050 samples.
"$render" "$case" -o "$dir/vol00.wav" > /dev/null || fail "render: exit status $?"
header=$(od -An -tu4 -j24 -N4 "$dir/vol00.wav" | tr -d ' ')
[[ $header == 44100 ]] || fail "render: rate $header"
[[ $(od -An -tu2 -j22 -N2 "$dir/vol00.wav" | tr -d ' ') == 1 ]] || fail "render: not mono"
[[ $(od -An -tu2 -j34 -N2 "$dir/vol00.wav" | tr -d ' ') == 16 ]] || fail "render: not 16-bit"
[[ $(stat -c %s "$dir/vol00.wav") -eq $((44 + 2 * 22050)) ]] || fail "render: length $(stat -c %s "$dir/vol00.wav")"
# The default output name, and .vgz the same as .vgm.
cp "$case" "$dir/copy.vgm"
"$render" "$dir/copy.vgm" > /dev/null || fail "default name: exit status $?"
cmp -s "$dir/copy.wav" "$dir/vol00.wav" || fail "default name: other output"
gzip -c "$case" > "$dir/packed.vgz"
"$render" "$dir/packed.vgz" -o "$dir/packed.wav" > /dev/null || fail "vgz: exit status $?"
cmp -s "$dir/packed.wav" "$dir/vol00.wav" || fail "vgz: other output"

# Bad usage.
expect_status "no arguments" 64 "$dir/none.wav" "$render"
expect_status "loops not a number" 64 "$dir/x.wav" "$render" "$case" --loops many -o "$dir/x.wav"
expect_status "unknown option" 64 "$dir/x.wav" "$render" "$case" --speed 2 -o "$dir/x.wav"

# Bad files: nothing written, an earlier output kept.
printf 'RIFF this is no VGM' > "$dir/junk.vgm"
expect_status "wrong magic" 1 "$dir/junk.wav" "$render" "$dir/junk.vgm"
echo "an earlier rendering" > "$dir/keep.wav"
expect_status "earlier output kept" 1 "$dir/keep.wav" "$render" "$dir/junk.vgm" -o "$dir/keep.wav"
head -c 150 "$case" > "$dir/cut.vgm"
expect_status "truncated" 1 "$dir/cut.wav" "$render" "$dir/cut.vgm"
expect_status "missing file" 1 "$dir/missing.wav" "$render" "$dir/missing.vgm"
head -c 40 "$dir/packed.vgz" > "$dir/cut.vgz"
expect_status "truncated vgz" 1 "$dir/cut.wav" "$render" "$dir/cut.vgz"
# Another chip's clock (SN76489 at 0x0C) and another chip's command.
cp "$case" "$dir/psg.vgm"
printf '\x99\x9e\x36\x00' | dd of="$dir/psg.vgm" bs=1 seek=12 conv=notrunc status=none
message=$("$render" "$dir/psg.vgm" -o "$dir/psg.wav" 2>&1 >/dev/null)
[[ $message == *SN76489* ]] || fail "other chip: message \"$message\" does not name it"
expect_status "other chip's clock" 1 "$dir/psg.wav" "$render" "$dir/psg.vgm" -o "$dir/psg.wav"
cp "$case" "$dir/cmd.vgm"
printf '\x50' | dd of="$dir/cmd.vgm" bs=1 seek=128 conv=notrunc status=none
message=$("$render" "$dir/cmd.vgm" -o "$dir/cmd.wav" 2>&1 >/dev/null)
[[ $message == *SN76489*0x0080* ]] || fail "other chip's command: message \"$message\""
expect_status "other chip's command" 1 "$dir/cmd.wav" "$render" "$dir/cmd.vgm" -o "$dir/cmd.wav"
# An output folder that does not exist.
expect_status "unwritable output" 1 "$dir/no/such/folder/out.wav" "$render" "$case" -o "$dir/no/such/folder/out.wav"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
