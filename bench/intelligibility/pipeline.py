"""The whole way from a sentence to the chip, with the project's own programs:
espeak-ng -> yv_prepare (44100 Hz mono 16-bit) -> yv_pitch -> korvel ->
yv_preview, and the renderings the recogniser hears beside the preview.

Programs are found by name anywhere under the build folder (the newest build
wins), so the benchmark keeps working when a program moves to another folder.
"""

import os
import shlex
import subprocess
import wave

import numpy as np

FRAME = 735  # samples per 1/60 s frame at 44100 Hz
RATE = 44100

PROGRAMS = ("korvel", "bastrel", "make_tone_recording", "yv_prepare", "yv_pitch",
            "yv_preview", "yv_quality")


class StepFailed(Exception):
    pass


def find_programs(build, names=PROGRAMS):
    """{name: path} for each program, the most recently built copy under build."""
    found = {}
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        for f in files:
            if f in names:
                path = os.path.join(root, f)
                if os.access(path, os.X_OK) and (
                        f not in found or os.path.getmtime(path) > os.path.getmtime(found[f])):
                    found[f] = path
    missing = [n for n in names if n not in found]
    if missing:
        raise StepFailed("not built under %s: %s (build them first: cmake --build %s --target %s)"
                         % (build, ", ".join(missing), build, " ".join(missing)))
    return found


def run(cmd, what):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        raise StepFailed("%s failed (exit %d): %s\n%s" % (what, p.returncode, shlex.join(cmd),
                                                          (p.stderr or p.stdout).strip()))
    return p.stdout


def newer(a, b):
    """True when file a is newer than file b (or b is missing)."""
    return not os.path.exists(b) or os.path.getmtime(a) > os.path.getmtime(b)


def default_table(programs, cache_dir, log):
    """The default tone recording and its table, cached in cache_dir and made
    again when make_tone_recording or bastrel was rebuilt since."""
    os.makedirs(cache_dir, exist_ok=True)
    recording = os.path.join(cache_dir, "ym2413_tone.wav")
    table = os.path.join(cache_dir, "fm_table2.dat")
    if newer(programs["make_tone_recording"], recording):
        log("making the tone recording %s ..." % recording)
        run([programs["make_tone_recording"], "-q", "-j", "2", recording], "make_tone_recording")
    if newer(recording, table) or newer(programs["bastrel"], table):
        make_table(programs, recording, table, log)
    return recording, table


def make_table(programs, recording, table, log):
    log("building the tone table %s from %s ..." % (table, recording))
    run([programs["bastrel"], "--output", table, recording], "bastrel")


def read_wav(path):
    """Samples of a mono 16-bit WAV as int16, and its rate."""
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise StepFailed("%s: expected mono 16-bit" % path)
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2"), w.getframerate()


def write_wav(path, samples, rate=RATE):
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())
    os.replace(tmp, path)


def read_pitch(path):
    """Pitch per frame in Hz (0 = unvoiced or silent) from a 66-byte-per-frame track."""
    data = np.fromfile(path, dtype=np.uint8)
    if data.size % 66:
        raise StepFailed("%s: not a whole number of 66-byte records" % path)
    records = data.reshape(-1, 66)
    return records[:, 2].astype(np.int32) | (records[:, 3].astype(np.int32) << 8)


class Paths:
    """The files of one utterance in the work folder."""

    def __init__(self, work, name):
        b = os.path.join(work, name)
        self.espeak = b + ".espeak.wav"
        self.wav = b + ".wav"  # the prepared input, also the "original" rendering
        self.pitch = b + ".dat"
        self.result = b + ".bin"
        self.preview = b + "_preview.wav"
        self.lowpass = b + "_lowpass.wav"
        self.sine = b + "_sine.wav"
        self.splice = b + "_splice.wav"
        self.quality = b + "_quality.csv"

    def rendering(self, r):
        return {"original": self.wav, "preview": self.preview, "lowpass": self.lowpass,
                "sine": self.sine, "splice": self.splice}[r]


def speak_and_track(programs, u, work, pitch_args):
    """espeak-ng, preparation and pitch track of one utterance."""
    p = Paths(work, u.name)
    run(["espeak-ng", "-v", u.voice, "-w", p.espeak, u.text], "espeak-ng")
    run([programs["yv_prepare"], p.espeak, "-o", p.wav], "yv_prepare")
    run([programs["yv_pitch"], p.wav, "-o", p.pitch] + pitch_args, "yv_pitch")


def convert(programs, table, wavs):
    """korvel on several files in one run: the table is read once."""
    run([programs["korvel"], "--table", table] + wavs, "korvel")


def render(programs, u, work, recording, preview_args, renderings):
    """The preview and the other renderings of one utterance, and the quality
    figures of the preview (yv_quality also writes the sine baseline)."""
    p = Paths(work, u.name)
    rec = ["--recording", recording] if recording else []
    run([programs["yv_preview"], p.result, "-o", p.preview] + rec + preview_args, "yv_preview")
    run([programs["yv_quality"], p.wav, p.preview, "--pitch", p.pitch, "--csv", p.quality,
         "--result", p.result, "--baseline-wav", p.sine] + rec, "yv_quality")
    if "lowpass" in renderings:
        run(["sox", "-D", p.wav, p.lowpass, "lowpass", "1000"], "sox lowpass")
    if "splice" in renderings:
        x, _ = read_wav(p.wav)
        y, _ = read_wav(p.preview)
        write_wav(p.splice, splice_unvoiced(x, y, read_pitch(p.pitch)))


def splice_unvoiced(x, y, pitch):
    """The preview y with the input x's own samples in every frame the pitch
    track calls unvoiced: shows what the chip loses in those frames alone."""
    out = np.zeros(len(x), dtype=np.int16)
    n = min(len(x), len(y))
    out[:n] = y[:n]
    for f in range(0, (len(x) + FRAME - 1) // FRAME):
        if f >= len(pitch) or pitch[f] == 0:
            out[f * FRAME:(f + 1) * FRAME] = x[f * FRAME:(f + 1) * FRAME]
    return out
