#!/usr/bin/python3
"""Tone sets measured on speech: the converter's mean best-match distance.

Speaks the intelligibility benchmark's corpus (its tuning set to choose a
tone set, its judging set to report on), prepares each utterance and tracks
its pitch with the project's own programs, then runs toneset_eval on both
sets for every tone set asked for. The corpus is cached in the build folder.

Exit status: 0 done, 1 a step failed (its message is shown), 64 bad usage,
130 stopped by SIGINT.
"""

import argparse
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "intelligibility"))

import corpus  # noqa: E402
import pipeline  # noqa: E402


def main(argv):
    ap = argparse.ArgumentParser(prog="toneset.py", description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="build folder holding the programs (default: build/ at the top of the tree)")
    ap.add_argument("--sets", default="", help="comma-separated tone sets (default: all; "
                    "toneset_eval --list names them)")
    ap.add_argument("--usage", action="store_true", help="print the winning tones' fields")
    ap.add_argument("--jobs", type=int, default=2, help="utterances spoken in parallel (default: 2)")
    try:
        args = ap.parse_args(argv)
    except SystemExit as e:
        return 0 if e.code == 0 else 64
    try:
        programs = pipeline.find_programs(args.build, ("yv_prepare", "yv_pitch", "toneset_eval"))
        work = os.path.join(args.build, "bench", "toneset", "corpus")
        groups = []
        for set_name in corpus.SETS:
            folder = os.path.join(work, set_name)
            os.makedirs(folder, exist_ok=True)
            todo = [u for u in corpus.utterances(set_name)
                    if not os.path.exists(pipeline.Paths(folder, u.name).pitch)]
            if todo:
                print("toneset: speaking %d utterances of the %s set ..." % (len(todo), set_name),
                      file=sys.stderr, flush=True)
            with ThreadPoolExecutor(max(1, args.jobs)) as pool:
                for f in [pool.submit(pipeline.speak_and_track, programs, u, folder, [])
                          for u in todo]:
                    f.result()
            groups.append("%s=%s" % (set_name, folder))
        cmd = [programs["toneset_eval"]] + groups
        if args.sets:
            cmd += ["--sets", args.sets]
        if args.usage:
            cmd.append("--usage")
        return subprocess.call(cmd)
    except pipeline.StepFailed as e:
        print("toneset: %s" % e, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
