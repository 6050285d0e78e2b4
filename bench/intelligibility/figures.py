"""The figures: error counts of the recogniser's answers, and what the preview
does with the input's unvoiced and high-frequency sound, frame by frame.

Band levels come from a Hann-windowed FFT of each 735-sample frame (1/60 s,
the frames korvel matches), in dB relative to a full-scale sine, floored at
-100 dB so that a digitally silent frame has a level (the floor counts as the
preview's level there).
"""

import csv

import numpy as np

FRAME = 735
RATE = 44100
FFT = 1024
FLOOR_DB = -100.0
AUDIBLE_DB = 40.0  # a frame within this many dB of the loudest is audible
BAND = (3000.0, 8000.0)
NEAR_DB = 20.0

_WINDOW = np.hanning(FRAME)
_FREQS = np.fft.rfftfreq(FFT, 1.0 / RATE)
_IN_BAND = (_FREQS >= BAND[0]) & (_FREQS < BAND[1])
_ABOVE_DC = _FREQS >= 50.0
_BURST_BAND = (_FREQS >= 1000.0) & (_FREQS < 8000.0)
_AUDIBLE_RANGE = _FREQS >= 20.0
# Between words: frames of the input this far below its loudest frame (or
# digitally silent), with two such frames on either side.
SILENT_DB = 60.0
SILENT_NEIGHBOURS = 2
QUIET_FLOOR_DB = -90.0  # what the preview may leave there at most
# A stop burst: an unvoiced audible frame at least this much louder than the
# one before it.
BURST_RISE_DB = 10.0
# Power of a full-scale 1 kHz sine through the same window and transform.
_FULL_SCALE = float((np.abs(np.fft.rfft(
    32767.0 * np.sin(2 * np.pi * 1000.0 * np.arange(FRAME) / RATE) * _WINDOW, FFT)) ** 2).sum())


def word_errors(ref, hyp):
    """Substitutions + deletions + insertions turning ref into hyp (word lists)."""
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]


def score(task, ref, hyp):
    """(errors, units): words for the digit and position tasks, one sentence
    (right or wrong) for the which-sentence task."""
    if task == "sentences":
        return int(ref != hyp), 1
    return word_errors(ref, hyp), len(ref)


def _frame_powers(x, bands=(_ABOVE_DC, _IN_BAND)):
    """Per frame: the power in each band (a mask over the bins; by default
    the total above 50 Hz and 3-8 kHz), and whether every sample is zero."""
    n = len(x) // FRAME
    frames = np.asarray(x[:n * FRAME], dtype=np.float64).reshape(n, FRAME)
    power = np.abs(np.fft.rfft(frames * _WINDOW, FFT, axis=1)) ** 2
    return tuple(power[:, b].sum(axis=1) for b in bands) + (~frames.any(axis=1),)


def _between_words(level_x, silent_x, loudest):
    """Frames where the input is silent: SILENT_DB under its loudest frame or
    digitally silent, and so are SILENT_NEIGHBOURS frames on either side."""
    quiet = silent_x | (level_x <= loudest - SILENT_DB)
    out = quiet.copy()
    for d in range(1, SILENT_NEIGHBOURS + 1):
        out[d:] &= quiet[:-d]
        out[:-d] &= quiet[d:]
    # The ends of the file count as silence beyond it.
    return out


def _db(power):
    with np.errstate(divide="ignore"):
        return np.maximum(10 * np.log10(power / _FULL_SCALE), FLOOR_DB)


def _audible(level_x):
    """Frames above the floor and within AUDIBLE_DB of the loudest."""
    loudest = level_x.max() if len(level_x) else FLOOR_DB
    return (level_x > FLOOR_DB) & (level_x >= loudest - AUDIBLE_DB)


def audible_frames(x):
    """The audible frames of a signal, as the frame figures count them."""
    return _audible(_db(_frame_powers(x, (_ABOVE_DC,))[0]))


def _per_frame(track, n):
    out = np.zeros(n, dtype=bool)
    if track is not None:
        m = min(n, len(track))
        out[:m] = np.asarray(track[:m]) > 0
    return out


def frame_figures(x, y, pitch, reference=None):
    """Per-frame material for the unvoiced, band and floor figures of one
    utterance.

    x the input, y the preview (int16 at 44100 Hz), pitch the product's
    track (its frames are where the preview's writes land: clicks, zipper),
    reference the pitch track that says which frames are voiced (an
    independent tracker's; the product's when None), whose agreement with
    the product's track is counted too. Returns a dict of lists over the
    relevant frames, to be pooled across utterances.
    """
    total_x, band_x, burst_x, all_x, silent_x = _frame_powers(
        x, (_ABOVE_DC, _IN_BAND, _BURST_BAND, _AUDIBLE_RANGE))
    n = len(total_x)
    y = np.concatenate([np.asarray(y[:n * FRAME]), np.zeros(max(0, n * FRAME - len(y)), np.int16)])
    _, band_y, burst_y, all_y, silent_y = _frame_powers(
        y, (_ABOVE_DC, _IN_BAND, _BURST_BAND, _AUDIBLE_RANGE))
    level_x = _db(total_x)
    loudest = level_x.max() if n else FLOOR_DB
    audible = _audible(level_x)
    ours = _per_frame(pitch, n)
    voiced = ours if reference is None else _per_frame(reference, n)
    with np.errstate(divide="ignore", invalid="ignore"):
        hf_share = np.where(total_x > 0, band_x / total_x, 0.0)
    fricative = audible & ~voiced & (hf_share >= 0.5)
    band_diff = _db(band_y) - _db(band_x)
    rise = np.zeros(n)
    rise[1:] = level_x[1:] - level_x[:-1]
    burst = audible & ~voiced & (rise >= BURST_RISE_DB)
    between = _between_words(_db(all_x), silent_x, loudest)
    return {
        "fricative_band_diff": band_diff[fricative].tolist(),
        "burst_band_diff": (_db(burst_y) - _db(burst_x))[burst].tolist(),
        "unvoiced_silent": silent_y[audible & ~voiced].tolist(),
        "voiced_band_diff": band_diff[audible & voiced].tolist(),
        "floor_silent": silent_y[between].tolist(),
        "floor_level": _db(all_y)[between].tolist(),
        "voicing_ours": ours[audible].tolist(),
        "voicing_reference": voiced[audible].tolist(),
        "click_excess": click_excess(y, pitch),
        "period_steps": period_steps(y, pitch),
    }


CLICK_DB = 6.0  # a boundary whose excess exceeds this counts as a click


def click_excess(y, pitch):
    """Clicks where frames change, in voiced stretches: for each frame
    boundary with a pitch on both sides, the energy of the second difference
    (a high-pass that a step or kink in the waveform excites) over the
    frame's first pitch period plus 1 ms, where the frame's register writes
    land, relative to the louder of the same stretch just before the
    boundary and the rest of the frame (so that a change of timbre alone
    does not count), in dB."""
    y = np.asarray(y, dtype=np.float64)
    d = np.zeros_like(y)
    d[2:] = y[2:] - 2 * y[1:-1] + y[:-2]
    out = []
    for k in range(1, min(len(pitch), len(y) // FRAME)):
        if pitch[k] <= 0 or pitch[k - 1] <= 0:
            continue
        start = k * FRAME
        edge = start + int(np.ceil(RATE / pitch[k])) + RATE // 1000
        if edge >= start + FRAME - 100:
            continue
        inside = np.mean(d[start:edge] ** 2)
        around = max(np.mean(d[edge:start + FRAME] ** 2), np.mean(d[2 * start - edge:start] ** 2))
        if inside > 0 and around > 0:
            out.append(float(10 * np.log10(inside / around)))
    return out


def period_steps(y, pitch):
    """Zipper: the level change from one pitch period to the next within
    voiced stretches, dB (each period's energy over the pitch track's period
    length, so a steady tone gives 0)."""
    y = np.asarray(y, dtype=np.float64)
    out = []
    n = min(len(pitch), len(y) // FRAME)
    k = 0
    while k < n:
        if pitch[k] <= 0:
            k += 1
            continue
        first = k
        while k < n and pitch[k] > 0:
            k += 1
        t, last = first * FRAME, None
        # A period may end exactly where the stretch does: stop there (the
        # next frame has no pitch).
        while t < k * FRAME:
            period = int(round(RATE / pitch[t // FRAME]))
            if t + period > k * FRAME:
                break
            e = np.mean(y[t:t + period] ** 2)
            level = 10 * np.log10(e) if e > 0 else None
            if level is not None and last is not None:
                out.append(float(level - last))
            last = level
            t += period
    return out


def pool_frame_figures(parts):
    """The printed figures from frame_figures of many utterances."""
    fric = np.concatenate([np.asarray(p["fricative_band_diff"], float) for p in parts]) if parts else np.zeros(0)
    silent = np.concatenate([np.asarray(p["unvoiced_silent"], bool) for p in parts]) if parts else np.zeros(0, bool)
    voiced = np.concatenate([np.asarray(p["voiced_band_diff"], float) for p in parts]) if parts else np.zeros(0)
    clicks = np.concatenate([np.asarray(p.get("click_excess", []), float) for p in parts]) if parts else np.zeros(0)
    steps = np.concatenate([np.asarray(p.get("period_steps", []), float) for p in parts]) if parts else np.zeros(0)
    mean = lambda a: float(a.mean()) if a.size else None
    pooled = lambda key, t: (np.concatenate([np.asarray(p.get(key, []), t) for p in parts])
                             if parts else np.zeros(0, t))
    burst = pooled("burst_band_diff", float)
    floor_silent, floor_level = pooled("floor_silent", bool), pooled("floor_level", float)
    ours, ref = pooled("voicing_ours", bool), pooled("voicing_reference", bool)
    return {
        "burst_frames": int(burst.size),
        "burst_band_db": mean(burst),
        "floor_frames": int(floor_silent.size),
        "floor_digital_silence": mean(floor_silent) if floor_silent.size else None,
        "floor_below_90db": mean(floor_level <= QUIET_FLOOR_DB) if floor_level.size else None,
        "floor_level_db": (float(10 * np.log10(np.mean(10 ** (floor_level / 10))))
                           if floor_level.size else None),
        "voiced_share_ours": mean(ours) if ours.size else None,
        "voiced_share_reference": mean(ref) if ref.size else None,
        "voicing_agreement": mean(ours == ref) if ours.size else None,
        "fricative_frames": int(fric.size),
        "fricative_band_db": mean(fric),
        "fricative_within_20db": mean(fric >= -NEAR_DB) if fric.size else None,
        "unvoiced_frames": int(silent.size),
        "unvoiced_silent_share": mean(silent) if silent.size else None,
        "voiced_frames": int(voiced.size),
        "voiced_band_db": mean(voiced),
        "boundaries": int(clicks.size),
        "click_excess_db": mean(clicks),
        "clicks_over_6db": mean(clicks > CLICK_DB) if clicks.size else None,
        "zipper_rms_db": float(np.sqrt(np.mean(steps ** 2))) if steps.size else None,
    }


def read_quality_csv(path):
    """Log-spectral distances of the active frames from yv_quality's CSV:
    (preview distances, one-chip-tone distances)."""
    preview, chip = [], []
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["active"] == "1":
                preview.append(float(row["lsd_preview"]))
                chip.append(float(row["lsd_chip_tone"]))
    return preview, chip


def pool_lsd(parts):
    preview = [d for p in parts for d in p[0]]
    chip = [d for p in parts for d in p[1]]
    if not preview:
        return {"active_frames": 0, "lsd_preview_db": None, "lsd_one_chip_tone_db": None}
    return {"active_frames": len(preview),
            "lsd_preview_db": float(np.mean(preview)),
            "lsd_one_chip_tone_db": float(np.mean(chip))}
