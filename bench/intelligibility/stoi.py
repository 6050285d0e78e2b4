"""Short-time objective intelligibility (STOI), written from its paper:
C. H. Taal, R. C. Hendriks, R. Heusdens, J. Jensen, "An Algorithm for
Intelligibility Prediction of Time-Frequency Weighted Noisy Speech", IEEE
Trans. Audio, Speech, Lang. Process. 19(7), 2011.

Both signals at 10 kHz; 256-sample Hann frames at 50 % overlap, each
zero-padded to 512 for the DFT; frames of the clean signal more than 40 dB
below its loudest frame are dropped from both (here in the frame sequence,
without resynthesis); 15 one-third-octave bands from 150 Hz (centres
150 * 2^(k/3), the last band's upper edge at 4.3 kHz); segments of N = 30 frames (384 ms); the
degraded segment is scaled to the clean one's norm and clipped at
(1 + 10^(-beta/20)) times the clean envelope with beta = -15 dB; the score
is the mean correlation coefficient over all bands and segments. 1 means
the envelopes agree; a level difference alone changes nothing.
"""

import numpy as np

RATE = 10000
FRAME = 256
FFT = 512
DYNAMIC_RANGE_DB = 40.0
BANDS = 15
LOWEST_CENTRE = 150.0
SEGMENT = 30
BETA_DB = -15.0


def _band_matrix():
    """(BANDS, FFT/2+1) 0/1 matrix: which DFT bins each band sums."""
    freqs = np.arange(FFT // 2 + 1) * RATE / FFT
    centres = LOWEST_CENTRE * 2.0 ** (np.arange(BANDS) / 3.0)
    lo, hi = centres * 2.0 ** (-1 / 6), centres * 2.0 ** (1 / 6)
    return ((freqs[None, :] >= lo[:, None]) & (freqs[None, :] < hi[:, None])).astype(np.float64)


_BANDS = _band_matrix()
_WINDOW = np.hanning(FRAME + 2)[1:-1]  # a Hann window without its zero ends


def _frames(x):
    hop = FRAME // 2
    n = 1 + (len(x) - FRAME) // hop if len(x) >= FRAME else 0
    idx = np.arange(FRAME)[None, :] + hop * np.arange(n)[:, None]
    return x[idx] * _WINDOW


def stoi(clean, degraded):
    """STOI of degraded against clean, both sampled at 10 kHz (1-D arrays of
    any scale); None when fewer than SEGMENT audible frames remain."""
    x = np.asarray(clean, dtype=np.float64)
    y = np.asarray(degraded, dtype=np.float64)
    n = min(len(x), len(y))
    y = np.concatenate([y[:n], np.zeros(len(x) - n)]) if len(y) < len(x) else y[:len(x)]
    fx, fy = _frames(x), _frames(y)
    if not len(fx):
        return None
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) + np.finfo(float).eps)
    keep = energy >= energy.max() - DYNAMIC_RANGE_DB
    fx, fy = fx[keep], fy[keep]
    if len(fx) < SEGMENT:
        return None
    # Band envelopes (bands x frames).
    X = np.sqrt(_BANDS @ (np.abs(np.fft.rfft(fx, FFT, axis=1)) ** 2).T)
    Y = np.sqrt(_BANDS @ (np.abs(np.fft.rfft(fy, FFT, axis=1)) ** 2).T)
    bound = 1.0 + 10.0 ** (-BETA_DB / 20.0)
    total, count = 0.0, 0
    for m in range(SEGMENT, X.shape[1] + 1):
        xs, ys = X[:, m - SEGMENT:m], Y[:, m - SEGMENT:m]
        norm_y = np.linalg.norm(ys, axis=1, keepdims=True)
        scale = np.where(norm_y > 0, np.linalg.norm(xs, axis=1, keepdims=True)
                         / np.where(norm_y > 0, norm_y, 1.0), 0.0)
        yc = np.minimum(ys * scale, bound * xs)
        xc = xs - xs.mean(axis=1, keepdims=True)
        yc = yc - yc.mean(axis=1, keepdims=True)
        den = np.linalg.norm(xc, axis=1) * np.linalg.norm(yc, axis=1)
        # A band silent in either signal over the whole segment carries no
        # envelope to correlate: it scores 0.
        total += float(np.sum(np.where(den > 0, np.sum(xc * yc, axis=1)
                                       / np.where(den > 0, den, 1.0), 0.0)))
        count += BANDS
    return total / count
