"""The whole way from a sentence to the chip, with the project's own programs:
espeak-ng -> yv_prepare (44100 Hz mono 16-bit) -> yv_pitch -> korvel ->
yv_preview, and the renderings the recogniser hears beside the preview.

Programs are found by name anywhere under the build folder (the newest build
wins), so the benchmark keeps working when a program moves to another folder.
"""

import os
import shlex
import shutil
import subprocess
import wave
import zlib

import numpy as np

FRAME = 735  # samples per 1/60 s frame at 44100 Hz
RATE = 44100

PROGRAMS = ("korvel", "bastrel", "make_tone_recording", "yv_prepare", "yv_pitch",
            "yv_preview", "yv_quality", "yv_vgm", "yv_render")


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
        self.vgm = b + ".vgm"
        self.rapt = b + ".rapt.npy"
        self.vgm_wav = b + "_vgm.wav"
        self.quality = b + "_quality.csv"

    def rendering(self, r):
        return {"original": self.wav, "preview": self.preview, "lowpass": self.lowpass,
                "sine": self.sine, "splice": self.splice, "vgm": self.vgm_wav}[r]


def speak(u, out):
    """The utterance as the synthesizer says it, or the person's recording
    (klettres' Ogg files, which yv_prepare reads as they are): the path of
    the sound file."""
    voice = u.voice.split("/", 1)[-1]
    if u.source:
        if not os.path.isfile(u.source):
            raise StepFailed("%s: no recording at %s (klettres-data is not installed?)"
                             % (u.name, u.source))
        return u.source
    if "/" not in u.voice:
        run(["espeak-ng", "-v", voice, "-w", out, u.text], "espeak-ng")
    elif u.voice.startswith("flite/"):
        # Debian's flite has other voices built in; only these two are used.
        if voice not in ("kal", "kal16"):
            raise StepFailed("flite voice %s is not one of the corpus' (kal, kal16)" % voice)
        run(["flite", "-voice", voice, "-t", u.text, "-o", out], "flite")
    elif u.voice.startswith("festival/"):
        if voice not in ("kal_diphone", "ked_diphone"):
            raise StepFailed("festival voice %s is not one of the corpus' (kal_diphone, "
                             "ked_diphone)" % voice)
        p = subprocess.run(["text2wave", "-eval", "(voice_%s)" % voice, "-o", out],
                           input=u.text + "\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        if p.returncode != 0 or not os.path.isfile(out):
            raise StepFailed("festival's text2wave failed (exit %d) for %s: %s"
                             % (p.returncode, u.name, (p.stderr or p.stdout).strip()))
    else:
        raise StepFailed("unknown voice %s" % u.voice)
    return out


def speak_and_track(programs, u, work, pitch_args, cache=None):
    """Speaking, preparation and pitch track of one utterance. The prepared
    input is cached in cache (when given) and reused while the source is
    the same."""
    p = Paths(work, u.name)
    key = zlib.crc32(("%s|%s|%s" % (u.voice, u.text, u.source)).encode("utf-8"))
    cached = os.path.join(cache, "%s-%08x.wav" % (u.name, key)) if cache else None
    if cached and os.path.isfile(cached) and (not u.source or not newer(u.source, cached)):
        shutil.copyfile(cached, p.wav)
    else:
        run([programs["yv_prepare"], speak(u, p.espeak), "-o", p.wav], "yv_prepare")
        if cached:
            os.makedirs(cache, exist_ok=True)
            shutil.copyfile(p.wav, cached + ".part")
            os.replace(cached + ".part", cached)
    run([programs["yv_pitch"], p.wav, "-o", p.pitch] + pitch_args, "yv_pitch")
    np.save(p.rapt, rapt_pitch(p.wav))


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
        # A brick wall (sox's steep sinc filter), so that no scaled copy of
        # the upper bands' envelopes is left for the measures to find.
        run(["sox", "-D", p.wav, p.lowpass, "sinc", "-1000"], "sox lowpass")
    if "vgm" in renderings:
        # What users ship, as the chip plays it: at the VGM's own level.
        run([programs["yv_vgm"], p.result, "-o", p.vgm, "--no-gd3"] + preview_args, "yv_vgm")
        run([programs["yv_render"], p.vgm, "-o", p.vgm_wav, "--loops", "0"], "yv_render")
    if "splice" in renderings:
        x, _ = read_wav(p.wav)
        y, _ = read_wav(p.preview)
        write_wav(p.splice, splice_unvoiced(x, y, read_pitch(p.pitch)))


def read_rate(path, rate):
    """A sound file as mono float samples at rate (sox's resampler)."""
    raw = subprocess.run(
        ["sox", "-D", path, "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16",
         "-c", "1", "-L", "-"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float64)


def rapt_pitch(wav):
    """SPTK's RAPT on the prepared input, one value per 1/60 s frame (0 =
    unvoiced): a voicing reference that is not the product's own tracker."""
    # RAPT's thresholds expect 16-bit sample values, as floats.
    raw = read_wav(wav)[0].astype("<f4").tobytes()
    p = subprocess.run(["sptk", "pitch", "-a", "0", "-s", "44.1", "-p", str(FRAME), "-L", "60",
                        "-H", "500", "-o", "1"], input=raw, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise StepFailed("sptk pitch failed on %s: %s" % (wav, p.stderr.decode(errors="replace")))
    return np.frombuffer(p.stdout, dtype="<f4")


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
