#!/usr/bin/python3
"""Tunes the recogniser's settings on the ORIGINAL audio of the tuning set,
and nothing else: the chip's renderings and the judging set never take part,
so that the settings cannot favour one conversion over another.

A coordinate search over a few decoder settings (on top of the fully open
search beams, which are fixed), minimising the mean of the
three tasks' error rates; prints each step and the best settings, to be
copied into recognise.SETTINGS.

Usage: tune.py [--build DIR] [--jobs N]
"""

import argparse
import multiprocessing
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import corpus  # noqa: E402
import figures  # noqa: E402
import pipeline  # noqa: E402
import recognise  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Candidate values per setting, pocketsphinx's default first.
SPACE = {
    "-lw": [6.5, 1.0, 2.0, 3.0, 4.0, 9.0],
    "-wip": [0.65, 0.05, 0.2, 1.0],
    "-pip": [1.0, 0.5],
    "-silprob": [0.005, 0.05, 0.1],
    "-fillprob": [1e-8, 1e-4],
    "-remove_silence": [True, False],
    "-remove_noise": [True, False],
    "-bestpath": [True, False],
    "-fsgusefiller": [True, False],
    "-topn": [4, 8, 16],
}

_data = {}


def _init(grammars, items):
    _data["grammars"] = grammars
    _data["items"] = items


def _errors(args):
    settings, part, parts = args
    rec = recognise.Recogniser(_data["grammars"], settings)
    out = []
    for i, (task, grammar, ref, samples) in enumerate(_data["items"]):
        if i % parts == part:
            out.append((task,) + figures.score(task, ref, rec.words(grammar, samples)))
    return out


def evaluate(pool, jobs, settings):
    totals = {t: [0, 0] for t in corpus.TASKS}
    for part in pool.map(_errors, [(settings, p, jobs) for p in range(jobs)]):
        for task, e, n in part:
            totals[task][0] += e
            totals[task][1] += n
    rates = {t: e / n for t, (e, n) in totals.items()}
    return sum(rates.values()) / len(rates), rates


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args(argv)
    programs = pipeline.find_programs(args.build, ("yv_prepare", "yv_pitch"))
    utts = corpus.utterances("tuning")
    with tempfile.TemporaryDirectory(prefix="intelligibility-tune-") as work:
        items = []
        for u in utts:
            pipeline.speak_and_track(programs, u, work, [])
            p = pipeline.Paths(work, u.name)
            grammar = "sentences-tuning" if u.task == "sentences" else u.task
            samples = recognise.dithered(recognise.read_16k(p.wav), u.name + "/original")
            items.append((u.task, grammar, u.text.split(), samples))
    grammars = {"digits": recognise.digit_grammar(), "positions": recognise.position_grammar(),
                "sentences-tuning": recognise.sentence_grammar(corpus.SENTENCES["tuning"])}
    best = {k: v[0] for k, v in SPACE.items()}
    with multiprocessing.Pool(args.jobs, _init, (grammars, items)) as pool:
        score, rates = evaluate(pool, args.jobs, best)
        print("defaults: %.4f %s" % (score, rates), flush=True)
        for sweep in range(2):
            changed = False
            for key, values in SPACE.items():
                for v in values:
                    if v == best[key]:
                        continue
                    trial = dict(best, **{key: v})
                    s, r = evaluate(pool, args.jobs, trial)
                    print("  %s %s: %.4f %s" % (key, v, s, r), flush=True)
                    if s < score - 1e-9:
                        best, score, rates, changed = trial, s, r, True
                print("sweep %d, %s -> %s: %.4f" % (sweep, key, best[key], score), flush=True)
            if not changed:
                break
    print("best: %.4f %s" % (score, rates))
    print("SETTINGS = %r" % best)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
