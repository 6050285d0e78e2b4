#!/usr/bin/python3
"""Draws one conversion as a PNG: over time, the input's spectrogram, the
preview's spectrogram, and the chosen tone, variant, gain and pitch of every
1/60 s frame (and, given yv_quality's CSV, the per-frame log-spectral
distances).

Usage:
  plot_conversion.py INPUT.wav PREVIEW.wav RESULT.bin -o PICTURE.png
                     [--pitch TRACK.dat] [--quality FRAMES.csv [--go PATH]] [--title TEXT]

With --go the picture is drawn while yv_quality still makes the CSV: all but
the distances are drawn, then one line is read from PATH (a FIFO), and only a
line "go" lets the CSV be read and the picture written.
"""
import argparse
import sys
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

FRAME_SECONDS = 1.0 / 60.0
MAX_HZ = 5000
NFFT = 1024  # the spectrograms' window
HOP = 256
MAX_COLUMNS = 2000  # spectrogram columns drawn at most, whatever the length
WINDOWS_PER_COLUMN = 4  # windows averaged into one drawn column at most
STRETCH_SAMPLES = 1 << 20  # samples read at a time
MAX_POINTS = 4000  # per-frame values drawn at most per row (some 4 a pixel)


def wav_shape(path):
    """Rate, channels and frame count of a 16-bit PCM WAV."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: only 16-bit PCM is drawn")
        return w.getframerate(), w.getnchannels(), w.getnframes()


def read_stretch(path, start, count):
    """Mono float samples (-1..1) [start, start + count) of a 16-bit PCM WAV."""
    with wave.open(path, "rb") as w:
        channels = w.getnchannels()
        w.setpos(min(start, w.getnframes()))
        data = np.frombuffer(w.readframes(count), dtype="<i2").astype(np.float64)
    if channels > 1:
        data = data[: data.size // channels * channels].reshape(-1, channels).mean(axis=1)
    return data / 32768.0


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


def spectrogram(ax, path, title):
    """Power spectral density in dB re full scale (Hann window of NFFT samples
    every HOP samples, one-sided), floored so that digital silence draws dark.

    At most MAX_COLUMNS columns are drawn however long the sound is (more than
    the picture's pixels would not show): a drawn column stands for a group of
    consecutive windows and is the mean, in dB, of a few of them spread over
    the group. The file is read a stretch at a time."""
    rate, _, n = wav_shape(path)
    columns = max(1, (n - NFFT) // HOP + 1)
    group = -(-columns // MAX_COLUMNS)
    drawn = -(-columns // group)
    take = min(group, WINDOWS_PER_COLUMN)
    window = np.hanning(NFFT)
    norm = rate * (window ** 2).sum()
    freqs = np.fft.rfftfreq(NFFT, 1.0 / rate)
    keep = freqs <= MAX_HZ
    db = np.empty((int(keep.sum()), drawn))
    per_stretch = max(1, STRETCH_SAMPLES // (group * HOP))
    for first in range(0, drawn, per_stretch):
        last = min(drawn, first + per_stretch)
        # The windows this stretch of drawn columns averages.
        picked = (np.arange(first, last)[:, None] * group
                  + (np.arange(take) * group) // take)[None, :].reshape(last - first, take)
        picked = np.minimum(picked, columns - 1)
        base = int(picked.min()) * HOP
        samples = read_stretch(path, base, int(picked.max()) * HOP + NFFT - base)
        if samples.size < NFFT + (int(picked.max()) * HOP - base):
            samples = np.pad(samples, (0, NFFT + int(picked.max()) * HOP - base - samples.size))
        frames = np.lib.stride_tricks.sliding_window_view(samples, NFFT)[picked.ravel() * HOP - base]
        power = np.abs(np.fft.rfft(frames * window, axis=1)) ** 2 / norm
        power[:, 1:-1] *= 2  # the negative frequencies' share
        level = 10.0 * np.log10(np.maximum(power[:, keep], 1e-14))
        db[:, first:last] = level.reshape(last - first, take, -1).mean(axis=1).T
    # Window j starts at sample j * HOP; a drawn column spans its windows'
    # centres, half a hop either side.
    half = HOP / rate / 2
    left = (NFFT / 2) / rate - half
    right = ((columns - 1) * HOP + NFFT / 2) / rate + half
    ax.imshow(db, origin="lower", aspect="auto", cmap="magma", vmin=-120, vmax=-20,
              extent=(left, right, 0, freqs[keep][-1]), interpolation="nearest")
    ax.set_ylim(0, MAX_HZ)
    ax.set_ylabel("Hz")
    ax.set_title(title, loc="left", fontsize=9)
    return n / rate


def bucket_frames(n):
    """Frames per bucket, so that n frames make at most MAX_POINTS buckets."""
    return max(1, -(-n // MAX_POINTS))


def in_buckets(values, k, fill):
    """values padded with fill to whole buckets of k, one row a bucket."""
    pad = (-len(values)) % k
    return np.concatenate([np.asarray(values, dtype=np.float64), np.full(pad, fill)]).reshape(-1, k)


def envelope(t, v):
    """A long per-frame series as each bucket's least and greatest value: drawn
    as a line it covers the pixels every frame would (a bucket of NaN only
    stays a gap). Short series are returned as they are."""
    k = bucket_frames(len(v))
    if k == 1:
        return t, v
    vv = in_buckets(v, k, np.nan)
    blank = np.isnan(vv).all(axis=1)
    vv[blank, 0] = 0  # no warning for an all-NaN bucket; it is blanked below
    lo, hi = np.nanmin(vv, axis=1), np.nanmax(vv, axis=1)
    lo[blank] = hi[blank] = np.nan
    centre = in_buckets(t, k, np.nan)
    centre = np.nanmean(centre, axis=1)
    return np.repeat(centre, 2), np.column_stack([lo, hi]).ravel()


def marks(t, v):
    """Points of small whole values (0..15): with many frames, each value a
    bucket holds once, at the bucket's centre."""
    k = bucket_frames(len(v))
    if k == 1 or len(v) == 0:
        return t, v
    first = t[0] - FRAME_SECONDS / 2
    bucket = ((t - first) / (k * FRAME_SECONDS)).astype(np.int64)
    codes = np.unique(bucket * 16 + v.astype(np.int64))
    return first + (codes // 16 + 0.5) * k * FRAME_SECONDS, codes % 16


def read_quality(path):
    """yv_quality's CSV: its column names and a float array, one row a frame."""
    with open(path, newline="") as f:
        names = f.readline().strip().split(",")
        rows = np.loadtxt(f, delimiter=",", ndmin=2)
    if rows.size and rows.shape[1] != len(names):
        raise ValueError(f"{path}: rows do not match the header")
    return names, rows.reshape(-1, len(names))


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
    p.add_argument("--go", help="wait for a line 'go' from this FIFO before reading --quality")
    a = p.parse_args()
    if a.go and not a.quality:
        p.error("--go goes with --quality")

    r = read_results(a.result)
    t = np.arange(len(r)) * FRAME_SECONDS + FRAME_SECONDS / 2
    tone, pitch, gain, variant = r[:, 0], r[:, 1], r[:, 2], r[:, 3]
    sounding = (gain > 0) & (pitch > 0)

    rows = 7 if a.quality else 6
    heights = [3, 3, 1.4, 1, 1.4, 1.6] + ([1.6] if a.quality else [])
    fig, axes = plt.subplots(rows, 1, figsize=(12, 2.0 * sum(heights) / 1.6), sharex=True,
                             gridspec_kw={"height_ratios": heights})
    seconds = spectrogram(axes[0], a.input, "input")
    spectrogram(axes[1], a.preview, "preview (YM2413 emulation)")
    voiced_t = np.where(sounding, pitch, np.nan)
    axes[1].plot(*envelope(t, voiced_t), color="cyan", lw=0.8, label="record pitch")
    axes[1].legend(loc="upper right", fontsize=7)

    ax = axes[2]
    ax.scatter(*marks(t[sounding], tone[sounding] % 16), s=6, label="carrier MULT (h mod 16)")
    ax.scatter(*marks(t[sounding], (tone[sounding] // 16) % 16), s=6, marker="x",
               label="modulator MULT (h/16 mod 16)")
    ax.set_ylim(-0.5, 15.5)
    ax.set_ylabel("MULT")
    ax2 = ax.twinx()
    ax2.plot(*envelope(t, np.where(sounding, tone // 256, np.nan)), color="gray", lw=0.8,
             label="modulator TL (h/256)")
    ax2.set_ylim(-1, 64)
    ax2.set_ylabel("TL", fontsize=8)
    ax.set_title("tone h", loc="left", fontsize=9)
    ax.legend(loc="upper left", fontsize=7, ncol=2)
    ax2.legend(loc="upper right", fontsize=7)

    ax = axes[3]
    if bucket_frames(len(variant)) == 1:
        ax.step(t, variant, where="mid", lw=0.9)
    else:
        ax.plot(*envelope(t, variant), lw=0.9)
    ax.set_ylim(-0.5, 15.5)
    ax.set_yticks([0, 5, 10, 15])
    ax.set_ylabel("variant")

    ax = axes[4]
    ax.semilogy(*envelope(t, np.maximum(gain, 1)), lw=0.9)
    ax.set_ylabel("gain (1/4096)")

    ax = axes[5]
    ax.plot(*envelope(t, np.where(pitch > 0, pitch, np.nan)), ".", ms=3, label="record pitch")
    if a.pitch:
        track = read_pitch_track(a.pitch)[: len(r)]
        tt = np.arange(len(track)) * FRAME_SECONDS + FRAME_SECONDS / 2
        ax.plot(*envelope(tt, np.where(track > 0, track, np.nan)), lw=0.8, label="pitch track")
    ax.set_ylabel("Hz")
    ax.legend(loc="upper right", fontsize=7)

    if a.quality:
        axes[6].set_ylabel("LSD dB")
    axes[-1].set_xlabel("seconds")
    axes[-1].set_xlim(0, max(seconds, len(r) * FRAME_SECONDS))
    if a.title:
        fig.suptitle(a.title, fontsize=10)
    # Laid out before the figures are read (with --go they may not be made
    # yet): their row's labels are set, its lines change no margin.
    fig.tight_layout()

    if a.quality:
        if a.go:
            with open(a.go) as go:
                if go.readline().strip() != "go":
                    raise ValueError(f"{a.go}: no 'go' came: the quality figures were not made")
        ax = axes[6]
        names, rows = read_quality(a.quality)
        qt = rows[:, names.index("frame")] * FRAME_SECONDS + FRAME_SECONDS / 2
        for key, label in (("lsd_preview", "preview"), ("lsd_silence", "silence"),
                           ("lsd_fixed_tone", "fixed sine"), ("lsd_chip_tone", "one chip tone")):
            if key in names:
                ax.plot(*envelope(qt, rows[:, names.index(key)]), lw=0.8, label=label)
        ax.legend(loc="upper right", fontsize=7, ncol=4)
    # zlib's fastest level: a file some 8 % larger, written in a third of the
    # time (the same pixels).
    fig.savefig(a.output + ".tmp.png", dpi=100, pil_kwargs={"compress_level": 1})
    import os
    os.replace(a.output + ".tmp.png", a.output)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, ValueError) as e:
        print(f"plot_conversion.py: {e}", file=sys.stderr)
        sys.exit(1)
