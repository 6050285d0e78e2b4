#!/usr/bin/python3
"""Intelligibility benchmark: can a speech recogniser understand the chip?

espeak-ng speaks digit strings, position phrases and sentences in several
voices; each utterance goes the whole way (prepare, pitch, korvel, preview);
pocketsphinx, restricted to one small grammar per task, recognises the
original, the chip preview and baselines; the error rates are printed per
voice and task, with figures on what the preview does with unvoiced sounds
and the upper band. A summary goes to JSON and TSV files for comparisons.

Exit status: 0 done, 1 a step failed (its message is shown), 64 bad usage,
130/143/129 stopped by SIGINT/SIGTERM/SIGHUP.
"""

import argparse
import concurrent.futures
import json
import multiprocessing
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import corpus  # noqa: E402
import figures  # noqa: E402
import pipeline  # noqa: E402
import recognise  # noqa: E402
import stoi  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RENDERINGS = ("original", "preview", "vgm", "lowpass", "sine", "splice")
HEADINGS = {
    "original": "Original",
    "preview": "Chip preview",
    "vgm": "VGM as heard",
    "lowpass": "Low-passed 1 kHz",
    "sine": "Sine at pitch",
    "splice": "Preview+unvoiced",
}
TASK_HEADINGS = {
    "digits": "Digit strings (%d, %d words), word error rate",
    "positions": "front/rear/side + left/center/right (%d, %d words), word error rate",
    "sentences": "Which of 12 sentences (%d), sentence error rate",
    "letters": "People: which letter (%d, %d words), error rate",
    "syllables": "People: which syllable (%d, %d words), error rate",
}


def parse_args(argv):
    ap = argparse.ArgumentParser(
        prog="intelligibility.py",
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0 done, 1 a step failed, 64 bad usage, 130/143/129 stopped.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="build folder holding the programs (default: build/ at the top of the tree)")
    ap.add_argument("--table", help="tone table to convert with (default: the default tone "
                    "recording's table, made and cached in BUILD/bench/intelligibility)")
    ap.add_argument("--recording", help="the tone recording the table was built from (the preview "
                    "plays at the input's loudness with it); given without --table, the table is "
                    "built from it in the work folder")
    ap.add_argument("--set", choices=("tuning", "judging", "all"), default="all",
                    help="which part of the corpus (default: all)")
    ap.add_argument("--voices", help="comma-separated espeak-ng voices instead of each set's own")
    ap.add_argument("--renderings", default=",".join(RENDERINGS),
                    help="comma-separated, from %s (default: all)" % ",".join(RENDERINGS))
    ap.add_argument("--limit", type=int, help="at most this many utterances per task and voice")
    ap.add_argument("--jobs", type=int, default=2, help="utterances processed in parallel (default: 2)")
    ap.add_argument("--keep", metavar="DIR", help="keep every file of the run in DIR "
                    "(default: a temporary folder, removed at the end)")
    ap.add_argument("--preview-args", default="", help="extra options for yv_preview, e.g. "
                    "'--at-frame-starts'")
    ap.add_argument("--pitch-args", default="", help="extra options for yv_pitch")
    ap.add_argument("--label", default="", help="a name for this variant, stored in the summary")
    ap.add_argument("--summary", help="summary JSON to write (a .tsv is written beside it; "
                    "default: BUILD/bench/intelligibility/summary.json)")
    ap.add_argument("--markdown", action="store_true", help="print the tables as Markdown")
    ap.add_argument("--check", action="store_true", help="fail (exit 1) unless every measure gave "
                    "a figure for every voice (for the tests)")
    try:
        args = ap.parse_args(argv)
    except SystemExit as e:
        sys.exit(0 if e.code == 0 else 64)
    bad = [r for r in args.renderings.split(",") if r not in RENDERINGS]
    if bad or not args.renderings:
        ap.print_usage(sys.stderr)
        print("intelligibility.py: unknown rendering %s" % ", ".join(bad), file=sys.stderr)
        sys.exit(64)
    if args.jobs < 1 or (args.limit is not None and args.limit < 1):
        ap.print_usage(sys.stderr)
        print("intelligibility.py: --jobs and --limit must be at least 1", file=sys.stderr)
        sys.exit(64)
    args.renderings = [r for r in RENDERINGS if r in args.renderings.split(",")]
    args.sets = list(corpus.SETS) if args.set == "all" else [args.set]
    args.voices = [v for v in args.voices.split(",") if v] if args.voices else None
    return args


def log(msg):
    print("intelligibility: " + msg, file=sys.stderr, flush=True)


# --- work done in the worker processes -------------------------------------

_worker = {}


def _init_worker(config):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _worker.update(config)


def _recogniser():
    if "recogniser" not in _worker:
        _worker["recogniser"] = recognise.Recogniser(_worker["grammars"])
    return _worker["recogniser"]


def _grammar_name(u):
    return "sentences-" + u.set if u.task == "sentences" else u.task


def _stoi(clean, path):
    return stoi.stoi(clean, pipeline.read_rate(path, stoi.RATE))


def _speak(u):
    try:
        pipeline.speak_and_track(_worker["programs"], u, _worker["work"], _worker["pitch_args"],
                                 _worker["cache"])
        return None
    except (pipeline.StepFailed, OSError) as e:
        return "%s: %s" % (u.name, e)


def _measure(u):
    """Renderings, figures and recognition of one utterance."""
    w = _worker
    p = pipeline.Paths(w["work"], u.name)
    try:
        pipeline.render(w["programs"], u, w["work"], w["recording"], w["preview_args"],
                        w["renderings"])
        x, _ = pipeline.read_wav(p.wav)
        y, _ = pipeline.read_wav(p.preview)
        pitch, rapt = pipeline.read_pitch(p.pitch), np.load(p.rapt)
        frames = figures.frame_figures(x, y, pitch, rapt)
        floor_vgm = None
        if "vgm" in w["renderings"]:
            v, _ = pipeline.read_wav(p.vgm_wav)
            floor_vgm = figures.frame_figures(x, v, pitch, rapt)
        lsd = figures.read_quality_csv(p.quality)
        clean = pipeline.read_rate(p.wav, stoi.RATE)
        stois = {r: _stoi(clean, p.rendering(r)) for r in w["renderings"] if r != "original"}
        hyps = {}
        for r in w["renderings"]:
            if u.task not in corpus.RECOGNISED:
                continue
            samples = recognise.dithered(recognise.read_16k(p.rendering(r)), u.name + "/" + r)
            hyps[r] = [recognise.SPELLINGS.get(h, h)
                       for h in _recogniser().words(_grammar_name(u), samples)]
    except (pipeline.StepFailed, OSError, ValueError, KeyError, RuntimeError,
            subprocess.SubprocessError) as e:
        return {"name": u.name, "error": str(e)}
    return {"name": u.name, "hyps": hyps, "frames": frames, "floor_vgm": floor_vgm, "lsd": lsd,
            "stoi": stois}


# --- the run ---------------------------------------------------------------

def prepare_table(args, programs, work):
    if args.table:
        if not os.path.isfile(args.table):
            raise pipeline.StepFailed("no tone table at %s" % args.table)
        if not args.recording:
            log("no --recording given: the preview plays at its own level, not the input's")
        return args.recording, os.path.abspath(args.table)
    if args.recording:
        table = os.path.join(work, "fm_table2.dat")
        pipeline.make_table(programs, args.recording, table, log)
        return os.path.abspath(args.recording), table
    return pipeline.default_table(programs, os.path.join(args.build, "bench", "intelligibility"), log)


def in_workers(workers, fn, items, what):
    """fn over items, in order, in the worker processes. A worker that dies
    (killed, or a crash inside the recogniser) fails the step with a message;
    a plain process pool would wait for its result forever."""
    try:
        return list(workers.map(fn, items))
    except concurrent.futures.BrokenExecutor as e:
        raise pipeline.StepFailed("%s: a worker process died (%s)" % (what, e))


def run_pool(workers, fn, items, what):
    errors = [e for e in in_workers(workers, fn, items, what) if e]
    if errors:
        raise pipeline.StepFailed("%s:\n%s" % (what, "\n".join(errors)))


def utts_of(args):
    return [u for s in args.sets for u in corpus.utterances(s, args.voices, args.limit)]


def run(args):
    start = time.monotonic()
    programs = pipeline.find_programs(args.build)
    for name in pipeline.PROGRAMS:
        log("%-20s %s" % (name, programs[name]))
    engines = {corpus.engine(u.voice) for u in utts_of(args)}
    for tool in ["sox", "sptk"] + [{"espeak-ng": "espeak-ng", "flite": "flite",
                                    "festival": "text2wave"}[e] for e in engines if e != "klettres"]:
        if shutil.which(tool) is None:
            raise pipeline.StepFailed("%s is not installed (scripts/install-deps.sh installs it)" % tool)
    utts = utts_of(args)
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="intelligibility-")
    os.makedirs(work, exist_ok=True)
    try:
        recording, table = prepare_table(args, programs, work)
        grammars = {"digits": recognise.digit_grammar(), "positions": recognise.position_grammar(),
                    "letters": recognise.letter_grammar(corpus.letters()),
                    "syllables": recognise.word_grammar(corpus.syllables())}
        for s in corpus.SETS:
            grammars["sentences-" + s] = recognise.sentence_grammar(corpus.SENTENCES[s])
        config = {"programs": programs, "work": work, "table": table, "recording": recording,
                  "cache": os.path.join(args.build, "bench", "intelligibility", "corpus"),
                  "grammars": grammars, "renderings": args.renderings,
                  "preview_args": shlex.split(args.preview_args),
                  "pitch_args": shlex.split(args.pitch_args)}
        log("%d utterances, %d at a time, in %s" % (len(utts), args.jobs, work))
        # Workers start from a fresh server process, not as forks of this
        # one, which by now may hold other threads (numpy's among them).
        workers = concurrent.futures.ProcessPoolExecutor(
            args.jobs, mp_context=multiprocessing.get_context("forkserver"),
            initializer=_init_worker, initargs=(config,))
        try:
            run_pool(workers, _speak, utts, "speaking and pitch tracking")
            # One korvel run for all: it reads the table once, and holds it
            # locked while it does, so two runs could not share it anyway.
            log("korvel ...")
            pipeline.convert(programs, table, [pipeline.Paths(work, u.name).wav for u in utts])
            log("previews, renderings, recognition ...")
            results = in_workers(workers, _measure, utts, "previews, renderings, recognition")
        finally:
            # On a stop, what has not started is dropped; what has (one
            # utterance per worker) ends before the work folder goes.
            workers.shutdown(wait=True, cancel_futures=True)
        failed = [r for r in results if "error" in r]
        if failed:
            raise pipeline.StepFailed("\n".join("%s: %s" % (r["name"], r["error"]) for r in failed))
        summary = summarise(args, utts, results, table, recording)
        summary["seconds"] = round(time.monotonic() - start, 1)
        return summary
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


GROUPS = ("people", "synthesizers", "all")


def in_group(u, v):
    return v == "all" or u.voice == v or corpus.kind(u.voice) == v


def summarise(args, utts, results, table, recording):
    by_name = {r["name"]: r for r in results}
    voices_of = {s: [] for s in args.sets}
    for u in utts:
        if u.voice not in voices_of[u.set]:
            voices_of[u.set].append(u.voice)
    sets = {}
    for s in args.sets:
        su = [u for u in utts if u.set == s]
        tasks = {}
        for t in corpus.RECOGNISED:
            tu = [u for u in su if u.task == t]
            if not tu:
                continue
            entry = {"utterances": len(tu), "units": sum(figures.score(t, u.text.split(), [])[1] for u in tu),
                     "rates": {}}
            for r in args.renderings:
                per = {}
                for v in [v for v in voices_of[s] if any(u.voice == v for u in tu)] + ["all"]:
                    vu = [u for u in tu if in_group(u, v)]
                    errs = units = 0
                    for u in vu:
                        e, n = figures.score(t, u.text.split(), by_name[u.name]["hyps"][r])
                        errs += e
                        units += n
                    per[v] = {"errors": errs, "units": units,
                              "rate": round(errs / units, 4) if units else None}
                entry["rates"][r] = per
            tasks[t] = entry
        fig, stois = {}, {}
        for v in voices_of[s] + list(GROUPS):
            vu = [by_name[u.name] for u in su if in_group(u, v)]
            if not vu:
                continue
            fig[v] = figures.pool_frame_figures([r["frames"] for r in vu])
            fig[v].update(figures.pool_lsd([r["lsd"] for r in vu]))
            if vu[0]["floor_vgm"] is not None:
                f = figures.pool_frame_figures([r["floor_vgm"] for r in vu])
                fig[v].update({"vgm_" + k: f[k] for k in
                               ("floor_digital_silence", "floor_below_90db", "floor_level_db")})
            stois[v] = {}
            for r in args.renderings:
                if r == "original":
                    continue
                vals = [x["stoi"][r] for x in vu if x["stoi"][r] is not None]
                stois[v][r] = {"mean": round(float(np.mean(vals)), 4) if vals else None,
                               "items": len(vals)}
        sets[s] = {"voices": voices_of[s], "tasks": tasks, "figures": fig, "stoi": stois}
    return {
        "label": args.label,
        "command": shlex.join([os.path.relpath(sys.argv[0], os.getcwd())] + sys.argv[1:]),
        "table": table, "recording": recording,
        "preview_args": args.preview_args, "pitch_args": args.pitch_args,
        "renderings": args.renderings,
        "recogniser": dict(recognise.FULL_SEARCH, **recognise.SETTINGS),
        "sets": sets,
        "utterances": [{"name": u.name, "set": u.set, "task": u.task, "voice": u.voice,
                        "text": u.text, "stoi": by_name[u.name]["stoi"],
                        "heard": {r: " ".join(h) for r, h in by_name[u.name]["hyps"].items()}}
                       for u in utts],
    }


def pct(x, digits=0):
    return "-" if x is None else "%.*f %%" % (digits, 100 * x)


def db(x):
    return "-" if x is None else "%+.1f dB" % x


def _table(rows, heads, markdown, out):
    if markdown:
        print("\n| | %s |\n|---|%s" % (" | ".join(heads), "---|" * len(heads)), file=out)
        for label, cells in rows:
            print("| %s | %s |" % (label, " | ".join(cells or [""] * len(heads))), file=out)
    else:
        width = max(len(label) for label, _ in rows)
        print("%-*s  %s" % (width, "", "  ".join("%16s" % h for h in heads)), file=out)
        for label, cells in rows:
            print(label if cells is None else
                  "%-*s  %s" % (width, label, "  ".join("%16s" % c for c in cells)), file=out)


def _label(v, markdown):
    name = "all voices" if v == "all" else v
    return name if markdown else "  " + name


def figure_lines(f):
    lines = [
        "voicing (audible frames): ours voiced %s, RAPT voiced %s, agreement %s"
        % (pct(f["voiced_share_ours"]), pct(f["voiced_share_reference"]), pct(f["voicing_agreement"])),
        "fricative frames (unvoiced by RAPT, audible, half the energy or more in 3-8 kHz): %d; "
        "the preview's 3-8 kHz level vs the input's: mean %s, within 20 dB in %s"
        % (f["fricative_frames"], db(f["fricative_band_db"]), pct(f["fricative_within_20db"])),
        "stop bursts (unvoiced, audible, 10 dB over the frame before): %d; the preview's 1-8 kHz "
        "level vs the input's: mean %s" % (f["burst_frames"], db(f["burst_band_db"])),
        "audible unvoiced frames digitally silent in the preview: %s of %d"
        % (pct(f["unvoiced_silent_share"]), f["unvoiced_frames"]),
        "between words (input 60 dB under its loudest, 5 frames): %d frames; the preview digitally "
        "silent in %s, at most -90 dBFS in %s, mean level %s"
        % (f["floor_frames"], pct(f["floor_digital_silence"]), pct(f["floor_below_90db"]),
           db(f["floor_level_db"])),
        "voiced frames: the preview's 3-8 kHz level vs the input's: mean %s (%d frames)"
        % (db(f["voiced_band_db"]), f["voiced_frames"]),
    ]
    if "vgm_floor_digital_silence" in f:
        lines.append("between words, the VGM as heard: digitally silent in %s, at most -90 dBFS "
                     "in %s, mean level %s" % (pct(f["vgm_floor_digital_silence"]),
                                               pct(f["vgm_floor_below_90db"]),
                                               db(f["vgm_floor_level_db"])))
    if f.get("boundaries"):
        lines.append("clicks at voiced frame boundaries (high-passed energy of the first period "
                     "over its surroundings): mean %s, over 6 dB at %s of %d boundaries; zipper "
                     "(level step from one pitch period to the next, RMS): %.2f dB"
                     % (db(f["click_excess_db"]), pct(f["clicks_over_6db"], 1), f["boundaries"],
                        f["zipper_rms_db"]))
    if f["lsd_preview_db"] is not None:
        lines.append("mean log-spectral distance on active frames: preview %.1f dB, one chip tone "
                     "throughout %.1f dB (the preview %.1f dB better; %d frames)"
                     % (f["lsd_preview_db"], f["lsd_one_chip_tone_db"],
                        f["lsd_one_chip_tone_db"] - f["lsd_preview_db"], f["active_frames"]))
    return lines


def print_tables(summary, markdown, out=sys.stdout):
    rend = summary["renderings"]
    for s, data in summary["sets"].items():
        print("\n%s set: voices %s" % (s.capitalize(), ", ".join(data["voices"])), file=out)
        rows = []
        for t, entry in data["tasks"].items():
            n = entry["utterances"]
            heading = TASK_HEADINGS[t] % ((n, entry["units"]) if t != "sentences" else (n,))
            rows.append(("**%s**" % heading if markdown else heading, None))
            for v in entry["rates"][rend[0]]:
                rows.append((_label(v, markdown), [pct(entry["rates"][r][v]["rate"]) for r in rend]))
        if rows:
            _table(rows, [HEADINGS[r] for r in rend], markdown, out)
        srend = [r for r in rend if r != "original"]
        if srend:
            print("\nSTOI against the input (mean over items; items scored)", file=out)
            rows = [(_label(v, markdown),
                     ["-" if st[r]["mean"] is None else "%.3f (%d)" % (st[r]["mean"], st[r]["items"])
                      for r in srend]) for v, st in data["stoi"].items()]
            _table(rows, [HEADINGS[r] for r in srend], markdown, out)
        for g in GROUPS:
            if g not in data["figures"]:
                continue
            print("\n%s:" % ("All voices" if g == "all" else g.capitalize()), file=out)
            for line in figure_lines(data["figures"][g]):
                print(("- " if markdown else "  ") + line, file=out)


def check_summary(summary):
    """What a run of the whole way must give, whatever the chip voice does:
    a STOI figure for every rendering of every voice, recognition for every
    recognised task, and frame figures that count frames. A list of faults."""
    faults = []
    for s, data in summary["sets"].items():
        for v in data["voices"]:
            for r, st in data["stoi"][v].items():
                if st["mean"] is None or not -1.0 <= st["mean"] <= 1.0:
                    faults.append("%s %s: no STOI for %s" % (s, v, r))
        for t, entry in data["tasks"].items():
            for r, per in entry["rates"].items():
                if per["all"]["units"] == 0:
                    faults.append("%s %s: nothing scored for %s" % (s, t, r))
        for g, f in data["figures"].items():
            if not f["voiced_frames"] or f["voicing_agreement"] is None:
                faults.append("%s %s: no voiced frames measured" % (s, g))
    for u in summary["utterances"]:
        if "lowpass" in u["stoi"] and u["stoi"]["lowpass"] is not None and u["stoi"]["lowpass"] >= 0.999:
            faults.append("%s: the 1 kHz low-pass scores STOI %.3f (no brick wall?)"
                          % (u["name"], u["stoi"]["lowpass"]))
    return faults


def write_summary(summary, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tsv = os.path.splitext(path)[0] + ".tsv"
    lines = ["set\ttask\trendering\tvoice\terrors\tunits\trate"]
    for s, data in summary["sets"].items():
        for t, entry in data["tasks"].items():
            for r, per in entry["rates"].items():
                for v, c in per.items():
                    lines.append("%s\t%s\t%s\t%s\t%d\t%d\t%s" % (s, t, r, v, c["errors"], c["units"], c["rate"]))
        for v, f in data["figures"].items():
            for k, val in f.items():
                lines.append("%s\tfigures\t%s\t%s\t\t\t%s" % (s, k, v, val))
        for v, st in data["stoi"].items():
            for r, val in st.items():
                lines.append("%s\tstoi\t%s\t%s\t\t%d\t%s" % (s, r, v, val["items"], val["mean"]))
    for p, text in ((path, json.dumps(summary, indent=1) + "\n"), (tsv, "\n".join(lines) + "\n")):
        tmp = p + ".part"
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, p)
    return tsv


def main(argv):
    args = parse_args(argv)
    # --jobs utterances run side by side: each program then uses one thread
    # (many processes of many threads each could exhaust the machine's
    # threads or memory).
    os.environ.setdefault("YV_THREADS", "1")
    for sig, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        signal.signal(sig, lambda *_, code=code: sys.exit(code))
    try:
        summary = run(args)
    except (pipeline.StepFailed, OSError) as e:
        log(str(e))
        return 1
    except KeyboardInterrupt:
        log("stopped")
        return 130
    path = args.summary or os.path.join(args.build, "bench", "intelligibility", "summary.json")
    print_tables(summary, args.markdown)
    try:
        tsv = write_summary(summary, path)
    except OSError as e:
        log("cannot write the summary: %s" % e)
        return 1
    print("\nsummary: %s, %s (%.0f s)" % (path, tsv, summary["seconds"]))
    if args.check:
        faults = check_summary(summary)
        for f in faults:
            log("check failed: " + f)
        if faults:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
