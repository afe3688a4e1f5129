#!/usr/bin/env python3
"""Runs staircase, its baselines and the limits (read-floor, wc -l) on generated inputs, side by side.

First the processor and the kernels the dispatch offers on it. Then one table: input, bytes, program, median wall time, nanoseconds a value, GB/s, ratio to
staircase (time of the program over time of staircase on the same input and in the same mode)
and peak resident memory. Programs are interleaved run by run, after a warm-up, so that machine
noise falls on all of them alike. Then the start-up: the worked example against a static C
program that does nothing.

On a shared machine that runs in fast and slow phases, --cpu N pins every run from a file (not
the pipe rows, whose two processes would then share the core) and --fastest reports each
program's fastest run instead of its median: between two copies of one program that agrees
within a few percent where medians differ by a quarter.

Last, for each size, the two ratios that say how the program stands, shape by shape, taken in
the same rounds: the careful conventional solution (mapped) over staircase, and staircase over
the floor of reading (read-floor); the same for every program given with --also.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

IOSTREAM_SET_LIMIT = 300_004  # the most values the fixed array of iostream-set holds


def run_once(measure, command, path, pipe, cpu=None):
    """Runs command on the file at path (through `cat` when pipe), pinned to core cpu unless None;
    returns (seconds, output, KiB)."""
    pin = ["taskset", "-c", str(cpu)] if cpu is not None and not pipe else []
    line = subprocess.run(pin + [measure] + (["--pipe"] if pipe else []) + [path] + command,
                          stdout=subprocess.PIPE, check=True, text=True).stdout.split(maxsplit=3)
    seconds, kib, status = float(line[0]), int(line[1]), int(line[2])
    if status != 0:
        sys.exit(f"{' '.join(command)} failed on {path} with status {status}")
    return seconds, line[3] if len(line) > 3 else "", kib


def processor_model():
    """The processor's model name as the system reports it, or what the platform says."""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    import platform
    return platform.processor() or platform.machine()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--shapes",
                        default="wide,small,mixed,rising,equal,ones,thousand,falling,sawtooth")
    parser.add_argument("--sizes", default=f"{IOSTREAM_SET_LIMIT},10000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-pipe", action="store_true", help="skip the pipe rows")
    parser.add_argument("--startup-runs", type=int, default=300,
                        help="runs of each program on the worked example (0: none)")
    parser.add_argument("--example", required=True, help="the worked example's input file")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=PROGRAM",
                        help="another build of the program to time beside staircase, such as "
                             "an earlier version (may be given more than once)")
    parser.add_argument("--cpu", type=int, help="the core every run from a file is pinned to")
    parser.add_argument("--data", help="a folder where the inputs are kept and taken again "
                        "(default: a temporary folder, removed)")
    parser.add_argument("--fastest", action="store_true",
                        help="report each program's fastest run instead of its median")
    args = parser.parse_args()
    pick = min if args.fastest else statistics.median
    statistic = "fastest ms" if args.fastest else "median ms"

    build = args.build
    staircase = [os.path.join(build, "staircase")]
    programs = {
        "staircase": staircase,
        "mapped": [os.path.join(build, "bench", "staircase-baseline-mapped")],
        "scalar": [os.path.join(build, "bench", "staircase-baseline-scalar")],
        "iostream-set": [os.path.join(build, "bench", "staircase-baseline-iostream-set")],
        "read-floor": [os.path.join(build, "bench", "staircase-bench-read-floor")],
        "wc -l": ["wc", "-l"],
    }
    # The limits print no count: their output is not compared.
    limits = {"read-floor", "wc -l"}
    others = []
    for also in args.also:
        label, _, program = also.partition("=")
        if not label or not program:
            sys.exit(f"--also wants LABEL=PROGRAM, not '{also}'")
        programs[label] = [os.path.abspath(program)]
        others.append(label)
    generator = os.path.join(build, "bench", "staircase-bench-generate")
    measure = os.path.join(build, "bench", "staircase-bench-measure")

    print(f"processor: {processor_model()}")
    print(subprocess.run([os.path.join(build, "bench", "staircase-bench-kernels")],
                         stdout=subprocess.PIPE, check=True, text=True).stdout.strip())
    print()

    rows = []
    standing = []  # (size, shape, label, mapped / label, label / read-floor)
    with tempfile.TemporaryDirectory(prefix="staircase-bench-") as scratch:
        folder = args.data or scratch
        for size in [int(s) for s in args.sizes.split(",")]:
            for shape in args.shapes.split(","):
                path = os.path.join(folder, f"{shape}-{size}.txt")
                if not (args.data and os.path.exists(path)):
                    with open(path, "wb") as out:
                        subprocess.run([generator, shape, str(size), "1"], stdout=out, check=True)
                size_bytes = os.path.getsize(path)
                modes = [("file", False)] + ([] if args.no_pipe else [("pipe", True)])
                for mode, pipe in modes:
                    names = ["staircase"] + others + ["wc -l"]
                    if not pipe:
                        at = 1 + len(others)
                        names[at:at] = ["mapped", "scalar", "read-floor"]
                        if size <= IOSTREAM_SET_LIMIT:
                            names.insert(at + 2, "iostream-set")
                    times = {name: [] for name in names}
                    memory = {name: 0 for name in names}
                    outputs = {}
                    for run in range(1 + args.runs):  # the first round warms up
                        for name in names:
                            seconds, output, kib = run_once(measure, programs[name], path, pipe,
                                                            args.cpu)
                            if run > 0:
                                times[name].append(seconds)
                            memory[name] = max(memory[name], kib)
                            if name not in limits:
                                outputs[name] = output
                    if len(set(outputs.values())) != 1:
                        sys.exit(f"programs disagree on {path}: {outputs}")
                    ours = pick(times["staircase"])
                    for name in names:
                        median = pick(times[name])
                        label = name if not pipe else f"cat \\| {name}"
                        rows.append((f"{shape} {size:,}", size_bytes, label, median,
                                     median / size * 1e9, size_bytes / median / 1e9,
                                     median / ours, memory[name] / 1024))
                    if not pipe:
                        for name in ["staircase"] + others:
                            standing.append((size, shape, name,
                                             pick(times["mapped"]) / pick(times[name]),
                                             pick(times[name]) / pick(times["read-floor"])))
                if not args.data:
                    os.remove(path)

    header = ("input", "bytes", "program", statistic, "ns/value", "GB/s", "× staircase",
              "peak MiB")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] * len(header)) + "|")
    for name, size_bytes, label, median, per_value, rate, ratio, mib in rows:
        print(f"| {name} | {size_bytes:,} | {label} | {median * 1000:.1f} | {per_value:.1f} | "
              f"{rate:.2f} | {ratio:.2f} | {mib:.1f} |")

    for size in sorted({row[0] for row in standing}):
        labels = ["staircase"] + others
        print()
        print(f"{size:,} values from a file, the same rounds:")
        print("| shape | " + " | ".join(f"mapped / {label} | {label} / read-floor"
                                         for label in labels) + " |")
        print("|---|" + "---|---|" * len(labels))
        for shape in args.shapes.split(","):
            cells = {row[2]: row[3:] for row in standing if row[0] == size and row[1] == shape}
            print(f"| {shape} | " + " | ".join(f"{cells[label][0]:.2f} | {cells[label][1]:.2f}"
                                               for label in labels) + " |")

    if args.startup_runs == 0:
        return
    startup = {"staircase": staircase,
               "static no-op": [os.path.join(build, "bench", "staircase-bench-noop")]}
    times = {name: [] for name in startup}
    for run in range(1 + args.startup_runs):
        for name, command in startup.items():
            seconds, _, _ = run_once(measure, command, args.example, False, args.cpu)
            if run > 0:
                times[name].append(seconds)
    floor = pick(times["static no-op"])
    print()
    print(f"| start-up, worked example | {statistic} | × static no-op |")
    print("|---|---|---|")
    for name in startup:
        median = pick(times[name])
        print(f"| {name} | {median * 1000:.3f} | {median / floor:.2f} |")


if __name__ == "__main__":
    main()
