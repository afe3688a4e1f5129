"""Counts one input spread over text files on a LocalCluster: worker processes on this machine,
every server of it on loopback, with a progress bar on the terminal.

    python3 dask_count.py [--workers N] [--blocksize SIZE] FILE...

prints the count the staircase program prints for the files' bytes one after the other."""

import argparse
import sys

from distributed import Client, LocalCluster, progress

import staircase.dask


def main(argv):
    parser = argparse.ArgumentParser(description="The staircase count of files on a LocalCluster.")
    parser.add_argument("--workers", type=int, default=4, help="worker processes (4)")
    parser.add_argument("--blocksize", default="32 MiB", help="bytes a block (32 MiB)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    if args.workers < 1:
        parser.error("--workers takes 1 or more")
    # One single-threaded process a worker; the scheduler, the workers and their HTTP servers on
    # loopback (the dashboard on a free port of it).
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0",
                      worker_dashboard_address="127.0.0.1:0") as cluster, Client(cluster) as client:
        counted = client.compute(staircase.dask.count_text(args.files, args.blocksize, compute=False))
        progress(counted)  # a bar that fills as the blocks are counted
        print()
        print(counted.result())
    return 0


# Worker processes start by importing this file again: without this guard each would start a
# cluster of its own.
if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
