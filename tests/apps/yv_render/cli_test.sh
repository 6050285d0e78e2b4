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
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expectstatus.sh"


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
# Files refused by their first bytes, their size, their unpacked size or the
# length they would play; each before anything is rendered or written.
#   name | how the file is made | what the message must say
put32() {  # FILE OFFSET VALUE: a little-endian 32-bit field
  local v=$3
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
offset=$(( $(od -An -tu4 -j52 -N4 "$case" | tr -d ' ') + 52 ))  # where the commands start
vgm_with_waits() {  # FILE N: the case's header, no GD3 tag, no loop, N waits of 65535 samples
  local file=$1 n=$2
  { head -c "$offset" "$case"; yes $'\x61\xff\xff' | tr -d '\n' | head -c $((3 * n)); printf '\x66'; } > "$file"
  put32 "$file" 4 $(($(stat -c %s "$file") - 4))
  put32 "$file" 20 0
  put32 "$file" 24 $((n * 65535))
  put32 "$file" 28 0
  put32 "$file" 32 0
}
# 14 hours of waits: longer than a WAV holds (13:31:35).
vgm_with_waits "$dir/long.vgm" 34000
# 3 seconds with a loop over all of it.
vgm_with_waits "$dir/loop.vgm" 2
put32 "$dir/loop.vgm" 28 $((offset - 28))
put32 "$dir/loop.vgm" 32 $((2 * 65535))
# A packed file that is no VGM file (the reader's other .vgz refusals, a cut
# one and one past the unpacked bound, are tested in tests/formats/vgmfile_test).
printf 'RIFF, no VGM inside' | gzip > "$dir/notvgm.vgz"
# Sparse files larger than the bound: one with the wrong signature is
# refused by its first bytes, one with the right one by its size.
truncate -s 200M "$dir/huge-junk.vgm"
{ printf 'Vgm '; } > "$dir/huge.vgm"; truncate -s 200M "$dir/huge.vgm"
while IFS='|' read -r name args want; do
  name=${name%% }; args=${args# }; args=${args% }; want=${want# }
  # shellcheck disable=SC2086
  message=$("$render" $args -o "$dir/refused.wav" 2>&1 >/dev/null)
  status=$?
  [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1"
  [[ $message == *$want* ]] || fail "$name: message \"$message\" lacks \"$want\""
  [[ ! -e $dir/refused.wav ]] || fail "$name: refused.wav was written"
  echo "ok: $name: $message"
done <<EOF2
too long to hold            | $dir/long.vgm                     | would play 14:02:05.9,
loops past what a WAV holds | $dir/loop.vgm --loops 20000        | would play 16:30:45.1 with the loop taken 20000 times
packed, no VGM inside       | $dir/notvgm.vgz                   | holds no VGM file
wrong signature, huge       | $dir/huge-junk.vgm                | not a VGM file
right signature, huge       | $dir/huge.vgm                     | more than the 67108864
EOF2
# Within the bound the loops play: 3 seconds and twice more.
"$render" "$dir/loop.vgm" --loops 2 -o "$dir/loops.wav" > "$dir/loops.txt" || fail "loops: exit status $?"
[[ $(stat -c %s "$dir/loops.wav") -eq $((44 + 2 * 3 * 2 * 65535)) ]] || fail "loops: length $(stat -c %s "$dir/loops.wav")"
grep -q "loop taken 2 times" "$dir/loops.txt" || fail "loops: summary $(cat "$dir/loops.txt")"

# A stop while the WAV streams out: the earlier file stays, no temporary
# file is left, exit status 143.
echo "an earlier rendering" > "$dir/streaming.wav"
"$render" "$dir/loop.vgm" --loops 200 -o "$dir/streaming.wav" > /dev/null 2>&1 &
pid=$!
sleep 0.5
kill -TERM "$pid"
wait "$pid"
status=$?
[[ $status -eq 143 ]] || fail "stopped while streaming: exit status $status"
[[ $(cat "$dir/streaming.wav") == "an earlier rendering" ]] || fail "stopped while streaming: earlier file changed"
ls -a "$dir" | grep -q '^\.yvtmp' && fail "stopped while streaming: temporary file left behind"
echo "ok: stopped while streaming"

# Clipping is counted and said, and --gain avoids it: the loudest speech
# item peaks just under full scale (-0.7 dBFS; its reference rendering
# -0.8), so played 1.5 dB louder it clips a few samples.
loud=$cases/../speech/cases/es_f2_1.vgm
if [[ -f $loud ]]; then
  message=$("$render" "$loud" --gain 1.5 -o "$dir/loud.wav" 2>&1 >"$dir/loud.txt") || fail "clip: exit status $?"
  # How many clip and the gain said (the peak's, a few tenths of a dB under
  # the 1.5 played; the digits as the converter's rounding puts them), and
  # that gain does avoid it.
  count=$(sed -n 's/.*: \([0-9]*\) samples clipped.*/\1/p' <<<"$message")
  gain=$(sed -n 's/.*--gain \(-\{0,1\}[0-9]\.[0-9]\) avoids it.*/\1/p' <<<"$message")
  [[ -n $count && $count -gt 0 && $count -lt 20 && -n $gain ]] || fail "clip: message \"$message\""
  grep -q "($count samples clipped)" "$dir/loud.txt" || fail "clip: summary $(cat "$dir/loud.txt")"
  message=$("$render" "$loud" --gain "${gain:-0}" -o "$dir/quiet.wav" 2>&1 >"$dir/quiet.txt") || fail "gain: exit status $?"
  [[ -z $message ]] && ! grep -q clipped "$dir/quiet.txt" || fail "gain: still clips: $message $(cat "$dir/quiet.txt")"
  # At 0 dB the gain changes nothing.
  "$render" "$case" --gain 0 -o "$dir/gain0.wav" > /dev/null || fail "gain 0: exit status $?"
  cmp -s "$dir/gain0.wav" "$dir/vol00.wav" || fail "gain 0: other output"
  echo "ok: clipping counted, --gain avoids it"
else
  fail "no speech items beside the cases at $loud"
fi
expect_status "gain not a number" 64 "$dir/x.wav" "$render" "$case" --gain loud -o "$dir/x.wav"
expect_status "gain out of range" 64 "$dir/x.wav" "$render" "$case" --gain 100 -o "$dir/x.wav"

# An output folder that does not exist.
expect_status "unwritable output" 1 "$dir/no/such/folder/out.wav" "$render" "$case" -o "$dir/no/such/folder/out.wav"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
