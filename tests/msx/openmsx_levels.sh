#!/usr/bin/env bash
# A measurement, not a test: the volume cases of the reference data played
# by openMSX's two YM2413 cores (the VGM's writes from its script) against
# the die-derived reference renderings; AC RMS from 0.12 to 0.42 s, in dB
# against volume 0, and the DC level. The README's table comes from it:
#   bash tests/msx/openmsx_levels.sh tests/data/ym2413-reference
set -u
reference=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
need_tools openmsx timeout /usr/bin/python3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export HOME=$dir/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$HOME/.openMSX/share/machines"
cp "$here/../data/msx/machines/"*.xml "$HOME/.openMSX/share/machines/"
volumes="00 01 05 09 12 13 14 15"
for v in $volumes; do
  for m in C-BIOS_MSX2+_JP YV_MSX2+_60Hz_die_OPLL; do
    /usr/bin/python3 "$here/romcheck.py" directscript "$reference/cases/vol$v.vgm" "$dir/$v-$m.log" "$dir/$v-$m.wav" > "$dir/$v-$m.tcl"
    timeout 60 openmsx -machine "$m" -script "$dir/$v-$m.tcl" > /dev/null 2>&1 || echo "openmsx failed on vol$v, $m"
  done
done
/usr/bin/python3 - "$here" "$dir" "$reference" $volumes <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import romcheck as rc
here, dir, reference, volumes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

def level(x, start, rate):
    seg = x[start + int(0.12 * rate): start + int(0.42 * rate)]
    return 20 * np.log10(np.sqrt(np.mean((seg - seg.mean()) ** 2))), 20 * np.log10(abs(seg.mean()) + 1e-9)

rows = []
for v in volumes:
    row = []
    for m in ("C-BIOS_MSX2+_JP", "YV_MSX2+_60Hz_die_OPLL"):
        _, sound, io = rc.read_log(f"{dir}/{v}-{m}.log")
        writes, _ = rc.pair_writes(io)
        rate, x = rc.read_wav(f"{dir}/{v}-{m}.wav")
        row.append(level(x, int((writes[0][1] - sound) * rate), rate))
    rate, x = rc.read_wav(f"{reference}/reference/vol{v}.wav")
    row.append(level(x, 0, rate))
    rows.append((v, row))
print("| volume | openMSX default core | openMSX die-derived core | reference rendering |")
print("|---|---|---|---|")
for v, row in rows:
    print(f"| {int(v)} | " + " | ".join(f"{l - rows[0][1][i][0]:.1f} dB (DC {dc:.0f} dBFS)"
                                         for i, (l, dc) in enumerate(row)) + " |")
PY
