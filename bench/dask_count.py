"""staircase.dask.count_text on big files: what crosses between its tasks, and its time on a
LocalCluster of 1 worker process against one of N, interleaved. Prints figures; run it pinned.

    python3 dask_count.py traffic FILE REFERENCE [--blocksize 32MiB]
    python3 dask_count.py times FILE REFERENCE [--workers 8] [--runs 11] [--blocksize 32MiB]

REFERENCE is the C++ program's count of FILE. `traffic` runs the graph on the threaded
scheduler and adds up the pickled size of every task result that a task of another block (or
the planner) takes: what a cluster sends between workers at most."""

import argparse
import statistics
import sys
import time

from dask.utils import parse_bytes

import staircase.dask as sd
from dask_crossing import crossing


def traffic(args):
    delayed = sd.count_text(args.file, args.blocksize, compute=False)
    graph = dict(delayed.__dask_graph__())
    got, sizes, side = crossing(delayed, num_workers=8)
    blocks = len({k[1] for k in graph if isinstance(k, tuple)})
    by_block = {}
    for key, size in sizes.items():
        by_block[side(key)] = by_block.get(side(key), 0) + size
    crossed = sum(sizes.values())
    largest = max(v for k, v in by_block.items() if k is not None)
    print("%s: %d blocks, exact: %s, crossing %d bytes, %.0f a block; the most from one block %d, "
          "from the planner %d" % (args.file, blocks, got == args.reference, crossed,
                                   crossed / blocks, largest, by_block.get(None, 0)))


def times(args):
    from distributed import Client, LocalCluster

    def cluster(workers):
        return LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1",
                            dashboard_address=None, worker_dashboard_address="127.0.0.1:0",
                            scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})

    runs = iter(range(2, 1 << 30))

    def once(client):
        started = time.perf_counter()
        # A graph of its own each run (split_every only renames it): a result still held from
        # the run before is not taken again.
        counted = client.compute(sd.count_text(args.file, args.blocksize, compute=False,
                                               split_every=next(runs)))
        try:
            got = counted.result(timeout=args.timeout)
        except Exception as failure:  # a worker killed, a timeout: the run failed
            return None, type(failure).__name__
        return time.perf_counter() - started, got

    with cluster(1) as one, Client(one, set_as_default=False) as c1, \
            cluster(args.workers) as many, Client(many, set_as_default=False) as cn:
        once(c1), once(cn)  # warm: imports, the page cache
        seen = {1: [], args.workers: []}
        failed = {1: None, args.workers: None}
        for _ in range(args.runs):
            for workers, client in ((1, c1), (args.workers, cn)):
                if failed[workers]:
                    continue
                took, got = once(client)
                if took is None or got != args.reference:
                    failed[workers] = got
                else:
                    seen[workers].append(took)
    line = [args.file]
    for workers in (1, args.workers):
        if failed[workers] is not None:
            line.append("%d workers: failed (%s)" % (workers, failed[workers]))
        else:
            line.append("%d workers: %.3f s (median of %d, min %.3f)" % (
                workers, statistics.median(seen[workers]), len(seen[workers]), min(seen[workers])))
    if all(failed[w] is None for w in failed):
        line.append("ratio %.2f" % (statistics.median(seen[1]) / statistics.median(seen[args.workers])))
    print("; ".join(line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["traffic", "times"])
    parser.add_argument("file")
    parser.add_argument("reference", type=int)
    parser.add_argument("--blocksize", default="32MiB", type=parse_bytes)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    (traffic if args.mode == "traffic" else times)(args)


if __name__ == "__main__":
    sys.exit(main())
