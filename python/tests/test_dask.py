"""staircase.dask on a cluster of worker processes on loopback and on the local schedulers,
against the binding, the program and the model of the stream."""

import os
import pickle
import random
import sys
import tempfile

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import staircase
import staircase.dask as sd
from texts import (count_of_values, cuts_of, falling_runs, hostile_text, hostile_texts, model_count,
                   nth_value_texts, program_counts)

# Every wait on the cluster is bounded: its start, each result, its shutdown.
TIMEOUT = 60
LOOPBACK = "127.0.0.1"


def listening():
    """(process, address, port) of every socket that this process or any of its descendants
    (the cluster's scheduler, nannies and workers) listens on."""
    import psutil

    me = psutil.Process()
    seen = []
    for process in [me] + me.children(recursive=True):
        try:
            sockets = process.connections(kind="inet")
            name = " ".join(process.cmdline()[:3])
        except (psutil.NoSuchProcess, psutil.AccessDenied):
            continue
        for sock in sockets:
            if sock.status == psutil.CONN_LISTEN:
                seen.append((name, sock.laddr.ip, sock.laddr.port))
    return seen


def beyond_loopback(seen):
    return [s for s in seen if s[1] != LOOPBACK]


@pytest.fixture(autouse=True)
def only_loopback_listens():
    """After every test: nothing of the suite listens beyond loopback."""
    yield
    assert beyond_loopback(listening()) == []


@pytest.fixture(scope="module")
def worker_space():
    """Dask's worker space under the tests' own temporary folder, removed at the end."""
    with tempfile.TemporaryDirectory(prefix="dask-space-") as path:
        with dask.config.set({"temporary-directory": path}):
            yield path


@pytest.fixture(scope="module")
def client(worker_space):
    with dask.config.set({"distributed.comm.timeouts.connect": "20s"}):
        cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                               host=LOOPBACK, dashboard_address=None, timeout=TIMEOUT,
                               local_directory=worker_space,
                               # The workers' HTTP servers (/health, /metrics) and the
                               # scheduler's on free ports of loopback; no dashboard.
                               worker_dashboard_address=LOOPBACK + ":0",
                               scheduler_kwargs={"dashboard_address": LOOPBACK + ":0"})
        client = Client(cluster, timeout=TIMEOUT, set_as_default=False)
        try:
            yield client
        finally:
            client.close(timeout=TIMEOUT)
            cluster.close(timeout=TIMEOUT)


def test_every_server_of_the_cluster_listens_on_loopback_only(client):
    seen = listening()
    print("listening:", sorted(seen))
    # The scheduler, and for each of the 4 workers its nanny, itself and its HTTP server.
    assert len(seen) >= 1 + 4 * 3
    assert beyond_loopback(seen) == []
    # And the check sees a socket beyond loopback when there is one.
    import socket

    with socket.socket() as open_to_all:
        open_to_all.bind(("0.0.0.0", 0))
        open_to_all.listen()
        assert [s[2] for s in beyond_loopback(listening())] == [open_to_all.getsockname()[1]]


def on_cluster(client, delayed_values):
    """The values of the delayed objects, computed on the cluster, all at once, within a bound:
    a result that cannot travel fails the test rather than hanging it."""
    from distributed import wait

    futures = client.compute(list(delayed_values))
    with client.as_current():
        wait(futures, timeout=5 * TIMEOUT)
    return client.gather(futures, asynchronous=False)


def random_arrays(seed, how_many):
    rng = random.Random(seed)
    out = []
    for _ in range(how_many):
        size = rng.choice([0, 1, 2, 5, 40, 300, 5000])
        pool = [0, 1, -1, 2, 7, 1 << 62, -(1 << 63), (1 << 63) - 1]
        values = np.array([rng.choice(pool) if rng.random() < 0.4 else rng.randrange(-4, 5)
                           for _ in range(size)], dtype=np.int64)
        cuts = sorted(rng.sample(range(1, size), min(size - 1, rng.randrange(0, 9)))) if size > 1 else []
        chunks = tuple(np.diff([0] + cuts + [size])) if size else (0,)
        out.append((values, da.from_array(values, chunks=(chunks,))))
    return out


def test_count_of_arrays_on_the_cluster(client):
    arrays = random_arrays(1, 60)
    got = on_cluster(client, [sd.count(a, compute=False) for _, a in arrays])
    want = [count_of_values(v.tolist()) for v, _ in arrays]
    assert got == want
    assert want == [staircase.count(v) for v, _ in arrays]


@pytest.mark.parametrize("scheduler", ["sync", "threads"])
def test_count_of_arrays_on_the_local_schedulers(scheduler):
    arrays = random_arrays(2, 60)
    for split_every in (2, 3, 8):
        got = [sd.count(a, split_every=split_every, scheduler=scheduler) for _, a in arrays]
        assert got == [count_of_values(v.tolist()) for v, _ in arrays]


def test_count_of_a_large_array_on_the_cluster(client):
    values = np.random.default_rng(3).integers(-1000, 1000, size=2_000_000)
    result = client.compute(sd.count(da.from_array(values, chunks=100_000), compute=False))
    assert result.result(timeout=TIMEOUT) == staircase.count(values)


# The graph walk that measures what crosses between tasks, shared with the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from dask_crossing import crossing  # noqa: E402


# The bytes that cross a block at most, by shape: a block's header, its sketch and its
# description (a text's). The sawtooth's blocks end on staircases of up to 977 values, which
# travel whole in the sketch; a block's summary, 6,250 values here, would be 50 KB or more on
# rising and falling values.
CROSSING_BOUNDS = {"rising": 1_000, "falling": 1_000, "wide": 1_000, "equal": 1_000,
                   "sawtooth": 4_000}


@pytest.mark.parametrize("shape", sorted(CROSSING_BOUNDS))
def test_only_headers_and_sketches_cross_between_blocks(shape, folder):
    rng = random.Random(shape)
    values = {"rising": list(range(-100_000, 200_000, 3)),
              "falling": list(range(200_000, -100_000, -3)),
              "wide": [rng.randrange(-(1 << 63), 1 << 63) for _ in range(100_000)],
              "equal": [7] * 100_000,
              "sawtooth": [v % 977 for v in range(100_000)]}[shape]
    text = b"%d\n" % len(values) + b"\n".join(b"%d" % v for v in values)
    path = os.path.join(folder, shape)
    with open(path, "wb") as f:
        f.write(text)
    blocks = 16
    bound = CROSSING_BOUNDS[shape]
    got, seen, _ = crossing(sd.count_text(path, len(text) // blocks + 1, compute=False))
    assert got == model_count(text)
    # Each block's one task sends the planner its header, its sketch and its description.
    assert {k[0].rsplit("-", 1)[1] for k in seen} == {"head"}
    assert max(seen.values()) < bound, sorted(seen.items(), key=lambda kv: -kv[1])[:5]
    array = da.from_array(np.array(values, dtype=np.int64), chunks=len(values) // blocks + 1)
    got, seen, _ = crossing(sd.count(array, compute=False))
    assert got == count_of_values(values)
    # An array's summaries stay where they were made.
    assert [k for k in seen if "summary" in str(k)] == []
    assert sum(seen.values()) / blocks < bound, sorted(seen.items(), key=lambda kv: -kv[1])[:5]


def test_count_refuses_what_is_no_int64_array():
    with pytest.raises(TypeError):
        sd.count(da.from_array(np.arange(4.0), chunks=2), compute=False)
    with pytest.raises(ValueError):
        sd.count(da.zeros((2, 2), dtype=np.int64))
    with pytest.raises(ValueError):
        sd.count(da.from_array(np.arange(4), chunks=2), split_every=1)


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory() as path:
        yield path


class Files:
    """Hostile texts written into files, each split over one to four of them at random places
    (inside numbers too, and empty files among them), with a random block size."""

    def __init__(self, folder, seed):
        self.folder = folder
        self.rng = random.Random(seed)
        self.made = 0

    def write(self, text):
        rng = self.rng
        cuts = sorted(rng.randrange(0, len(text) + 1) for _ in range(rng.choice([0, 0, 1, 2, 3])))
        parts = [text[a:b] for a, b in zip([0] + cuts, cuts + [len(text)])]
        paths = []
        for part in parts:
            self.made += 1
            path = os.path.join(self.folder, "%05d.txt" % self.made)
            with open(path, "wb") as f:
                f.write(part)
            paths.append(path)
        blocksize = rng.choice([1, 2, 3, 5, 8, 13, rng.randrange(1, len(text) + 2)])
        return (paths if len(paths) > 1 or rng.random() < 0.5 else paths[0]), blocksize


def cases(folder, seed, hostile, nth):
    """(text, paths, blocksize) for `hostile` hostile texts and the n-th value texts of `nth`
    value runs."""
    files = Files(folder, seed)
    rng = random.Random(seed)
    texts = hostile_texts(seed, hostile)
    for _ in range(nth):
        texts += nth_value_texts(rng)
    return [(text,) + files.write(text) for text in texts]


def test_count_text_on_the_cluster_against_the_program(client, folder):
    # The plan's dozen small tasks a block: 120 texts keep the cluster's part within its bound
    # on a loaded machine; the local schedulers take 150 more below, from 1-byte blocks too.
    made = cases(folder, 361, hostile=120, nth=12)
    texts = [text for text, _, _ in made]
    got = on_cluster(client, [sd.count_text(p, b, compute=False) for _, p, b in made])
    want = [model_count(t) for t in texts]
    assert [(t, p, b, g) for (t, p, b), g, w in zip(made, got, want) if g != w] == []
    assert program_counts(texts) == want


@pytest.mark.parametrize("scheduler", ["sync", "threads"])
def test_count_text_on_the_local_schedulers(folder, scheduler):
    made = cases(folder, 362, hostile=150, nth=6)
    got = [sd.count_text(p, b, scheduler=scheduler, split_every=3) for _, p, b in made]
    assert [(t, p, b, g) for (t, p, b), g in zip(made, got) if g != model_count(t)] == []


def falling_then_rising(rng, runs, length):
    """Falling runs, each followed by a rising one, every run starting again at a level of its
    own: blocks whose prefix minima or staircases are many, asked inside and outside."""
    out = []
    for _ in range(runs):
        top = rng.randrange(-50, 50)
        out += list(range(top, top - length, -rng.choice([1, 2, 3])))
        low = rng.randrange(-300, 300)
        out += sorted(rng.randrange(low, low + 400) for _ in range(rng.randrange(0, length)))
    return out


def rising_runs(rng, runs):
    """Rising runs, each from a level of its own: blocks of one prefix minimum that ask inside
    the staircase of a block before them."""
    out = []
    for _ in range(runs):
        low = rng.randrange(-300, 300)
        out += sorted(rng.sample(range(low, low + 400), rng.randrange(20, 80)))
    return out


def test_short_sketches_take_every_way(folder, monkeypatch):
    # Sketches of one or a few values: the planner has the blocks read again for the questions
    # it cannot ask or answer from them (a text's), sends the sketches to the block that asks
    # (the cheaper side) and the questions on in a second round (an array's).
    taken = {"own questions read again": 0, "asked read again": 0, "sketch answers": 0,
             "second round": 0}

    def counted(name, function):
        def call(*args):
            taken[name] += 1
            return function(*args)
        return call

    monkeypatch.setattr(sd, "_own_answers", counted("own questions read again", sd._own_answers))
    monkeypatch.setattr(sd, "_asked_answers", counted("asked read again", sd._asked_answers))
    monkeypatch.setattr(sd, "_stairs_piece", counted("sketch answers", sd._stairs_piece))
    second = sd._second_answers
    monkeypatch.setattr(sd, "_second_answers",
                        lambda summary, qs: (taken.__setitem__("second round", taken["second round"]
                                                               + bool(qs)), second(summary, qs))[1])
    for minima, stairs in ((1, 1), (2, 3)):
        monkeypatch.setattr(sd, "SKETCH_MINIMA", minima)
        monkeypatch.setattr(sd, "SKETCH_STAIRS", stairs)
        rng = random.Random(369 + minima)
        os.mkdir(os.path.join(folder, str(minima)))
        made = cases(os.path.join(folder, str(minima)), 369 + minima, hostile=60, nth=6)
        runs = os.path.join(folder, "runs-%d" % minima)
        os.mkdir(runs)
        for k in range(12):
            for values in (falling_then_rising(rng, rng.randrange(1, 8), rng.randrange(5, 60)),
                           rising_runs(rng, rng.randrange(2, 8))):
                # Some read to their end and past it: the zeros after them ask a block too.
                text = b"%d " % (len(values) + rng.choice([0, 0, 3])) + b" ".join(b"%d" % v for v in values)
                path = os.path.join(runs, "%d-%d" % (k, len(made)))
                with open(path, "wb") as f:
                    f.write(text)
                made.append((text, path, rng.randrange(20, 400)))
        got = [sd.count_text(p, b, scheduler="sync") for _, p, b in made]
        assert [(t, p, b, g) for (t, p, b), g in zip(made, got) if g != model_count(t)] == []
        for _ in range(30):
            values = np.array(falling_then_rising(rng, rng.randrange(1, 8), rng.randrange(5, 60)) +
                              rising_runs(rng, rng.randrange(0, 4)), dtype=np.int64)
            chunks = rng.choice([1, 2, 7, 20, len(values)])
            got = sd.count(da.from_array(values, chunks=chunks), scheduler="sync")
            assert got == count_of_values(values.tolist()), (values.tolist(), chunks)
    assert min(taken.values()) > 0, taken


def test_every_block_the_same_falling_run_on_the_cluster(client, folder):
    # Every value a candidate, more than a sketch holds: the blocks are read again on the
    # cluster's workers, each with the tiny staircases of the blocks it asks; the count stays
    # exact and what crosses between tasks stays within the sketches.
    rng = random.Random(370)
    run = list(range(10 ** 15 + 3000, 10 ** 15, -1))
    made = []
    for i, repeats in enumerate((3, 8, 17)):
        values = run * repeats
        text = b"%d\n" % (len(values) - rng.randrange(0, 2000)) + b"\n".join(b"%d" % v for v in values)
        path = os.path.join(folder, "runs-%d" % i)
        with open(path, "wb") as f:
            f.write(text)
        made.append((text, path, rng.randrange(9_000, 40_000)))
    got = on_cluster(client, [sd.count_text(p, b, compute=False) for _, p, b in made])
    assert got == [model_count(t) for t, _, _ in made] == program_counts([t for t, _, _ in made])
    text, path, blocksize = made[-1]
    got, seen, _ = crossing(sd.count_text(path, blocksize, compute=False))
    assert got == model_count(text)
    assert max(seen.values()) < 2_000, sorted(seen.items(), key=lambda kv: -kv[1])[:5]


def test_the_nth_value_inside_a_block_takes_a_second_look(folder):
    rng = random.Random(364)
    files = Files(folder, 364)
    looks = 0
    for _ in range(8):
        for text in nth_value_texts(rng):
            paths, _ = files.write(text)
            for blocksize in (6, 11, 17):
                # Whether the whole waits for a second look, from the blocks summarised here.
                cuts = cuts_of(text, blocksize)
                whole = staircase.TextPiece()
                for i, (a, b) in enumerate(zip(cuts, cuts[1:])):
                    whole = staircase.join(whole, staircase.summarize_text(text[a:b], i))
                try:
                    whole.count()
                except RuntimeError:
                    looks += 1  # a block must be read again
                assert sd.count_text(paths, blocksize, scheduler="sync") == model_count(text)
    assert looks > 20


@pytest.mark.parametrize("scheduler", ["sync", "threads"])
def test_blocks_read_on_past_their_kept_minima_where_they_are(folder, scheduler):
    # The same falling run in every block, and the n-th value inside the third: each block asks
    # the one before about more values than its summary keeps, and reads them on from its text.
    for n in (None, 2 * 20_000 + 19_000):
        text, width = falling_runs(4, n=n)
        path = os.path.join(folder, "runs")
        with open(path, "wb") as f:
            f.write(text)
        want = program_counts([text])[0]
        assert model_count(text) == want
        for blocksize in (width, width + width // 3):
            assert sd.count_text(path, blocksize, scheduler=scheduler) == want, (n, blocksize)


def test_count_text_of_a_large_file_in_blocks(client, folder):
    rng = random.Random(363)
    text = hostile_text(rng, values=400_000, n=rng.randrange(1, 400_000))
    half = len(text) // 2
    paths = [os.path.join(folder, "a"), os.path.join(folder, "b")]
    for path, part in zip(paths, (text[:half], text[half:])):
        with open(path, "wb") as f:
            f.write(part)
    result = client.compute(sd.count_text(paths, 100_000, compute=False))
    want = staircase.count_text(text)
    assert result.result(timeout=TIMEOUT) == want == program_counts([text])[0]
    assert sd.count_text(os.path.join(folder, "*"), "64 kiB", scheduler="sync") == want


def test_a_number_runs_on_across_files_and_blocks(folder):
    parts = [b"3 12", b"", b"34 56", b"78", b" 1234"]
    paths = []
    for i, part in enumerate(parts):
        paths.append(os.path.join(folder, str(i)))
        with open(paths[-1], "wb") as f:
            f.write(part)
    # 3 1234 5678 1234: the last value matches the first.
    assert model_count(b"".join(parts)) == 2
    for blocksize in range(1, 16):
        assert sd.count_text(paths, blocksize, scheduler="sync") == 2


def test_count_text_refuses_bad_arguments(folder):
    with pytest.raises(FileNotFoundError):
        sd.count_text(os.path.join(folder, "nothing-*"))
    with pytest.raises(ValueError):
        sd.count_text(os.path.join(folder, "x"), 0)


def test_count_text_through_a_file_system_of_fsspec():
    # Files that are not local are read through fsspec, not mapped.
    import fsspec

    rng = random.Random(365)
    fs = fsspec.filesystem("memory")
    for i, text in enumerate(hostile_texts(365, 40)):
        half = rng.randrange(len(text) + 1)
        paths = ["memory://staircase-%d/a" % i, "memory://staircase-%d/b" % i]
        for path, part in zip(paths, (text[:half], text[half:])):
            with fs.open(path, "wb") as f:
                f.write(part)
        assert sd.count_text(paths, rng.randrange(1, 16), scheduler="sync") == model_count(text)
        assert sd.count_text("memory://staircase-%d/*" % i, 5, scheduler="sync") == model_count(text)


def test_summaries_tell_dask_their_size(client):
    from dask.sizeof import sizeof

    rising = staircase.summarize(np.arange(100_000, dtype=np.int64))
    text = staircase.summarize_text(b" ".join(b"%d" % v for v in range(50_000)), 1)
    for piece in (rising, text, staircase.Piece(), staircase.TextPiece()):
        assert sizeof(piece) == len(piece.to_bytes())
        assert 0 < len(pickle.dumps(piece)) - sizeof(piece) < 100  # what travels
    assert sizeof(rising) > 800_000
    # The workers and the scheduler see it too: the size a worker reports for a result.
    future = client.submit(staircase.summarize, np.arange(100_000, dtype=np.int64))
    future.result(timeout=TIMEOUT)
    seen = client.run_on_scheduler(lambda dask_scheduler, key=future.key: dask_scheduler.tasks[key].nbytes)
    assert seen == len(rising.to_bytes())


def test_each_task_carries_only_its_own_block(folder):
    # 200 files of 10 kB: a block of 10 kB reads its own and what the look-ahead reaches.
    rng = random.Random(366)
    text = hostile_text(rng, values=400_000, clean=True)
    size = 10_000
    paths = []
    for i in range(0, len(text), size):
        paths.append(os.path.join(folder, "%04d" % (i // size)))
        with open(paths[-1], "wb") as f:
            f.write(text[i:i + size])
    payloads = []
    for files in (paths[:len(paths) // 4], paths):
        graph = dict(sd.count_text(files, size, compute=False).__dask_graph__())
        blocks = [task[1] for task in graph.values() if task[0] is sd._head_of_block]
        assert len(blocks) == len(files)
        assert max(len(b.segments) for b in blocks) <= 2 + sd.LOOK_AHEAD // size
        payloads.append(max(len(pickle.dumps(task)) for task in graph.values()
                            if any(isinstance(part, sd._Block) for part in task)))
    # Four times the files, the same largest task of a block.
    assert payloads[1] <= payloads[0] * 1.05, payloads
    assert sd.count_text(paths, size, scheduler="sync") == model_count(text)


def test_a_long_run_without_white_space_at_a_block_end(folder):
    path = os.path.join(folder, "long")
    for run, refused in ((sd.LOOK_AHEAD - 100, False), (sd.LOOK_AHEAD + 100, True)):
        text = b"4 1 2 " + b"0" * run + b"1 1"
        with open(path, "wb") as f:
            f.write(text)
        if refused:
            with pytest.raises(ValueError, match="larger blocksize"):
                sd.count_text(path, 8, scheduler="sync")
        else:
            assert sd.count_text(path, 8, scheduler="sync") == 2  # 1 2 1 1
        # As one block it is counted whatever its runs.
        assert sd.count_text(path, len(text), scheduler="sync") == 2


def test_progress_through_dask_and_distributed(client, folder, capsys):
    from dask.diagnostics import ProgressBar
    from distributed import progress
    import io

    text = hostile_text(random.Random(367), values=20_000, n=20_000)
    path = os.path.join(folder, "input")
    with open(path, "wb") as f:
        f.write(text)
    shown = io.StringIO()
    with ProgressBar(out=shown, minimum=0, dt=0.001):
        assert sd.count_text(path, 4096, scheduler="threads") == model_count(text)
    assert "100% Completed" in shown.getvalue()
    counted = client.compute(sd.count_text(path, 4096, compute=False))
    with client.as_current():
        progress(counted)
    assert counted.result(timeout=TIMEOUT) == model_count(text)
    assert "100% Completed" in capsys.readouterr().out


def test_the_example_counts_on_a_local_cluster_on_loopback(folder):
    import subprocess
    import sys
    import time

    import psutil

    text = hostile_text(random.Random(368), values=50_000, n=49_000)
    paths = [os.path.join(folder, "a"), os.path.join(folder, "b")]
    for path, part in zip(paths, (text[:1000], text[1000:])):
        with open(path, "wb") as f:
            f.write(part)
    example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "dask_count.py")
    env = dict(os.environ, DASK_TEMPORARY_DIRECTORY=folder)
    run = subprocess.Popen([sys.executable, example, "--workers", "2", "--blocksize", "16 kiB"] + paths,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    seen = set()
    try:
        started = time.monotonic()
        while run.poll() is None and time.monotonic() - started < TIMEOUT:
            try:
                tree = [psutil.Process(run.pid)] + psutil.Process(run.pid).children(recursive=True)
                for process in tree:
                    seen.update((c.laddr.ip, c.laddr.port) for c in process.connections("inet")
                                if c.status == psutil.CONN_LISTEN)
            except psutil.NoSuchProcess:
                pass
            time.sleep(0.05)
        out, err = run.communicate(timeout=TIMEOUT)
    finally:
        run.kill()
    assert run.returncode == 0, err
    assert out.split()[-1] == str(model_count(text)).encode()
    assert seen and {ip for ip, _ in seen} == {LOOPBACK}
    assert run.poll() is not None
