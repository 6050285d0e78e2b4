#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack from this build,
# every declared dependency installed on this machine, unpacked into a scratch
# root (a tree somewhere else than where it was built and installed), no file
# in it naming the source or build folder, and yv speak run from it end to end.
# Arguments: cpack, the build folder, the source folder.
set -u
cpack=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
need_tools dpkg-deb dpkg-query espeak-ng

"$cpack" -G DEB -B "$dir/package" --config "$build/CPackConfig.cmake" > "$dir/cpack.log" 2>&1 ||
  { echo "FAIL: cpack: $(tail -5 "$dir/cpack.log")"; exit 1; }
debs=("$dir"/package/yv_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: no yv_*.deb made"; exit 1; }
deb=${debs[0]}

# Every dependency (one of each set of alternatives) is installed, at a version
# the package accepts.
depends=$(dpkg-deb -f "$deb" Depends)
IFS=',' read -ra items <<<"$depends"
names=" "
for item in "${items[@]}"; do read -r name _ <<<"$item"; names+="$name "; done
for name in espeak-ng python3-matplotlib python3-numpy libsndfile1 libsoxr0 libaubio5; do
  [[ $names == *" $name "* ]] || fail "Depends lacks $name: $depends"
done
for item in "${items[@]}"; do
  met=""
  IFS='|' read -ra choices <<<"$item"
  for choice in "${choices[@]}"; do
    read -r name relation wanted <<<"$(tr -d '()' <<<"$choice")"
    installed=$(dpkg-query -W -f='${Status} ${Version}' "${name%%:*}" 2>/dev/null) || continue
    [[ $installed == "install ok installed "* ]] || continue
    if [[ -z ${relation:-} ]] || dpkg --compare-versions "${installed##* }" "$relation" "$wanted"; then
      met=yes
      break
    fi
  done
  [[ -n $met ]] || fail "the dependency '$item' is not installed"
done

root=$dir/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
for program in korvel bastrel yv_render yv_pitch yv_prepare yv_preview yv_vgm yv_quality \
               yv_rom make_tone_recording yv; do
  [[ -x $root/usr/bin/$program ]] || fail "the package lacks usr/bin/$program"
  "$root/usr/bin/$program" --help > /dev/null 2>&1 || fail "$program --help"
done
for file in share/yv/plot_conversion.py share/applications/korvel.desktop \
            share/applications/bastrel.desktop share/icons/hicolor/48x48/apps/korvel.png; do
  [[ -f $root/usr/$file ]] || fail "the package lacks usr/$file"
done
if grep -rlF -e "$build" -e "$source_dir" "$root" > "$dir/refers"; then
  fail "files naming the source or build folder: $(tr '\n' ' ' < "$dir/refers")"
fi

# The whole way from the unpacked tree, on a first use: outputs whole, and the
# preview what the packaged yv_render plays of the VGM.
export HOME=$dir/home
unset XDG_DATA_HOME
mkdir -p "$HOME" "$dir/out"
PATH=/usr/bin:/bin "$root/usr/bin/yv" speak --text "Good morning." -o "$dir/out" \
  > "$dir/speak.log" 2>&1 || fail "yv speak: exit status $? ($(tail -5 "$dir/speak.log"))"
[[ -s $HOME/.local/share/yv/$(dpkg-deb -f "$deb" Version)/fm_table2.dat ]] ||
  fail "the first use made no table in ~/.local/share/yv"
/usr/bin/python3 - "$dir/out" <<'EOF' || fail "the outputs are not well formed"
import csv, sys, wave
out = sys.argv[1]
for name in ("speech.wav", "speech_preview.wav", "speech_preview_matched.wav"):
    with wave.open(f"{out}/{name}", "rb") as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (44100, 1, 2), name
        assert w.getnframes() > 44100 // 2, name
with open(f"{out}/speech.vgm", "rb") as f:
    vgm = f.read()
assert vgm[:4] == b"Vgm " and int.from_bytes(vgm[4:8], "little") + 4 == len(vgm), "speech.vgm"
assert int.from_bytes(vgm[0x10:0x14], "little") == 3579545, "speech.vgm: no YM2413 clock"
with open(f"{out}/speech.png", "rb") as f:
    assert f.read(8) == b"\x89PNG\r\n\x1a\n", "speech.png"
with open(f"{out}/speech_quality.csv", newline="") as f:
    assert len(list(csv.reader(f))) > 10, "speech_quality.csv"
for name in ("speech.bin", "speech.dat", "speech.noise"):
    with open(f"{out}/{name}", "rb") as f:
        assert len(f.read()) > 0, name
EOF
"$root/usr/bin/yv" render "$dir/out/speech.vgm" -o "$dir/rendered.wav" > /dev/null ||
  fail "yv render of the VGM"
cmp -s "$dir/rendered.wav" "$dir/out/speech_preview.wav" ||
  fail "the preview is not what the VGM sounds like"

exit $((failures > 0))
