#!/usr/bin/env python3
"""The Python module against the C++ library, and staircase.dask on 8 worker processes against
one, printed as the tables of docs/performance.md.

1. count() of 10M int64 values from a NumPy array against the C++ count() of the same values,
   and count_text() of their text from Python against C++'s: interleaved rounds, each side
   pinned to the same core, each round's fastest of --repeat calls; the ratio is Python / C++.
2. staircase.dask.count_text over one large file on a LocalCluster of 8 single-threaded worker
   processes against one of 1, interleaved, pinned to --dask-cpus, with what the summary tasks
   took (from the cluster's task stream) beside the wall time, so that the time spent outside
   counting shows.

Run with Debian's python3 and a Release build with the module and the benchmarks, e.g.
  cmake --preset bench -DSTAIRCASE_BUILD_PYTHON=ON && cmake --build build/bench
  /usr/bin/python3 bench/python_bench.py --build build/bench
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def cpus(text):
    out = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out


def fastest_of(call, repeat):
    call()
    best = None
    for _ in range(repeat):
        start = time.perf_counter_ns()
        result = call()
        took = time.perf_counter_ns() - start
        best = took if best is None else min(best, took)
    return best, result


def cpp_fastest(baseline, mode, path, threads, repeat, cpu_list):
    done = subprocess.run(["taskset", "-c", cpu_list, baseline, mode, path, str(threads),
                           str(repeat)], capture_output=True, text=True, check=True)
    lines = done.stdout.split()
    times = [int(x) for x in lines[:-2]]
    return min(times), int(lines[-1])


def load():
    return os.getloadavg()[0]


def binding_table(args, staircase, np, folder):
    rng = np.random.default_rng(36)
    values = rng.integers(-(1 << 63), (1 << 63) - 1, size=args.values, dtype=np.int64,
                          endpoint=True)
    values_path = os.path.join(folder, "values.i64")
    values.tofile(values_path)
    text = (str(args.values) + "\n" + "\n".join(map(str, values.tolist())) + "\n").encode()
    text_path = os.path.join(folder, "values.txt")
    with open(text_path, "wb") as f:
        f.write(text)
    baseline = os.path.join(args.build, "bench", "staircase-bench-python-baseline")
    rows = [
        ("count(values), 1 thread", "values", values_path, 1, args.cpu,
         lambda: staircase.count(values, 1)),
        ("count_text(text), 1 thread", "text", text_path, 1, args.cpu,
         lambda: staircase.count_text(text, 1)),
        ("count_text(text), %d threads" % len(cpus(args.threads_cpus)), "text", text_path,
         len(cpus(args.threads_cpus)), args.threads_cpus,
         lambda: staircase.count_text(text, len(cpus(args.threads_cpus)))),
    ]
    print("| what | C++ ms | Python ms | Python / C++ (median of rounds) | fastest Python / fastest C++ |")
    print("|---|---|---|---|---|")
    loads = [load()]
    for name, mode, path, threads, cpu_list, call in rows:
        cpp_times, py_times, ratios = [], [], []
        for round_ in range(args.rounds):
            os.sched_setaffinity(0, cpus(cpu_list))
            order = [0, 1] if round_ % 2 == 0 else [1, 0]
            got = {}
            for side in order:
                if side == 0:
                    got[0] = cpp_fastest(baseline, mode, path, threads, args.repeat, cpu_list)
                else:
                    got[1] = fastest_of(call, args.repeat)
            assert got[0][1] == got[1][1], (name, got)
            cpp_times.append(got[0][0])
            py_times.append(got[1][0])
            ratios.append(got[1][0] / got[0][0])
        loads.append(load())
        print("| %s | %.2f | %.2f | %.3f | %.3f |" % (
            name, statistics.median(cpp_times) / 1e6, statistics.median(py_times) / 1e6,
            statistics.median(ratios), min(py_times) / min(cpp_times)))
    print("\n(%d values, %d bytes of text; medians of %d interleaved rounds, each the fastest of "
          "%d calls; load average %s)" % (args.values, len(text), args.rounds, args.repeat,
                                         " / ".join("%.1f" % x for x in loads)))


def dask_table(args, staircase, folder):
    import staircase.dask as sd
    from distributed import Client, LocalCluster

    path = os.path.join(folder, "large.txt")
    generate = os.path.join(args.build, "bench", "staircase-bench-generate")
    values = args.dask_bytes // 20  # a wide value and its line feed take 20 bytes on average
    with open(path, "wb") as f:
        subprocess.run([generate, "wide", str(values), "7"], stdout=f, check=True)
    size = os.path.getsize(path)
    want = staircase.count_file(path, 8)
    os.sched_setaffinity(0, cpus(args.dask_cpus))
    one_core = fastest_of(lambda: staircase.count_file(path, 1), 3)[0]
    clusters = {}
    try:
        for workers in (1, 8):
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
            clusters[workers] = (cluster, Client(cluster, set_as_default=False))
        walls = {1: [], 8: []}
        busy = {1: [], 8: []}
        loads = [load()]
        for round_ in range(args.dask_rounds):
            for workers in ((1, 8) if round_ % 2 == 0 else (8, 1)):
                client = clusters[workers][1]
                stamp = time.time()
                start = time.perf_counter()
                got = client.compute(sd.count_text(path, args.blocksize, compute=False)).result()
                walls[workers].append(time.perf_counter() - start)
                assert got == want
                tasks = client.get_task_stream(start=stamp)
                busy[workers].append(sum(
                    s["stop"] - s["start"] for t in tasks for s in t["startstops"]
                    if s["action"] == "compute" and "-summary" in str(t["key"])))
            loads.append(load())
    finally:
        for cluster, client in clusters.values():
            client.close()
            cluster.close()
    print("| workers | wall s (median) | fastest s | summary tasks' time s (sum) | wall minus summary time / workers s |")
    print("|---|---|---|---|---|")
    for workers in (1, 8):
        w = statistics.median(walls[workers])
        b = statistics.median(busy[workers])
        print("| %d | %.3f | %.3f | %.3f | %.3f |" % (workers, w, min(walls[workers]), b,
                                                   w - b / workers))
    ratio = statistics.median(a / b for a, b in zip(walls[1], walls[8]))
    print("\n%d bytes (%d values), blocks of %s; 1 worker / 8 workers: %.2f (median of %d "
          "interleaved rounds); count_file on one core in-process: %.3f s; load average %s"
          % (size, values, args.blocksize, ratio, args.dask_rounds, one_core / 1e9,
             " / ".join("%.1f" % x for x in loads)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--values", type=int, default=10_000_000)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cpu", default="3", help="the core of the one-thread rows")
    parser.add_argument("--threads-cpus", default="0-5", help="the cores of the threads row")
    parser.add_argument("--dask-cpus", default="0-7")
    parser.add_argument("--dask-bytes", type=int, default=2_000_000_000)
    parser.add_argument("--dask-rounds", type=int, default=11)
    parser.add_argument("--blocksize", default="32 MiB")
    parser.add_argument("--skip-binding", action="store_true")
    parser.add_argument("--skip-dask", action="store_true")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import numpy as np

    import staircase

    info = {}
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            info.setdefault(key.strip(), value.strip())
    print("processor: %s, family %s, model %s, %d CPUs" % (
        info.get("model name", "unknown"), info.get("cpu family", "?"), info.get("model", "?"),
        os.cpu_count()))
    with tempfile.TemporaryDirectory() as folder:
        if not args.skip_binding:
            binding_table(args, staircase, np, folder)
        if not args.skip_dask:
            dask_table(args, staircase, folder)


if __name__ == "__main__":
    main()
