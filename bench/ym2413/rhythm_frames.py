#!/usr/bin/python3
"""Where the speech items' distance to the reference renderings sits: per frame
of 1/60 s, split by what the rhythm section does in it.

    rhythm_frames.py YV_RENDER [--reference DIR] [--items a,b] [--check]

Each speech item's VGM is played by yv_render three times: whole, with only
the rhythm section's writes (registers 0x0E, 0x16-0x18, 0x26-0x28,
0x36-0x38 and the custom instrument) and with only the others. A write left
out is turned into a write to 0x3F, which the chip ignores, so every other
write still lands where the whole performance lands it (the writes of one
instant come one after another). The chip's output is the sum of its
channels and the conversion is linear, so the two parts add up to the whole
(--check asserts it, to a few 16-bit steps).

A frame's distance is compare.py's log-spectral distance of that frame
(the references' own scoring, imported from the reference folder). A frame
"has rhythm sounds" when the rhythm-only rendering is within 30 dB of the
whole in it; a "rhythm key-on" frame also writes a key bit to 0x0E. Printed:
the pooled medians over all items of the frames with rhythm sounds, without,
and of the key-on frames; then the frames with rhythm sounds by what their
rhythm writes do (keys, F-numbers of channels 7-8, volumes), with counts,
median and summed distance, biggest sum first.
"""
import argparse
import collections
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

RHYTHM = {0x0E, 0x16, 0x17, 0x18, 0x26, 0x27, 0x28, 0x36, 0x37, 0x38}
IGNORED = 0x3F
HOP = 735


def ym2413_writes(vgm):
    """(offset, sample, register, value) of every YM2413 write, in order."""
    t = 0
    i = 0x34 + struct.unpack_from("<I", vgm, 0x34)[0]
    while i < len(vgm):
        c = vgm[i]
        if c == 0x51:
            yield i, t, vgm[i + 1], vgm[i + 2]
            i += 3
        elif c == 0x61:
            t += struct.unpack_from("<H", vgm, i + 1)[0]
            i += 3
        elif c in (0x62, 0x63):
            t += 735 if c == 0x62 else 882
            i += 1
        elif 0x70 <= c <= 0x7F:
            t += c - 0x6F
            i += 1
        elif c == 0x66:
            break
        else:
            raise ValueError("VGM command 0x%02X not expected in a speech item" % c)


def writes_of(vgm):
    """(sample, register, value) of every YM2413 write, in order."""
    return [(t, r, d) for _, t, r, d in ym2413_writes(vgm)]


def masked(vgm, keep):
    """The VGM with every write whose register `keep` refuses sent to 0x3F."""
    b = bytearray(vgm)
    for at, _, r, _ in ym2413_writes(vgm):
        if not keep(r):
            b[at + 1] = IGNORED
    return bytes(b)


def render(yv_render, vgm, folder, name):
    path = os.path.join(folder, name)
    with open(path + ".vgm", "wb") as f:
        f.write(vgm)
    subprocess.run([yv_render, path + ".vgm", "-o", path + ".wav"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path + ".wav"


def frame_distances(compare, ours, ref, parts):
    """compare.py's per-frame LSD (selected frames) and each part's frame energy."""
    n = min(len(ours), len(ref))
    frames = max(1, -(-n // compare.HOP))
    pc, pr = compare.frame_power(ours[:n], frames), compare.frame_power(ref[:n], frames)
    lr = 10 * np.log10(pr.sum(axis=1) + 1e-30)
    selected = lr >= lr.max() - compare.SELECT_DB
    floor = pr.max() * 10 ** (-40.0 / 10)
    dc, dr = 10 * np.log10(np.maximum(pc, floor)), 10 * np.log10(np.maximum(pr, floor))
    active = (pc > floor) | (pr > floor)
    sq = np.where(active, (dc - dr) ** 2, 0.0)
    count = active.sum(axis=1)
    lsd = np.sqrt(np.divide(sq.sum(axis=1), count, out=np.zeros(len(count)), where=count > 0))
    energies = [compare.frame_power(p[:n], frames).sum(axis=1) for p in parts]
    return lsd, selected, energies


def category(frame_writes):
    regs = {r for _, r, _ in frame_writes}
    keys = [d for _, r, d in frame_writes if r == 0x0E]
    if keys and keys[-1] & 0x1F:
        names = "".join(n for bit, n in ((4, "BD"), (3, "SD"), (2, "TOM"), (1, "TC"), (0, "HH"))
                        if keys[-1] >> bit & 1)
        what = ["key-on " + names]
    elif keys:
        what = ["keys off"]
    else:
        what = ["sounding"]
    if regs & {0x17, 0x27, 0x18, 0x28}:
        what.append("F-number 7/8")
    if regs & {0x36, 0x37, 0x38}:
        what.append("volume")
    return ", ".join(what)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("yv_render")
    ap.add_argument("--reference", default=os.path.join(here, "..", "..", "tests", "data", "ym2413-reference"))
    ap.add_argument("--items", help="comma-separated item names (default: every speech item)")
    ap.add_argument("--check", action="store_true",
                    help="fail unless the two parts add up to the whole rendering")
    a = ap.parse_args()
    sys.path.insert(0, a.reference)
    import compare  # the references' own scoring

    speech = os.path.join(a.reference, "speech")
    items = sorted(f[:-4] for f in os.listdir(os.path.join(speech, "cases")) if f.endswith(".vgm"))
    if a.items:
        items = [i for i in items if i in a.items.split(",")]
    rows = []
    worst_sum_error = 0.0
    with tempfile.TemporaryDirectory() as folder:
        for name in items:
            with open(os.path.join(speech, "cases", name + ".vgm"), "rb") as f:
                vgm = f.read()
            whole = compare.read_wav(render(a.yv_render, vgm, folder, name))
            rhythm = compare.read_wav(render(a.yv_render, masked(vgm, lambda r: r in RHYTHM or r < 8),
                                             folder, name + ".rhythm"))
            melodic = compare.read_wav(render(a.yv_render, masked(vgm, lambda r: r not in RHYTHM),
                                              folder, name + ".melodic"))
            worst_sum_error = max(worst_sum_error, float(np.max(np.abs(rhythm + melodic - whole))) * 32768)
            ref = compare.read_wav(os.path.join(speech, "reference", name + ".wav"))
            lsd, selected, (er, em) = frame_distances(compare, whole, ref, [rhythm, melodic])
            by_frame = collections.defaultdict(list)
            for w in writes_of(vgm):
                if w[1] in RHYTHM:
                    by_frame[w[0] // HOP].append(w)
            for f in np.flatnonzero(selected):
                share = 10 * np.log10((er[f] + 1e-30) / (er[f] + em[f] + 1e-30))
                rows.append((name, int(f), float(lsd[f]), share >= -30, by_frame.get(int(f), [])))
    with_rhythm = [r for r in rows if r[3]]
    without = [r for r in rows if not r[3]]
    keyed = [r for r in with_rhythm if any(w[1] == 0x0E and w[2] & 0x1F for w in r[4])]
    med = lambda rs: float(np.median([r[2] for r in rs])) if rs else float("nan")
    print("%d items, %d frames: with rhythm sounds %d (median LSD %.3f dB), without %d (%.3f dB); "
          "rhythm key-on frames %d (%.3f dB)" % (len(items), len(rows), len(with_rhythm), med(with_rhythm),
                                                 len(without), med(without), len(keyed), med(keyed)))
    groups = collections.defaultdict(list)
    for r in with_rhythm:
        groups[category(r[4])].append(r)
    print("%-40s %6s %8s %8s" % ("frames with rhythm sounds", "frames", "median", "sum dB"))
    for what, rs in sorted(groups.items(), key=lambda kv: -sum(r[2] for r in kv[1])):
        print("%-40s %6d %8.3f %8.1f" % (what, len(rs), med(rs), sum(r[2] for r in rs)))
    print("parts against the whole: largest difference %.2f of a 16-bit step" % worst_sum_error)
    if a.check and worst_sum_error > 4.0:
        print("FAIL: the rhythm and melodic renderings do not add up to the whole")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
