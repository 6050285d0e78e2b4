#!/usr/bin/python3
"""The whole way on minutes of speech: times each step and prints its peak
memory, held to 2 cores, 8 cores and all the process may use (taskset), and
then `yv speak` itself, whose steps overlap where they can.

espeak-ng speaks a few sentences, repeated to the length asked (3 minutes
unless told), into the build folder; the tone table is built there once from
make_tone_recording's recording. Then, for each core count, the steps run one
after another with the options `yv speak` gives them (prepare, pitch, korvel,
preview, VGM, quality, picture), each timed by its wall clock and measured by
its own peak resident memory (wait4's ru_maxrss of that child); the last row
is `yv speak` on the same sound and table, the steps side by side where one
does not need another's file (its peak is the largest of its children's). The files of
every run must be byte for byte those of the first: a step whose output
depends on the number of cores is reported and the benchmark fails.

Usage: bench/wholeway/wholeway.py [--build DIR] [--seconds S] [--cores 2,8,all]
       [--runs N]   (the fastest of N runs per step is shown)
       [--against OTHER_BUILD]

--against times another build's steps and `yv speak` (an older commit's,
say) on the same sound and table in the same run, each run of one right
after this build's, prints their wall and CPU times and this build's share
of them, and says which of its `yv speak` files differ from this build's.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

TEXT = (
    "The quick brown fox jumps over the lazy dog, and then it runs back home across the field. "
    "Every morning the old man walks to the harbour to watch the boats come in with the night's catch. "
    "Would you like a cup of tea, or perhaps some coffee, before we start the long journey north? "
    "She sells sea shells by the sea shore, but nobody seems to buy them any more. "
    "Seven hundred and forty two people gathered in the square to hear the music play.")


def run_quiet(cmd, cpus=None):
    """Runs cmd (under taskset when cpus is given); returns (wall s, peak MB,
    CPU s: user and system time of it and its children)."""
    if cpus is not None:
        cmd = ["taskset", "-c", ",".join(str(c) for c in cpus)] + cmd
    start = time.monotonic()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"wholeway: {' '.join(cmd)} failed ({code}):\n{err}")
    return wall, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def make_speech(path, seconds):
    """espeak-ng's sentences, repeated and cut to `seconds`, as a WAV."""
    raw = path + ".espeak.wav"
    subprocess.run(["espeak-ng", "-v", "en", "-w", raw, TEXT], check=True)
    with wave.open(raw, "rb") as w:
        params = w.getparams()
        frames = w.readframes(w.getnframes())
    os.remove(raw)
    want = int(seconds * params.framerate) * params.sampwidth * params.nchannels
    data = (frames * (want // len(frames) + 1))[:want]
    with wave.open(path + ".tmp", "wb") as w:
        w.setparams(params)
        w.writeframes(data)
    os.replace(path + ".tmp", path)


def steps(build, work, table, recording, picture=os.path.join(ROOT, "scripts", "plot_conversion.py")):
    """The whole way, as (name, command, outputs)."""
    b = os.path.join(work, "speech")
    app = lambda name: os.path.join(build, "apps", name, name)
    return [
        ("prepare", [app("yv_prepare"), os.path.join(work, "..", "speech_input.wav"), "-o", b + ".wav"],
         [b + ".wav"]),
        ("pitch", [app("yv_pitch"), b + ".wav", "-o", b + ".dat"], [b + ".dat", b + ".noise"]),
        ("korvel", [app("korvel"), b + ".wav", "--table", table], [b + ".bin"]),
        ("preview", [app("yv_preview"), b + ".bin", "-o", b + "_preview_matched.wav",
                     "--recording", recording, "--chip-output", b + "_preview.wav"],
         [b + "_preview.wav", b + "_preview_matched.wav"]),
        ("vgm", [app("yv_vgm"), b + ".bin", "-o", b + ".vgm", "--title", "speech",
                 "--notes", "YM2413 voice conversion by korvel"], [b + ".vgm"]),
        ("quality", [app("yv_quality"), b + ".wav", b + "_preview_matched.wav", "--pitch", b + ".dat",
                     "--csv", b + "_quality.csv", "--result", b + ".bin", "--recording", recording],
         [b + "_quality.csv"]),
        ("picture", ["/usr/bin/python3", picture,
                     b + ".wav", b + "_preview_matched.wav", b + ".bin", "--pitch", b + ".dat",
                     "--quality", b + "_quality.csv", "-o", b + ".png", "--title", "speech"], [b + ".png"]),
    ]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--seconds", type=float, default=180.0)
    p.add_argument("--cores", default="2,8,all",
                   help="core counts to hold the steps to, 'all' for every CPU the process may use")
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--against", help="another build folder whose yv speak is timed beside this one's")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    against = os.path.abspath(a.against) if a.against else None
    cache = os.path.join(build, "bench", "wholeway")
    os.makedirs(cache, exist_ok=True)

    allowed = sorted(os.sched_getaffinity(0))
    counts = []
    for c in a.cores.split(","):
        n = len(allowed) if c == "all" else int(c)
        if n <= len(allowed) and n not in counts:
            counts.append(n)

    speech = os.path.join(cache, "speech_input.wav")
    tag = f"{a.seconds:g}"
    stamp = os.path.join(cache, "speech_input.seconds")
    fresh = os.path.exists(speech) and os.path.exists(stamp) and open(stamp).read() == tag
    if not fresh:
        print(f"setup: espeak-ng, {a.seconds:g} s of speech -> {speech}", file=sys.stderr)
        make_speech(speech, a.seconds)
        with open(stamp, "w") as f:
            f.write(tag)
    recording = os.path.join(cache, "ym2413_tone.wav")
    table = os.path.join(cache, "fm_table2.dat")
    if not os.path.exists(table):
        print("setup: tone recording and table", file=sys.stderr)
        run_quiet([os.path.join(build, "apps", "make_tone_recording", "make_tone_recording"), "-q",
                   recording])
        run_quiet([os.path.join(build, "apps", "bastrel", "bastrel"), "--output", table, recording])

    results = {}  # core count -> [(name, wall, peak MB)]
    comparisons = {}  # core count -> (this build's yv speak, the other's, files that differ)
    step_comparisons = []  # (core count, step, this build's, the other's)
    first = None
    for n in counts:
        work = os.path.join(cache, f"cores{n}")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        cpus = allowed[:n]
        rows = []
        sums = {}
        # The other build's steps go the whole way in a folder of their own
        # (the picture with the script configured beside its yv).
        other_steps = []
        if against:
            other_work = os.path.join(cache, f"cores{n}-against")
            shutil.rmtree(other_work, ignore_errors=True)
            os.makedirs(other_work)
            other_steps = steps(against, other_work, table, recording,
                                os.path.join(against, "apps", "yv", "plot_conversion.py"))
        for i, (name, cmd, outputs) in enumerate(steps(build, work, table, recording)):
            best = other = None
            for _ in range(a.runs):
                wall, peak, cpu = run_quiet(cmd, cpus)
                if best is None or wall < best[0]:
                    best = (wall, peak, cpu)
                if other_steps:
                    wall, peak, cpu = run_quiet(other_steps[i][1], cpus)
                    if other is None or wall < other[0]:
                        other = (wall, peak, cpu)
            rows.append((name,) + best)
            if other:
                step_comparisons.append((n, name, best, other))
            for o in outputs:
                sums[os.path.basename(o)] = digest(o)
        # The whole command, its steps overlapped.
        yv_out = os.path.join(work, "yv")
        os.makedirs(yv_out)
        speak = lambda b, out: [os.path.join(b, "apps", "yv", "yv"), "speak", "--table", table,
                                "--recording", recording, "--name", "speech", "-o", out,
                                os.path.join(cache, "speech_input.wav")]
        best = other = None
        other_out = os.path.join(work, "against")
        for _ in range(a.runs):
            wall, peak, cpu = run_quiet(speak(build, yv_out), cpus)
            if best is None or wall < best[0]:
                best = (wall, peak, cpu)
            if against:
                os.makedirs(other_out, exist_ok=True)
                wall, peak, cpu = run_quiet(speak(against, other_out), cpus)
                if other is None or wall < other[0]:
                    other = (wall, peak, cpu)
        if against:
            comparisons[n] = (best, other,
                              [o for o in sorted(os.listdir(yv_out))
                               if digest(os.path.join(yv_out, o)) != digest(os.path.join(other_out, o))])
        # yv speak runs some steps otherwise (the unvoiced track beside
        # korvel, the picture beside the figures): the same files.
        for o in sums:
            if digest(os.path.join(yv_out, o)) != sums[o]:
                sys.exit(f"wholeway: yv speak's {o} differs from the steps'")
        rows.append(("**yv speak** (steps overlapped)",) + best)
        results[n] = rows
        if first is None:
            first = (n, sums)
        else:
            differ = [k for k in sums if sums[k] != first[1].get(k)]
            if differ:
                sys.exit(f"wholeway: on {n} cores {', '.join(differ)} differ from {first[0]} cores")

    print(f"The whole way on {a.seconds:g} s of speech; the process may use {len(allowed)} CPUs "
          f"(the machine has {os.cpu_count()}).")
    print("| step | " + " | ".join(f"{n} cores: wall s | CPU s | peak MB" for n in counts) + " |")
    print("|---|" + "---:|---:|---:|" * len(counts))
    cell = lambda r: f"{r[1]:.2f} | {r[3]:.2f} | {r[2]:.0f}"
    for i, (name, *_) in enumerate(results[counts[0]][:-1]):
        print(f"| {name} | " + " | ".join(cell(results[n][i]) for n in counts) + " |")
    total = " | ".join(f"{sum(r[1] for r in results[n][:-1]):.2f} | {sum(r[3] for r in results[n][:-1]):.2f} | "
                       f"{max(r[2] for r in results[n][:-1]):.0f}" for n in counts)
    print(f"| **steps one after another** | {total} |")
    print(f"| {results[counts[0]][-1][0]} | " + " | ".join(cell(results[n][-1]) for n in counts) + " |")
    if step_comparisons:
        print(f"Each step against {against}'s, in the same run:")
        print("| step | cores | its wall s | CPU s | this build's wall s | CPU s | wall | CPU |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        for n, name, mine, theirs in step_comparisons:
            print(f"| {name} | {n} | {theirs[0]:.2f} | {theirs[2]:.2f} | {mine[0]:.2f} | {mine[2]:.2f} | "
                  f"{mine[0] / theirs[0]:.2f} | {mine[2] / theirs[2]:.2f} |")
    for n, (mine, theirs, differ) in comparisons.items():
        print(f"{n} cores: yv speak of {against}: {theirs[0]:.2f} s wall, {theirs[2]:.2f} s CPU; "
              f"this build's {mine[0]:.2f} s, {mine[2]:.2f} s: {mine[0] / theirs[0]:.2f} of its wall "
              f"time, {mine[2] / theirs[2]:.2f} of its CPU; "
              + (f"files that differ: {', '.join(differ)}" if differ else "the same files"))
    load = os.getloadavg()
    print(f"Load average while it ran (1, 5, 15 min): {load[0]:.1f}, {load[1]:.1f}, {load[2]:.1f}.")
    if len(counts) > 1:
        print("Every file (.wav .dat .noise .bin both previews .vgm _quality.csv .png) is byte for "
              "byte the same on every core count, and yv speak's the same as the steps'.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
