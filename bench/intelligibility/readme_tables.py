#!/usr/bin/python3
"""The README's "Any voice" tables from a full run's summary.json.

Prints, for each set of the summary, the error-rate table, the STOI table
and the frame figures in the README's layout (espeak-ng's voices pooled, the
English person, the people of the other languages, the groups). With
--before README.md, each figure that depends on the product (the preview,
the VGM as heard, preview+unvoiced; every frame figure) carries the figure
of the README's table in brackets: the first number of the same cell.

Usage: readme_tables.py SUMMARY.json [--before README.md]
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpus  # noqa: E402
import figures  # noqa: E402

TASKS = [("letters", "Which letter"), ("syllables", "Which syllable"),
         ("digits", "Digit strings"), ("positions", "Position phrases"),
         ("sentences", "Which sentence")]
RENDERINGS = ["original", "preview", "vgm", "lowpass", "sine", "splice"]
HEADINGS = {"original": "Original", "preview": "Chip preview", "vgm": "VGM as heard",
            "lowpass": "Low-passed 1 kHz", "sine": "Sine at pitch", "splice": "Preview+unvoiced"}
BRACKETED = {"preview", "vgm", "splice"}
ESPEAK = "espeak-ng (4 voices)"
PERSON = "person (English)"
OTHERS = "people (other languages)"


def group_of(voice, label):
    """Whether an utterance of `voice` belongs to the row `label`."""
    if label == ESPEAK:
        return "/" not in voice
    if label == PERSON:
        return corpus.english_person(voice)
    if label == OTHERS:
        return corpus.kind(voice) == "people" and not corpus.english_person(voice)
    if label in ("people", "synthesizers"):
        return corpus.kind(voice) == label
    if label == "all":
        return True
    return voice == label


def error_rate(utts, task, rendering, label):
    errors = units = 0
    for u in utts:
        if u["task"] != task or not group_of(u["voice"], label):
            continue
        e, n = figures.score(task, u["text"].split(), u["heard"][rendering].split())
        errors += e
        units += n
    return 100.0 * errors / units if units else None


def mean_stoi(utts, rendering, label):
    vals = [u["stoi"][rendering] for u in utts
            if group_of(u["voice"], label) and u["stoi"].get(rendering) is not None]
    return sum(vals) / len(vals) if vals else None


class Before:
    """The first number of each cell of the README's tables of the "Any
    voice" figures, by the table's place (0-2 tuning: errors, STOI, frame
    figures; 3-5 judging) and row label."""

    def __init__(self, path):
        self.tables = []
        if not path:
            return
        inside = intable = False
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
        for line in lines:
            if line.startswith("**Any voice: the figures"):
                inside = True
            if not inside:
                continue
            if not line.startswith("|"):
                intable = False
                continue
            if not intable:
                self.tables.append({})
                intable = True
            cols = [c.strip() for c in line.strip().strip("|").split("|")]
            if set("".join(cols)) <= set("-: "):
                continue
            self.tables[-1][tuple(cols[:2])] = cols
            self.tables[-1][(cols[0],)] = cols

    def row(self, table, key):
        return self.tables[table].get(key) if table < len(self.tables) else None

    def get(self, table, key, column):
        row = self.row(table, key)
        if row is None or column >= len(row):
            return None
        m = re.match(r"\s*\**([-+−]?[0-9.]+)", row[column])
        return m.group(1).replace("−", "-") if m else None


def cell(value, fmt, before=None):
    if value is None:
        return "–"
    text = fmt(value)
    return "%s (%s)" % (text, before) if before is not None else text


def pct(v):
    return "%.0f" % v


def signed(v):
    return "%+.1f" % v


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("summary")
    ap.add_argument("--before", help="the README whose tables give the bracketed figures")
    args = ap.parse_args()
    with open(args.summary) as f:
        summary = json.load(f)
    before = Before(args.before)
    for place, s in enumerate(summary["sets"]):
        base = 3 * place if len(summary["sets"]) > 1 else (0 if s == "tuning" else 3)
        utts = [u for u in summary["utterances"] if u["set"] == s]
        voices = summary["sets"][s]["voices"]
        flite = next(v for v in voices if v.startswith("flite/"))
        festival = next(v for v in voices if v.startswith("festival/"))
        print(("Tuning set, error rates in % (before in brackets):" if s == "tuning"
               else "**Judging set**, error rates in % (before in brackets):") + "\n")
        rend = [r for r in RENDERINGS if r in summary["renderings"]]
        print("| Task | Voices | " + " | ".join(HEADINGS[r] for r in rend) + " |")
        print("|---|---|" + "---|" * len(rend))
        for task, name in TASKS:
            rows = [PERSON] if task in ("letters", "syllables") else [ESPEAK, flite, festival, "all"]
            for label in rows:
                cells = []
                for i, r in enumerate(rend):
                    b = before.get(base, (name, label), 2 + RENDERINGS.index(r)) if r in BRACKETED else None
                    cells.append(cell(error_rate(utts, task, r, label), pct, b))
                print("| %s | %s | %s |" % (name, label, " | ".join(cells)))
        print()
        srend = [r for r in rend if r != "original"]
        print("STOI against the input, %s set (mean over items; before in brackets):\n" % s)
        print("| Voices | " + " | ".join(HEADINGS[r] for r in srend) + " |")
        print("|---|" + "---|" * len(srend))
        for label in [ESPEAK, flite, festival, PERSON, OTHERS, "people", "synthesizers", "all"]:
            shown = "**%s**" % label if label in ("people", "synthesizers", "all") else label
            cells = []
            for i, r in enumerate(srend):
                b = before.get(base + 1, (shown,), RENDERINGS.index(r)) if r in BRACKETED else None
                cells.append(cell(mean_stoi(utts, r, label), lambda v: "%.3f" % v, b))
            print("| %s | %s |" % (shown, " | ".join(cells)))
        print()
        print("Frame figures, %s set (before in brackets):\n" % s)
        print("| Figure | People | Synthesizers | All |")
        print("|---|---|---|---|")
        fig = summary["sets"][s]["figures"]
        rows = [
            ("voicing: ours voiced / RAPT voiced / agreement, %",
             lambda f: "%.0f / %.0f / %.0f" % (100 * f["voiced_share_ours"], 100 * f["voiced_share_reference"],
                                               100 * f["voicing_agreement"])),
            ("between words: preview digitally silent, %", lambda f: pct(100 * f["floor_digital_silence"])),
            ("between words: preview at most -90 dBFS, %", lambda f: pct(100 * f["floor_below_90db"])),
            ("between words: VGM as heard digitally silent, %", lambda f: pct(100 * f["vgm_floor_digital_silence"])),
            ("between words: preview mean level, dBFS", lambda f: "%.1f" % f["floor_level_db"]),
            ("audible unvoiced frames digitally silent in the preview, %",
             lambda f: pct(100 * f["unvoiced_silent_share"])),
            ("fricatives: preview 3-8 kHz vs input, dB", lambda f: signed(f["fricative_band_db"])),
            ("stop bursts: preview 1-8 kHz vs input, dB", lambda f: signed(f["burst_band_db"])),
            ("voiced frames: preview 3-8 kHz vs input, dB", lambda f: signed(f["voiced_band_db"])),
        ]
        for name, fn in rows:
            cells = []
            for i, g in enumerate(("people", "synthesizers", "all")):
                try:
                    text = fn(fig[g])
                except (KeyError, TypeError):
                    text = "–"
                old = before.row(base + 2, (name,))
                if old is not None and 1 + i < len(old):
                    text += " (%s)" % re.sub(r"\s*\(.*\)", "", old[1 + i]).strip()
                cells.append(text)
            print("| %s | %s |" % (name, " | ".join(cells)))
        print()


if __name__ == "__main__":
    main()
