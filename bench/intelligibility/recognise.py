"""The recogniser: pocketsphinx (Debian's python3-pocketsphinx, US English
model) restricted to one small JSGF grammar per task.

Audio goes in at 16 kHz mono 16-bit, resampled by sox. Before decoding, a
little dither (a triangular +-1 LSB, seeded from the utterance's name) is
added: on runs of exact digital silence, which espeak-ng and the chip preview
both produce, grammar decodes otherwise often return nothing. The seed comes
from the name rather than from the decoder, so that results do not depend on
which worker decodes which file in what order.
"""

import os
import subprocess
import zlib

import numpy as np

MODEL_DIR = "/usr/share/pocketsphinx/model/en-us"
RATE = 16000

# The grammars are small enough to search in full: with pocketsphinx's
# default beams, the which-sentence search on degraded audio often reaches no
# sentence's end and answers nothing, which says nothing about what was heard.
# Fully open beams make every decode give the grammar's best path.
FULL_SEARCH = {"-beam": 1e-300, "-pbeam": 1e-300, "-wbeam": 1e-300}

# Tuned by tune.py on the original (unprocessed) audio of the tuning set
# only, with the full search above: two sweeps brought the mean of the three
# tasks' error rates from 5.1 % (pocketsphinx's defaults) to 2.7 % (digits
# 15 % -> 8 %; phrases and sentences 0 %). Everything else stays at the
# default, which no other value tune.py tries did better than.
SETTINGS = {"-lw": 9.0, "-wip": 0.05, "-topn": 16}

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
POSITIONS_FIRST = ["front", "rear", "side"]
POSITIONS_SECOND = ["left", "center", "right"]


def digit_grammar():
    return ("#JSGF V1.0;\ngrammar digits;\npublic <digits> = ( %s )+ ;\n"
            % " | ".join(DIGITS))


def position_grammar():
    return ("#JSGF V1.0;\ngrammar positions;\npublic <position> = ( %s ) ( %s ) ;\n"
            % (" | ".join(POSITIONS_FIRST), " | ".join(POSITIONS_SECOND)))


def letter_grammar(letters):
    """Which letter: British speakers say "zed" for z (heard as z)."""
    return ("#JSGF V1.0;\ngrammar letters;\npublic <letter> = %s | zed ;\n"
            % " | ".join(letters))


def word_grammar(words):
    """Which one word of a list."""
    return "#JSGF V1.0;\ngrammar words;\npublic <word> = %s ;\n" % " | ".join(words)


SPELLINGS = {"zed": "z"}


def sentence_grammar(sentences):
    """One alternative per sentence: the task is to tell which was said."""
    alternatives = "\n    | ".join("( %s )" % s for s in sentences)
    return "#JSGF V1.0;\ngrammar sentences;\npublic <sentence> =\n      %s ;\n" % alternatives


def dictionary_words():
    words = set()
    with open(os.path.join(MODEL_DIR, "cmudict-en-us.dict"), encoding="utf-8") as f:
        for line in f:
            words.add(line.split(" ", 1)[0])
    return words


def read_16k(path):
    """A sound file as 16 kHz mono 16-bit samples (sox's resampler, no sox dither)."""
    raw = subprocess.run(
        ["sox", "-D", path, "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16",
         "-c", "1", "-L", "-"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype="<i2")


def dithered(samples, name):
    """samples plus triangular dither of +-1 LSB, seeded by name."""
    rng = np.random.default_rng(zlib.crc32(name.encode("utf-8")))
    noise = rng.integers(0, 2, samples.size) - rng.integers(0, 2, samples.size)
    return np.clip(samples.astype(np.int32) + noise, -32768, 32767).astype("<i2")


class Recogniser:
    """One decoder holding one search per task grammar."""

    def __init__(self, grammars, settings=None):
        """grammars: {name: JSGF text}; settings: decoder settings on top of
        the full search (default: the tuned SETTINGS)."""
        import pocketsphinx  # only the workers that decode need it

        config = pocketsphinx.Decoder.default_config()
        config.set_string("-hmm", os.path.join(MODEL_DIR, "en-us"))
        config.set_string("-dict", os.path.join(MODEL_DIR, "cmudict-en-us.dict"))
        config.set_string("-logfn", os.devnull)
        config.set_float("-samprate", RATE)
        # Our own dither only; the decoder's would depend on decoding order.
        config.set_boolean("-dither", False)
        chosen = dict(FULL_SEARCH, **(SETTINGS if settings is None else settings))
        for key, value in chosen.items():
            if isinstance(value, bool):
                config.set_boolean(key, value)
            elif isinstance(value, int):
                config.set_int(key, value)
            elif isinstance(value, float):
                config.set_float(key, value)
            else:
                config.set_string(key, value)
        self.decoder = pocketsphinx.Decoder(config)
        for name, jsgf in grammars.items():
            self.decoder.set_jsgf_string(name, jsgf)

    def words(self, grammar, samples):
        """The recognised words (a list, empty when nothing was recognised)."""
        d = self.decoder
        d.set_search(grammar)
        d.start_utt()
        d.process_raw(samples.tobytes(), False, True)
        d.end_utt()
        hyp = d.hyp()
        if hyp is None:
            return []
        return [w for w in hyp.hypstr.split() if not w.startswith("<") and not w.startswith("[")]
