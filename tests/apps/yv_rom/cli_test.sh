#!/usr/bin/env bash
# yv_rom from the command line: a ROM written with its type printed, the
# default name, a .vgz read like its VGM, --help, bad usage (64), and bad
# files refused with a clear message, exit status 1, nothing written or
# replaced.
# Arguments: the yv_rom program, a speech VGM.
set -u
rom_tool=$1 vgm=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../support/scriptframe.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expectstatus.sh"

out=$("$rom_tool" "$vgm" -o "$dir/speech.rom") || fail "good VGM: exit status $?"
[[ $(head -1 <<< "$out") == "romtype: Normal" ]] || fail "good VGM: first line '$(head -1 <<< "$out")'"
[[ $(stat -c %s "$dir/speech.rom") -eq 16384 ]] || fail "good VGM: size $(stat -c %s "$dir/speech.rom")"
[[ $(head -c 2 "$dir/speech.rom") == AB ]] || fail "good VGM: no cartridge header"
cp "$vgm" "$dir/copy.vgm"
"$rom_tool" "$dir/copy.vgm" > /dev/null || fail "default name: exit status $?"
cmp -s "$dir/copy.rom" "$dir/speech.rom" || fail "default name: another ROM"
help=$("$rom_tool" --help) || fail "--help: exit status $?"
grep -q "romtype" <<< "$help" && grep -q "Exit status" <<< "$help" || fail "--help: says too little"

expect_status "no arguments" 64 "$dir/none.rom" "$rom_tool"
expect_status "unknown option" 64 "$dir/x.rom" "$rom_tool" "$vgm" --speed 2 -o "$dir/x.rom"
expect_status "missing file" 1 "$dir/missing.rom" "$rom_tool" "$dir/missing.vgm"
printf 'RIFF this is no VGM' > "$dir/junk.vgm"
echo "an earlier ROM" > "$dir/keep.rom"
expect_status "not a VGM, earlier output kept" 1 "$dir/keep.rom" "$rom_tool" "$dir/junk.vgm" -o "$dir/keep.rom"
head -c 200 "$vgm" > "$dir/cut.vgm"
expect_status "cut short" 1 "$dir/cut.rom" "$rom_tool" "$dir/cut.vgm"
gzip -c "$vgm" > "$dir/packed.vgz"
"$rom_tool" "$dir/packed.vgz" -o "$dir/packed.rom" > /dev/null || fail "vgz: exit status $?"
cmp -s "$dir/packed.rom" "$dir/speech.rom" || fail "vgz: another ROM than the plain VGM's"
# Another clock: the MSX's chip would play it at another pitch.
cp "$vgm" "$dir/clock.vgm" && chmod u+w "$dir/clock.vgm"
printf '\x00\x09\x3d\x00' | dd of="$dir/clock.vgm" bs=1 seek=16 conv=notrunc 2> /dev/null
expect_status "another clock" 1 "$dir/clock.rom" "$rom_tool" "$dir/clock.vgm"
expect_status "output over input" 1 "$dir/none2.rom" "$rom_tool" "$vgm" -o "$vgm"
exit $((failures > 0))
