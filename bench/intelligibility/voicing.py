#!/usr/bin/python3
"""Voicing against SPTK's RAPT, fast: only yv_prepare and yv_pitch run.

For tuning the pitch track's voicing decision without the whole benchmark:
each utterance of the set is prepared (cached as the benchmark caches it),
tracked by yv_pitch with each variant's options and by RAPT, and the
audible frames (as the benchmark's frame figures count them) are compared:
our voiced share, RAPT's, their agreement, and the misses each way, per
voice group and in all.

    bench/intelligibility/voicing.py --set tuning --variant "" \
        --variant "--min-confidence 0.5"

Exit status: 0 done, 1 a step failed, 64 bad usage.
"""

import argparse
import concurrent.futures
import os
import shlex
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import corpus  # noqa: E402
import figures  # noqa: E402
import pipeline  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def group(voice):
    if corpus.engine(voice) == "klettres":
        return "person (English)" if corpus.english_person(voice) else "people (other)"
    return {"espeak-ng": "espeak-ng"}.get(corpus.engine(voice), voice)


def one(programs, u, work, cache, variants):
    p = pipeline.Paths(work, u.name)
    pipeline.speak_and_track(programs, u, work, ["--no-noise"], cache)
    rapt = np.load(p.rapt)
    audible = figures.audible_frames(pipeline.read_wav(p.wav)[0])
    n = len(audible)
    ref = figures._per_frame(rapt, n)[audible]
    out = []
    for i, v in enumerate(variants):
        dat = os.path.join(work, "%s.v%d.dat" % (u.name, i))
        pipeline.run([programs["yv_pitch"], p.wav, "-o", dat, "--no-noise", "--threads", "1"]
                     + shlex.split(v), "yv_pitch")
        ours = figures._per_frame(pipeline.read_pitch(dat), n)[audible]
        out.append((int(ours.sum()), int(ref.sum()), int((ours == ref).sum()),
                    int((ours & ~ref).sum()), int((~ours & ref).sum()), int(len(ref))))
    return u, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--set", choices=corpus.SETS, default="tuning")
    ap.add_argument("--voices", help="comma-separated voices instead of the set's own")
    ap.add_argument("--variant", action="append", default=None,
                    help="yv_pitch options of one variant (repeatable; default: one, no options)")
    ap.add_argument("--jobs", type=int, default=2)
    a = ap.parse_args()
    variants = a.variant if a.variant else [""]
    programs = pipeline.find_programs(a.build, ("yv_prepare", "yv_pitch"))
    cache = os.path.join(a.build, "bench", "intelligibility", "corpus")
    voices = a.voices.split(",") if a.voices else None
    us = corpus.utterances(a.set, voices)
    os.environ["YV_THREADS"] = "1"
    sums = {}
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for u, out in pool.map(lambda u: one(programs, u, work, cache, variants), us):
            for g in (group(u.voice), "all"):
                for i, row in enumerate(out):
                    acc = sums.setdefault((g, i), np.zeros(6, dtype=np.int64))
                    acc += row
    print("%-20s %-4s %7s %7s %7s %8s %8s %7s" % ("group", "var", "ours%", "rapt%", "agree%",
                                                  "extra%", "missed%", "frames"))
    for (g, i), s in sorted(sums.items()):
        ours, ref, agree, extra, missed, frames = s
        f = max(frames, 1)
        print("%-20s %-4d %7.1f %7.1f %7.1f %8.1f %8.1f %7d" % (
            g, i, 100 * ours / f, 100 * ref / f, 100 * agree / f, 100 * extra / f,
            100 * missed / f, frames))
    for i, v in enumerate(variants):
        print("variant %d: %s" % (i, v or "(defaults)"))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except pipeline.StepFailed as e:
        print("voicing.py: %s" % e, file=sys.stderr)
        sys.exit(1)
