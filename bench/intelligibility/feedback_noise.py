#!/usr/bin/python3
"""What noise a melodic channel can make: the custom instrument's modulator at
strong feedback (FB 6-7), played on one channel of our emulation.

Each setting (modulator MULT, carrier MULT, modulator TL, FB, block, at
F-number 320) is written as a VGM, played by yv_render at 44100 Hz (what a
user hears of an exported VGM) and measured on its second half second:

- the band levels of the unvoiced-sound track's bands below 8 kHz, relative
  to the loudest, and the tilt: the mean level per hertz of 3-8 kHz (where
  an s lies) over that of 0.1-3 kHz, in dB;
- the spectral centroid over 0.1-11 kHz;
- how noise-like it is: the share of the power in the strongest 1 % of the
  bins of a 16384-point transform (white noise about 0.05, a steady tone
  near 1).

Usage: feedback_noise.py [--build DIR] [--all]   (--all: every setting, not
only the noise-like ones)
"""

import argparse
import itertools
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pipeline  # noqa: E402

EDGES = [100, 1000, 2000, 3000, 4500, 6000, 8000]
RATE = 44100
CLOCK = 3579545


def vgm(writes, seconds):
    """A VGM 1.51 file for the YM2413: `writes` at the start, then a wait."""
    body = bytearray()
    for a, d in writes:
        body += bytes([0x51, a, d])
    left = int(seconds * RATE)
    while left > 0:
        n = min(left, 65535)
        body += bytes([0x61]) + struct.pack("<H", n)
        left -= n
    body += bytes([0x66])
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x04, 0x40 + len(body) - 4)
    struct.pack_into("<I", header, 0x08, 0x151)
    struct.pack_into("<I", header, 0x10, CLOCK)
    struct.pack_into("<I", header, 0x18, int(seconds * RATE))
    struct.pack_into("<I", header, 0x34, 0x40 - 0x34)
    return bytes(header + body)


def setting_writes(mod_mult, car_mult, tl, fb, block, fnum=320, channel=5):
    # Both operators sustained (EG type 1), attack 15, decay 0, sustain level
    # 0, release 15: a steady sound while keyed.
    patch = [0x20 | mod_mult, 0x20 | car_mult, tl & 0x3F, fb & 7, 0xF0, 0xF0, 0x0F, 0x0F]
    writes = [(r, v) for r, v in enumerate(patch)]
    writes.append((0x30 + channel, 0x00))  # custom instrument, volume 0
    writes.append((0x10 + channel, fnum & 0xFF))
    writes.append((0x20 + channel, 0x10 | (block << 1) | (fnum >> 8)))  # key on
    return writes


def measure(x):
    x = x[len(x) // 2:]
    n = 1024
    w = np.hanning(n)
    power = np.zeros(n // 2 + 1)
    for s in range(0, len(x) - n, n // 2):
        power += np.abs(np.fft.rfft(x[s:s + n] * w)) ** 2
    f = np.fft.rfftfreq(n, 1 / RATE)
    bands = np.array([power[(f >= EDGES[b]) & (f < EDGES[b + 1])].sum() for b in range(len(EDGES) - 1)])
    db = 10 * np.log10(bands / bands.max() + 1e-30)
    low = bands[:3].sum() / (EDGES[3] - EDGES[0])
    high = bands[3:].sum() / (EDGES[-1] - EDGES[3])
    tilt = 10 * np.log10(high / low + 1e-30)
    m = (f >= 100) & (f < 11000)
    centroid = (power[m] * f[m]).sum() / power[m].sum()
    long_n = min(16384, len(x))
    big = np.sort(np.abs(np.fft.rfft(x[:long_n] * np.hanning(long_n))) ** 2)[::-1]
    peak = big[: len(big) // 100].sum() / big.sum()
    return db, tilt, centroid, peak


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--all", action="store_true")
    args = ap.parse_args()
    render = pipeline.find_programs(args.build, ["yv_render"])["yv_render"]
    grid = itertools.product((0, 1, 2, 4, 8, 15), (1, 4, 8, 15), (0, 6, 12, 16, 24),
                             (6, 7), (2, 4, 6))
    print("modMULT carMULT TL FB block | centroid Hz  tilt dB  peak | bands 0.1-1-2-3-4.5-6-8 kHz, dB")
    with tempfile.TemporaryDirectory() as tmp:
        for mm, cm, tl, fb, block in grid:
            path = os.path.join(tmp, "n.vgm")
            with open(path, "wb") as fh:
                fh.write(vgm(setting_writes(mm, cm, tl, fb, block), 1.0))
            subprocess.run([render, "--loops", "0", path, "-o", path + ".wav"], check=True,
                           capture_output=True)
            x, _ = pipeline.read_wav(path + ".wav")
            db, tilt, centroid, peak = measure(np.asarray(x, dtype=float) / 32768.0)
            if not args.all and peak > 0.35:
                continue
            print("%7d %7d %2d %2d %5d | %11.0f %8.1f %5.2f | %s" % (
                mm, cm, tl, fb, block, centroid, tilt, peak, " ".join("%4.0f" % v for v in db)))


if __name__ == "__main__":
    main()
