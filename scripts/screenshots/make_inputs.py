#!/usr/bin/python3
"""Writes inputs for the screenshots: a korvel conversion that runs a few
seconds and a tone recording for bastrel.

Usage: make_inputs.py FOLDER [SECONDS]

FOLDER gets fm_table2.dat (a full-size synthetic table in which only every
512th entry can be matched, so that each frame's search stays quick),
voice.wav (a buzzy vowel-like tone, 44100 Hz mono 16-bit), voice.dat
(its pitch track, 66-byte records with the pitch at byte 2) and
ym2413_tone.wav (16384 tones of 828 samples behind a 44-byte header, here
decaying noise bursts).
"""
import os
import struct
import sys

import numpy as np

ENTRIES = 16384 * 16
BINS = 128
FRAME = 735
RATE = 44100


def table(path, candidate_every=512, seed=7):
    rng = np.random.default_rng(seed)
    bins = np.zeros((ENTRIES, BINS), dtype="<u2")
    entries = np.arange(ENTRIES)
    candidates = entries % candidate_every == 7
    # Most entries hold odd bins only: the table preparation flags them and
    # the search skips them.
    bins[~candidates, 1] = 1 + entries[~candidates] % 7
    count = int(candidates.sum())
    even = rng.integers(0, 4001, size=(count, BINS // 2)) // (1 + np.arange(0, BINS, 2) // 16)
    bins[np.ix_(np.flatnonzero(candidates), np.arange(0, BINS, 2))] = even
    bins[candidates, 3] = 5
    bins.tofile(path)


def voice(folder, seconds):
    frames = int(seconds * 60)
    n = frames * FRAME
    t = np.arange(n) / RATE
    f0 = 150 + 40 * np.sin(2 * np.pi * 0.5 * t)
    phase = 2 * np.pi * np.cumsum(f0) / RATE
    signal = sum(4000 / h * np.sin(h * phase) for h in range(1, 7))
    samples = np.clip(np.round(signal), -32768, 32767).astype("<i2")
    data = samples.tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    with open(os.path.join(folder, "voice.wav"), "wb") as f:
        f.write(header + data)
    track = bytearray(66 * frames)
    for k in range(frames):
        struct.pack_into("<H", track, 66 * k + 2, int(f0[k * FRAME]))
    with open(os.path.join(folder, "voice.dat"), "wb") as f:
        f.write(track)


def recording(path, seed=3):
    tones, samples = 16384, 828
    rng = np.random.default_rng(seed)
    decay = np.exp(-np.arange(samples) / 300.0)
    body = (rng.normal(0, 3000, size=(tones, samples)) * decay).astype("<i2")
    with open(path, "wb") as f:
        f.write(b"RIFF" + bytes(40))
        f.write(body.tobytes())


if __name__ == "__main__":
    folder = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    table(os.path.join(folder, "fm_table2.dat"))
    voice(folder, seconds)
    recording(os.path.join(folder, "ym2413_tone.wav"))
