#!/usr/bin/env python3
"""The examples that schedule the counts themselves (oneTBB, OpenMP) against count_text on the
same threads, on files of about 200 MB of every shape: median wall time and peak resident memory
of each, and each example's ratios to count_text (examples/count_file, count_text(text, 0)).

Each program runs pinned (taskset) to the first T CPUs this script may run on, for each T of
--threads, so that all three take T threads from their affinity. Runs are interleaved, every
program and thread count once a round (every other round backwards), after a warm-up round.
The files are made by staircase-bench-generate into --data where missing.

  bench/examples.py --build build/bench --data DIR [--threads 1,8,15] [--runs 11] [--shapes LIST]
"""
import argparse
import os
import statistics
import subprocess
import sys

# Values for about 200 MB of each shape, one a line.
COUNTS = {
    "wide": 9_810_000,
    "small": 100_000_000,
    "mixed": 18_200_000,
    "rising": 23_500_000,
    "falling": 22_000_000,
    "sawtooth": 10_170_000,
    "equal": 28_570_000,
    "ones": 100_000_000,
    "thousand": 46_700_000,
}

# Name, program, what its environment adds. OpenMP's idle threads spin by default, waiting for
# work; on a shared machine (and on a virtual one, where they delay the kernel's TLB flushes)
# they take time from the threads that work, so it runs with passive waits too.
PROGRAMS = [
    ("count_text", "examples/staircase-example-count-file", {}),
    ("oneTBB", "examples/staircase-example-tbb-count", {}),
    ("OpenMP", "examples/staircase-example-omp-count", {}),
    ("OpenMP passive", "examples/staircase-example-omp-count", {"OMP_WAIT_POLICY": "passive"}),
]


def processor():
    """The processor's name, family and model from /proc/cpuinfo."""
    fields = {}
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as cpuinfo:
            for line in cpuinfo:
                if not line.strip():
                    break
                key, _, value = line.partition(":")
                fields[key.strip()] = value.strip()
    except OSError:
        pass
    return (f"{fields.get('model name', 'unknown')}, family {fields.get('cpu family', '?')} "
            f"model {fields.get('model', '?')}")


def data_file(build, data, shape):
    """The shape's file in `data`, made first where it is missing."""
    path = os.path.join(data, f"{shape}.txt")
    if not os.path.exists(path):
        generate = os.path.join(build, "bench", "staircase-bench-generate")
        with open(path + ".part", "wb") as out:
            subprocess.run([generate, shape, str(COUNTS[shape])], stdout=out, check=True)
        os.replace(path + ".part", path)
    return path


def run_once(build, cpus, program, path, env):
    """One run pinned to `cpus`, with `env` added to the environment: (seconds, output, KiB)."""
    measure = os.path.join(build, "bench", "staircase-bench-measure")
    command = ["taskset", "-c", ",".join(map(str, cpus)), measure, path,
               os.path.join(build, program), path]
    line = subprocess.run(command, stdout=subprocess.PIPE, check=True, text=True,
                          env={**os.environ, **env}).stdout.split(maxsplit=3)
    seconds, kib, status = float(line[0]), int(line[1]), int(line[2])
    if status != 0:
        sys.exit(f"{program} failed on {path} with status {status}")
    return seconds, line[3].strip() if len(line) > 3 else "", kib


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the bench build (its examples built)")
    parser.add_argument("--data", required=True, help="where the 200 MB files are, or go")
    parser.add_argument("--threads", default=None, help="thread counts (default 1, 8 and all)")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--shapes", default=",".join(COUNTS))
    args = parser.parse_args()

    allowed = sorted(os.sched_getaffinity(0))
    threads = ([int(t) for t in args.threads.split(",")] if args.threads else
               sorted({t for t in (1, 8, len(allowed)) if t <= len(allowed)}))
    if max(threads) > len(allowed):
        sys.exit(f"{max(threads)} threads asked for, {len(allowed)} CPUs allowed")
    programs = [(name, path, env) for name, path, env in PROGRAMS
                if os.path.exists(os.path.join(args.build, path))]
    for name, path, _ in PROGRAMS:
        if not os.path.exists(os.path.join(args.build, path)):
            print(f"{name}: {path} not built, left out")

    print(f"processor: {processor()}; CPUs allowed {len(allowed)}; {args.runs} runs each, "
          f"interleaved; medians; load average at the start {os.getloadavg()}\n")
    header = "| shape | MB | threads |"
    rule = "|---|---|---|"
    for name, _, _ in programs:
        header += f" {name} ms | {name} MiB |" if name == "count_text" else (
            f" {name} ms | × count_text | {name} MiB | × count_text |")
        rule += "---|---|" if name == "count_text" else "---|---|---|---|"
    print(header)
    print(rule)
    more_threads = []
    for shape in args.shapes.split(","):
        path = data_file(args.build, args.data, shape)
        megabytes = os.path.getsize(path) / 1e6
        cases = [(t, name, program, tuple(env.items())) for t in threads
                 for name, program, env in programs]
        seconds = {case: [] for case in cases}
        kib = {case: [] for case in cases}
        expected = None
        for round_ in range(args.runs + 1):  # the first round warms up
            for case in (cases if round_ % 2 == 0 else reversed(cases)):
                took, output, peak = run_once(args.build, allowed[:case[0]], case[2], path,
                                              dict(case[3]))
                if expected is None:
                    expected = output
                if output != expected:
                    sys.exit(f"{case[1]} on {case[0]} threads printed {output} on {shape}, "
                             f"others {expected}")
                if round_ > 0:
                    seconds[case].append(took)
                    kib[case].append(peak)
        for t in threads:
            base = (t, "count_text", PROGRAMS[0][1], ())
            base_s = statistics.median(seconds[base])
            base_m = statistics.median(kib[base]) / 1024
            row = f"| {shape} | {megabytes:.1f} | {t} |"
            for name, program, env in programs:
                case = (t, name, program, tuple(env.items()))
                s = statistics.median(seconds[case])
                m = statistics.median(kib[case]) / 1024
                row += (f" {s * 1e3:.1f} | {m:.1f} |" if name == "count_text" else
                        f" {s * 1e3:.1f} | {s / base_s:.2f} | {m:.1f} | {m / base_m:.2f} |")
            print(row, flush=True)
        for name, program, env in programs:
            times = [statistics.median(seconds[(t, name, program, tuple(env.items()))])
                     for t in threads]
            more_threads.append(f"| {shape} | {name} | " + " | ".join(
                f"{times[0] / s:.2f}" for s in times) + " |")
    print("\nEach program's speed on t threads as so many times its own on the fewest:\n")
    print("| shape | program | " + " | ".join(f"{t} threads" for t in threads) + " |")
    print("|---|---|" + "---|" * len(threads))
    for row in more_threads:
        print(row)
    print(f"\nload average at the end {os.getloadavg()}")


if __name__ == "__main__":
    main()
