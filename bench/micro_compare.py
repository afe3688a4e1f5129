#!/usr/bin/env python3
"""Compares builds of the micro-benchmarks side by side, interleaved: each round runs every
build once, pinned to one core, in short runs; the table gives each build's fastest run per
benchmark and its ratio to the first build's. Shared machines run in fast and slow phases
that last seconds, so a build timed after another can look much faster; the fastest of many
interleaved runs agrees between two copies of one binary within a few percent
(docs/performance.md has the figures).

  bench/micro_compare.py --filter 'BM_CountInput' old=path/to/micro new=build/bench/bench/staircase-bench-micro

Every run is pinned to one core: --cpu, or by default the lowest core of the affinity the
script was started with where an outer taskset restricted it (so `taskset -c 4-5
bench/micro_compare.py ...` runs on core 4), and core 2 where nothing did.
"""

import argparse
import collections
import json
import os
import subprocess
import sys

UNRESTRICTED_CORE = 2


def default_cpu():
    """The lowest core an outer taskset allows, or UNRESTRICTED_CORE where none restricted it."""
    allowed = os.sched_getaffinity(0)
    if len(allowed) < (os.cpu_count() or len(allowed)):
        return min(allowed)
    return UNRESTRICTED_CORE


def run_once(binary, pattern, cpu, min_time):
    command = [
        "taskset", "-c", str(cpu), binary, f"--benchmark_filter={pattern}",
        f"--benchmark_min_time={min_time}", "--benchmark_format=json"
    ]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    for bench in json.loads(out)["benchmarks"]:
        if "items_per_second" not in bench:
            continue
        name = bench.get("label") or bench["name"]
        yield name, 1e9 / bench["items_per_second"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("builds", nargs="+", metavar="LABEL=BINARY")
    parser.add_argument("--filter", default="BM_CountInput", help="benchmarks to run (a regex)")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--cpu", type=int, default=default_cpu(),
                        help="the core every run is pinned to (default here: %(default)s; see above)")
    parser.add_argument("--min-time", default="0.1", help="seconds a benchmark runs each time")
    args = parser.parse_args()

    print(f"every run pinned to core {args.cpu}", file=sys.stderr)
    builds = [b.split("=", 1) for b in args.builds]
    if any(len(b) != 2 for b in builds):
        parser.error("each build is LABEL=BINARY")
    times = collections.defaultdict(lambda: collections.defaultdict(list))
    names = []
    for round_number in range(args.rounds):
        for label, binary in builds:
            for name, ns in run_once(binary, args.filter, args.cpu, args.min_time):
                if name not in names:
                    names.append(name)
                times[name][label].append(ns)
        print(f"round {round_number + 1} of {args.rounds}", file=sys.stderr)

    first = builds[0][0]
    header = ["benchmark"] + [f"{label} ns/value" for label, _ in builds]
    header += [f"{label}/{first}" for label, _ in builds[1:]]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name in names:
        fastest = {label: min(times[name][label]) for label, _ in builds if times[name][label]}
        cells = [name] + [f"{fastest.get(label, float('nan')):.2f}" for label, _ in builds]
        cells += [f"{fastest[label] / fastest[first]:.3f}" for label, _ in builds[1:]]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
