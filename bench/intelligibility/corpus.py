"""The spoken corpus: what espeak-ng says, in which voices, split into a tuning
set and a judging set.

The tuning set is what the recogniser's settings are tuned on (original audio
only) and what work on the chip voice may train on; the judging set has other
sentences, other digit strings and other voices, and is only ever measured.
Everything is drawn from fixed seeds, so the corpus is the same on every run.
"""

import random
from dataclasses import dataclass

from recognise import DIGITS, POSITIONS_FIRST, POSITIONS_SECOND

SETS = ("tuning", "judging")
TASKS = ("digits", "positions", "sentences")

# Voices the recogniser understands well on the original audio (two lower,
# two higher voices per set, both accents in each).
VOICES = {
    "tuning": ["en-us", "en+m3", "en-us+f4", "en+f2"],
    "judging": ["en", "en-us+m2", "en-us+f3", "en-gb-x-rp+f2"],
}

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


def _file_safe(voice):
    return voice.replace("+", "_")


def utterances(set_name, voices=None, limit=None):
    """The set's utterances in a fixed order.

    voices replaces the set's voices (each voice draws its own items from the
    set's seed, so a voice says the same whichever others run beside it);
    limit keeps at most that many utterances per task and voice.
    """
    out = []
    for voice in VOICES[set_name] if voices is None else voices:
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
