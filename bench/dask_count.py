"""staircase.dask.count_text on big files: what crosses between its tasks, and its time on a
LocalCluster of 1 worker process against one of N, interleaved. Prints figures; run it pinned.

    python3 dask_count.py traffic FILE REFERENCE [--blocksize 32MiB]
    python3 dask_count.py times FILE REFERENCE [--workers 8] [--runs 11] [--blocksize 32MiB]

REFERENCE is the C++ program's count of FILE. `traffic` runs the graph on the threaded
scheduler and adds up the pickled size of every task result that another task takes (what a
cluster sends between workers at most), per block; beside it the size of what the plan's
messages would carry for the same blocks (a header of 100 bytes a block, 8 bytes a question:
each strict prefix minimum of a block that is not below everything before the block, and
16 bytes an answer), counted from the blocks' own summaries."""

import argparse
import pickle
import statistics
import sys
import time

import dask
import numpy as np
from dask.callbacks import Callback
from dask.utils import parse_bytes

import staircase
import staircase.dask as sd


class Crossing(Callback):
    """The pickled size of each result that another task of the graph takes."""

    def __init__(self, graph):
        super().__init__()
        self.taken = set()
        for task in graph.values():
            self.taken.update(_keys_in(task, graph))
        self.sizes = {}
        self.blocks = []  # (minimum, prefix minima) of each block, in order

    def _posttask(self, key, result, dsk, state, worker_id):
        if key in self.taken:
            self.sizes[key] = len(pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL))
        if isinstance(key, tuple) and key[0].endswith("-summary"):
            minima = result.prefix_minima if result.size else np.zeros(0, np.int64)
            steps = result.staircase.size if result.size else 0
            self.blocks.append((key[1], np.array(minima), steps))


def _keys_in(task, graph):
    found = []
    stack = [task]
    while stack:
        item = stack.pop()
        if isinstance(item, (tuple, list)):
            try:
                if item in graph:
                    found.append(item)
                    continue
            except TypeError:
                pass
            stack.extend(item)
        elif isinstance(item, str) and item in graph:
            found.append(item)
    return found


def planned_bytes(blocks):
    """What the plan's messages would carry, the largest block's share, and the questions:
    each block's header, and for each earlier block its questions go to (the nearest whose
    minimum is at most the question) the cheaper of the two sides, its questions (8 bytes each,
    16 for the answer) or that block's staircase (8 bytes a step)."""
    blocks = sorted(blocks, key=lambda b: b[0])
    total, largest, asked = 0, 0, 0
    minima_of = []  # each earlier block's minimum
    steps_of = []
    for _, minima, steps in blocks:
        share = 100
        if minima_of and minima.size:
            # The nearest earlier block t with minimum <= v: from the last block back, the
            # running minimum falls; the first place where it is <= v.
            running = np.minimum.accumulate(np.array(minima_of[::-1]))
            low = running[-1]
            questions = minima[minima >= low]
            back = np.searchsorted(-running, -questions, side="left")  # running descending
            target = len(minima_of) - 1 - back
            for t, many in zip(*np.unique(target, return_counts=True)):
                share += min(8 * int(many) + 16, 8 * steps_of[t])
            asked += questions.size
        total += share
        largest = max(largest, share)
        minima_of.append(minima[-1] if minima.size else np.iinfo(np.int64).max)
        steps_of.append(steps)
    return total, largest, asked


def traffic(args):
    delayed = sd.count_text(args.file, args.blocksize, compute=False)
    graph = dict(delayed.__dask_graph__())
    crossing = Crossing(graph)
    with crossing:
        got = delayed.compute(scheduler="threads", num_workers=8)
    blocks = len(crossing.blocks)
    crossed = sum(crossing.sizes.values())
    planned, largest, asked = planned_bytes(crossing.blocks)
    print("%s: %d blocks, exact: %s, crossing %d bytes (%.0f a block), planned %d bytes (%.0f a "
          "block, at most %d; %d questions)" % (args.file, blocks, got == args.reference, crossed,
                                               crossed / blocks, planned, planned / blocks,
                                               largest, asked))


def times(args):
    from distributed import Client, LocalCluster

    def cluster(workers):
        return LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1",
                            dashboard_address=None, worker_dashboard_address="127.0.0.1:0")

    def once(client):
        started = time.perf_counter()
        counted = client.compute(sd.count_text(args.file, args.blocksize, compute=False))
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
