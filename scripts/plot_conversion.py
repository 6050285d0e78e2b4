#!/usr/bin/python3
"""Draws one conversion as a PNG: over time, the input's spectrogram, the
preview's spectrogram, and the chosen tone, variant, gain and pitch of every
1/60 s frame (and, given yv_quality's CSV, the per-frame log-spectral
distances).

Usage:
  plot_conversion.py INPUT.wav PREVIEW.wav RESULT.bin -o PICTURE.png
                     [--pitch TRACK.dat] [--quality FRAMES.csv] [--title TEXT]
"""
import argparse
import csv
import sys
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

FRAME_SECONDS = 1.0 / 60.0
MAX_HZ = 5000


def read_wav(path):
    """Mono float samples (-1..1) and rate of a 16-bit PCM WAV."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: only 16-bit PCM is drawn")
        rate = w.getframerate()
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    if channels > 1:
        data = data.reshape(-1, channels).mean(axis=1)
    return data / 32768.0, rate


def read_results(path):
    """tone, pitch, gain, variant per frame (16-byte records, int32 LE)."""
    raw = np.fromfile(path, dtype="<i4")
    if raw.size % 4:
        raise ValueError(f"{path}: not a whole number of 16-byte records")
    return raw.reshape(-1, 4)


def read_pitch_track(path):
    raw = np.fromfile(path, dtype=np.uint8)
    records = raw.size // 66
    rec = raw[: records * 66].reshape(records, 66)
    return rec[:, 2].astype(np.int32) | (rec[:, 3].astype(np.int32) << 8)


def spectrogram(ax, samples, rate, title):
    """Power in dB re full scale, floored so that digital silence draws dark."""
    from matplotlib import mlab
    power, freqs, times = mlab.specgram(samples, NFFT=1024, Fs=rate, noverlap=1024 - 256)
    db = 10.0 * np.log10(np.maximum(power, 1e-14))
    keep = freqs <= MAX_HZ
    half = 256 / rate / 2
    ax.imshow(db[keep], origin="lower", aspect="auto", cmap="magma", vmin=-120, vmax=-20,
              extent=(times[0] - half, times[-1] + half, 0, freqs[keep][-1]))
    ax.set_ylim(0, MAX_HZ)
    ax.set_ylabel("Hz")
    ax.set_title(title, loc="left", fontsize=9)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("input")
    p.add_argument("preview")
    p.add_argument("result")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--pitch")
    p.add_argument("--quality")
    p.add_argument("--title", default="")
    a = p.parse_args()

    x, xr = read_wav(a.input)
    y, yr = read_wav(a.preview)
    r = read_results(a.result)
    t = np.arange(len(r)) * FRAME_SECONDS + FRAME_SECONDS / 2
    tone, pitch, gain, variant = r[:, 0], r[:, 1], r[:, 2], r[:, 3]
    sounding = (gain > 0) & (pitch > 0)
    quality = None
    if a.quality:
        with open(a.quality, newline="") as f:
            quality = list(csv.DictReader(f))

    rows = 7 if quality else 6
    heights = [3, 3, 1.4, 1, 1.4, 1.6] + ([1.6] if quality else [])
    fig, axes = plt.subplots(rows, 1, figsize=(12, 2.0 * sum(heights) / 1.6), sharex=True,
                             gridspec_kw={"height_ratios": heights})
    spectrogram(axes[0], x, xr, "input")
    spectrogram(axes[1], y, yr, "preview (YM2413 emulation)")
    voiced_t = np.where(sounding, pitch, np.nan)
    axes[1].plot(t, voiced_t, color="cyan", lw=0.8, label="record pitch")
    axes[1].legend(loc="upper right", fontsize=7)

    ax = axes[2]
    ax.scatter(t[sounding], tone[sounding] % 16, s=6, label="carrier MULT (h mod 16)")
    ax.scatter(t[sounding], (tone[sounding] // 16) % 16, s=6, marker="x",
               label="modulator MULT (h/16 mod 16)")
    ax.set_ylim(-0.5, 15.5)
    ax.set_ylabel("MULT")
    ax2 = ax.twinx()
    ax2.plot(t, np.where(sounding, tone // 256, np.nan), color="gray", lw=0.8,
             label="modulator TL (h/256)")
    ax2.set_ylim(-1, 64)
    ax2.set_ylabel("TL", fontsize=8)
    ax.set_title("tone h", loc="left", fontsize=9)
    ax.legend(loc="upper left", fontsize=7, ncol=2)
    ax2.legend(loc="upper right", fontsize=7)

    ax = axes[3]
    ax.step(t, variant, where="mid", lw=0.9)
    ax.set_ylim(-0.5, 15.5)
    ax.set_yticks([0, 5, 10, 15])
    ax.set_ylabel("variant")

    ax = axes[4]
    ax.semilogy(t, np.maximum(gain, 1), lw=0.9)
    ax.set_ylabel("gain (1/4096)")

    ax = axes[5]
    ax.plot(t, np.where(pitch > 0, pitch, np.nan), ".", ms=3, label="record pitch")
    if a.pitch:
        track = read_pitch_track(a.pitch)[: len(r)]
        tt = np.arange(len(track)) * FRAME_SECONDS + FRAME_SECONDS / 2
        ax.plot(tt, np.where(track > 0, track, np.nan), lw=0.8, label="pitch track")
    ax.set_ylabel("Hz")
    ax.legend(loc="upper right", fontsize=7)

    if quality:
        ax = axes[6]
        qt = np.array([int(q["frame"]) for q in quality]) * FRAME_SECONDS + FRAME_SECONDS / 2
        for key, label in (("lsd_preview", "preview"), ("lsd_silence", "silence"),
                           ("lsd_fixed_tone", "fixed sine"), ("lsd_chip_tone", "one chip tone")):
            if key in quality[0]:
                ax.plot(qt, [float(q[key]) for q in quality], lw=0.8, label=label)
        ax.set_ylabel("LSD dB")
        ax.legend(loc="upper right", fontsize=7, ncol=4)

    axes[-1].set_xlabel("seconds")
    axes[-1].set_xlim(0, max(len(x) / xr, len(r) * FRAME_SECONDS))
    if a.title:
        fig.suptitle(a.title, fontsize=10)
    fig.tight_layout()
    fig.savefig(a.output + ".tmp.png", dpi=100)
    import os
    os.replace(a.output + ".tmp.png", a.output)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, ValueError) as e:
        print(f"plot_conversion.py: {e}", file=sys.stderr)
        sys.exit(1)
