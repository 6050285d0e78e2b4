#!/usr/bin/env bash
# The speech cartridge played by openMSX, headless: for each VGM, yv_rom's
# ROM on an MSX2+ with MSX-MUSIC, its chip writes logged with their clocks
# and its sound recorded, then the same VGM's writes played by openMSX's
# own script; romcheck.py compares them (sequence, timing, waits, silence
# at the end, sound).
# Arguments: yv_rom, the test data's msx folder, then MACHINE:HZ:VGM[:MODE]...
# (VGM a file, or empty/long/burst for one made here; MODE burst for the
# burst's checks, tight for the check that must fail, fmpac for an FM-PAC
# machine, C-BIOS_MSX2_JP+YV_FM-PAC).
set -u
rom_tool=$1 machines=$2
shift 2
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
need_tools openmsx timeout /usr/bin/python3
check=$(dirname "${BASH_SOURCE[0]}")/romcheck.py

# openMSX with a home of its own: our machine files, no settings or SRAM
# of the user's read or written.
export HOME=$dir/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$HOME/.openMSX/share/machines" "$HOME/.openMSX/share/extensions"
cp "$machines"/machines/*.xml "$HOME/.openMSX/share/machines/"
cp "$machines"/extensions/*.xml "$HOME/.openMSX/share/extensions/"
# The FM-PAC's stand-in ROM, beside its extension file: 16 KB holding the
# "PAC2OPLL" signature at 0x4018 (no code of the real cartridge's).
/usr/bin/python3 -c 'import sys; r = bytearray(b"\xff" * 16384); r[0x18:0x20] = b"PAC2OPLL"; open(sys.argv[1], "wb").write(r)' \
  "$HOME/.openMSX/share/extensions/yv_fmpac_standin.rom"
run_openmsx() {  # LOG NAME ARGS...: a Tcl error leaves openMSX running, hence the timeout
  local out=$1 name=$2; shift 2
  timeout 60 openmsx "$@" > "$out.out" 2>&1
  local status=$?
  [[ $status -eq 0 ]] || { fail "$name: openmsx exit status $status"; sed 's/^/  /' "$out.out" | tail -5; }
}

for item; do
  IFS=: read -r machine hz vgm mode <<< "$item"
  name=$(basename "$vgm" .vgm)@$machine
  case $vgm in
    empty|long|burst) /usr/bin/python3 "$check" make "$vgm" "$dir/$vgm.vgm"; vgm=$dir/$vgm.vgm ;;
  esac
  base=$dir/$(basename "$vgm" .vgm)-$machine
  # MACHINE+EXTENSION: the extension after the cartridge (which takes slot A);
  # the direct play, which cannot switch an FM-PAC on, on the same machine's
  # MSX-MUSIC twin.
  direct_machine=$machine extension=()
  if [[ $machine == *+YV_FM-PAC ]]; then
    machine=${machine%+YV_FM-PAC} extension=(-ext YV_FM-PAC) direct_machine=C-BIOS_MSX2+_JP
  fi
  /usr/bin/python3 "$check" directscript "$vgm" "$base.direct.log" "$base.direct.wav" > "$base.direct.tcl"
  run_openmsx "$base.direct" "$name direct" -machine "$direct_machine" -script "$base.direct.tcl"
  if [[ $mode == tight ]]; then
    # The checks can fail: the VGM played with 40 clocks from a data write to
    # the next address loses writes on the die-derived core, and both the
    # wait check and the sound check must say so.
    /usr/bin/python3 "$check" directscript "$vgm" "$base.log" "$base.wav" 14 40 > "$base.tcl"
    run_openmsx "$base" "$name tight" -machine "$machine" -script "$base.tcl"
    echo "== $name, writes too close (a check that must fail)"
    report=$(/usr/bin/python3 "$check" check "$vgm" "$base.log" "$base.wav" "$base.direct.log" "$base.direct.wav")
    sed 's/^/  /' <<< "$report"
    grep -q "FAIL: a data write is followed by the next address" <<< "$report" || fail "$name: tight writes not seen"
    grep -q "FAIL: the sound is .* dB RMS from the direct play" <<< "$report" || fail "$name: lost writes not heard"
    continue
  fi
  romtype=$("$rom_tool" "$vgm" -o "$base.rom" | sed -n 's/^romtype: //p')
  [[ -n $romtype ]] || { fail "$name: yv_rom printed no romtype"; continue; }
  /usr/bin/python3 "$check" romscript "$vgm" "$base.rom" "$base.log" "$base.wav" > "$base.tcl"
  run_openmsx "$base" "$name" -machine "$machine" -carta "$base.rom" -romtype "$romtype" "${extension[@]}" -script "$base.tcl"
  echo "== $name ($romtype, $hz Hz)"
  if ! /usr/bin/python3 "$check" check "$vgm" "$base.log" "$base.wav" "$base.direct.log" "$base.direct.wav" \
       --hz "$hz" ${mode:+--$mode}; then
    fail "$name"
  fi
done
exit $((failures > 0))
