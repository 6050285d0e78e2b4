"""The spoken corpus: who says what, split into a tuning set and a judging set
by voice.

Voices come from Debian packages, each named ENGINE/VOICE (a bare name is an
espeak-ng voice):
- synthesizers speak the digit strings, position phrases and sentences:
  espeak-ng's variants, flite's kal and kal16 (the only flite voices used),
  festival's kal_diphone and ked_diphone (festvox-kallpc16k, -kdlpc16k);
- people: klettres-data's recordings of letters and syllables, one speaker
  per language. English (en, en_GB) is recognised (which letter, which
  syllable); the other languages are only measured (STOI and the frame
  figures need no recogniser), task "listen".

The tuning set is what the recogniser's settings are tuned on (original audio
only) and what work on the chip voice may train on; the judging set has other
sentences, other digit strings and other voices, and is only ever measured.
Everything is drawn from fixed seeds, so the corpus is the same on every run.
"""

import os
import random
from dataclasses import dataclass

from recognise import DIGITS, POSITIONS_FIRST, POSITIONS_SECOND

SETS = ("tuning", "judging")
TASKS = ("digits", "positions", "sentences", "letters", "syllables", "listen")
SYNTH_TASKS = ("digits", "positions", "sentences")
RECOGNISED = ("digits", "positions", "sentences", "letters", "syllables")

KLETTRES = "/usr/share/klettres"

# Synthesizers the recogniser understands well on the original audio (for
# espeak-ng two lower, two higher voices per set, both accents in each), and
# klettres-data's speakers, split by voice. flite's kal and kal16 and
# festival's kal_diphone are one speaker's diphones; ked is another's, so
# the judging set holds a speaker the tuning set never heard.
PEOPLE_LANGUAGES = {
    "tuning": ["en", "ar", "da", "es", "he", "it", "ml", "nds", "pt_BR", "tn"],
    "judging": ["en_GB", "cs", "de", "fr", "hu", "lt", "nb", "nl", "ru", "uk"],
}
VOICES = {
    "tuning": ["en-us", "en+m3", "en-us+f4", "en+f2", "flite/kal16", "festival/kal_diphone"]
    + ["klettres/" + lang for lang in PEOPLE_LANGUAGES["tuning"]],
    "judging": ["en", "en-us+m2", "en-us+f3", "en-gb-x-rp+f2", "flite/kal", "festival/ked_diphone"]
    + ["klettres/" + lang for lang in PEOPLE_LANGUAGES["judging"]],
}
ENGLISH_PEOPLE = ("en", "en_GB")
# Recordings per other language (drawn from its letters and syllables).
LISTEN_PER_VOICE = 8
# klettres' syllables that are a sound, not a word of the recogniser's
# dictionary ("th" there is the letters t, h): measured, not recognised.
NOT_WORDS = ("th", "ch")


def engine(voice):
    """espeak-ng, flite, festival or klettres."""
    return voice.split("/", 1)[0] if "/" in voice else "espeak-ng"


def kind(voice):
    """people or synthesizers."""
    return "people" if engine(voice) == "klettres" else "synthesizers"


def english_person(voice):
    """Whether the voice is one of klettres' English speakers."""
    return engine(voice) == "klettres" and voice.split("/", 1)[1] in ENGLISH_PEOPLE


def _recordings(lang):
    """[(folder, item, path)] of a klettres language, sorted; empty when the
    package is not installed."""
    out = []
    for folder in ("alpha", "syllab"):
        d = os.path.join(KLETTRES, lang, folder)
        if os.path.isdir(d):
            for f in sorted(os.listdir(d)):
                if f.endswith(".ogg"):
                    out.append((folder, f[:-4], os.path.join(d, f)))
    return out


def letters():
    return [chr(c) for c in range(ord("a"), ord("z") + 1)]


def syllables():
    """The English speakers' syllables the recogniser is asked to tell apart."""
    words = set()
    for lang in ENGLISH_PEOPLE:
        words |= {item.lower() for folder, item, _ in _recordings(lang) if folder == "syllab"}
    return sorted(words - set(NOT_WORDS))

# Utterances per voice and task; 4 voices give about 110 digit words, 40
# position words and 48 sentences per set.
DIGIT_STRINGS_PER_VOICE = 7
POSITION_PHRASES_PER_VOICE = 5

# Every word is in the recogniser's dictionary; the two lists share none of
# their sentences. Plenty of s, f, sh, t and k: the sounds the chip loses.
SENTENCES = {
    "tuning": [
        "the ship sailed past the rocky coast at sunset",
        "she kept the fresh fish in a cold box",
        "a thick fog covered the hills this morning",
        "please pass the salt and the black pepper",
        "the children sang songs around the fire",
        "his socks were soaked after the long walk",
        "the farmer sold six sacks of wheat",
        "we stopped at a small shop for fruit",
        "the clock on the wall struck seven",
        "a soft breeze shook the leaves of the tree",
        "they fixed the fence before the storm",
        "the chef sliced the cheese with a sharp knife",
    ],
    "judging": [
        "the kitten chased a string across the floor",
        "a short speech started the festival",
        "the thief escaped through the side street",
        "fresh snow fell softly on the station",
        "the teacher checked the test sheets",
        "our friends visited the castle last summer",
        "the post office shuts at five on sunday",
        "a faster ship crossed the sea in six days",
        "she washed the dishes and swept the kitchen",
        "the sick horse rested in the shade",
        "the captain spotted a seal near the shore",
        "he spilled his coffee on the desk",
    ],
}

SEEDS = {"tuning": 1402, "judging": 2817}


@dataclass(frozen=True)
class Utterance:
    name: str  # unique, usable as a file name
    set: str
    task: str
    voice: str
    text: str  # lower-case words separated by single spaces
    source: str = ""  # the recording a person made (klettres), else empty


def _file_safe(voice):
    return voice.replace("+", "_").replace("/", "_")


def _people(set_name, voice, limit):
    lang = voice.split("/", 1)[1]
    recs = _recordings(lang)
    out = []
    if lang in ENGLISH_PEOPLE:
        for task, folder in (("letters", "alpha"), ("syllables", "syllab")):
            items = [(i.lower(), p) for f, i, p in recs if f == folder]
            words = [(t, p) for t, p in items if t not in NOT_WORDS]
            rest = [(t, p) for t, p in items if t in NOT_WORDS]
            for task_, group in ((task, words), ("listen", rest)):
                for t, p in group[:limit]:
                    name = "%s-%s-%s-%s" % (set_name, _file_safe(voice), task_, t)
                    out.append(Utterance(name, set_name, task_, voice, t, p))
        return out
    rng = random.Random("%d/%s" % (SEEDS[set_name], voice))
    picked = sorted(rng.sample(range(len(recs)), min(LISTEN_PER_VOICE, len(recs))))
    for i in picked[:limit]:
        _, item, p = recs[i]
        name = "%s-%s-listen-%02d" % (set_name, _file_safe(voice), i)
        out.append(Utterance(name, set_name, "listen", voice, item.lower(), p))
    return out


def utterances(set_name, voices=None, limit=None):
    """The set's utterances in a fixed order.

    voices replaces the set's voices (each voice draws its own items from the
    set's seed, so a voice says the same whichever others run beside it);
    limit keeps at most that many utterances per task and voice.
    """
    out = []
    for voice in VOICES[set_name] if voices is None else voices:
        if engine(voice) == "klettres":
            out += _people(set_name, voice, limit)
            continue
        rng = random.Random("%d/%s" % (SEEDS[set_name], voice))
        digits = [" ".join(rng.choice(DIGITS) for _ in range(rng.randint(3, 5)))
                  for _ in range(DIGIT_STRINGS_PER_VOICE)]
        pairs = [(a, b) for a in POSITIONS_FIRST for b in POSITIONS_SECOND]
        positions = [" ".join(p) for p in rng.sample(pairs, POSITION_PHRASES_PER_VOICE)]
        for task, texts in (("digits", digits), ("positions", positions),
                            ("sentences", SENTENCES[set_name])):
            for i, text in enumerate(texts[:limit]):
                name = "%s-%s-%s-%02d" % (set_name, _file_safe(voice), task, i)
                out.append(Utterance(name, set_name, task, voice, text))
    return out
