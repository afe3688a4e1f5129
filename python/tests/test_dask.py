"""staircase.dask on a cluster of worker processes on loopback and on the local schedulers,
against the binding, the program and the model of the stream."""

import random

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import staircase
import staircase.dask as sd
from texts import count_of_values

# Every wait on the cluster is bounded: its start, each result, its shutdown.
TIMEOUT = 60


@pytest.fixture(scope="module")
def client():
    with dask.config.set({"distributed.comm.timeouts.connect": "20s"}):
        cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None, timeout=TIMEOUT)
        client = Client(cluster, timeout=TIMEOUT, set_as_default=False)
        try:
            yield client
        finally:
            client.close(timeout=TIMEOUT)
            cluster.close(timeout=TIMEOUT)


def on_cluster(client, delayed_values):
    """The values of the delayed objects, computed on the cluster, all at once."""
    return client.gather(client.compute(list(delayed_values)), asynchronous=False)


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


def test_only_summaries_travel_and_are_joined_in_a_tree():
    array = da.from_array(np.arange(1000, dtype=np.int64), chunks=10)
    graph = dict(sd.count(array, compute=False, split_every=4).__dask_graph__())
    joins = [key for key in graph if isinstance(key, tuple) and "-join-" in key[0]]
    # 100 summaries, 4 a join: 25 + 7 + 2 + 1 joins, at 4 depths.
    assert len(joins) == 35
    assert len({key[0] for key in joins}) == 4


def test_count_refuses_what_is_no_int64_array():
    with pytest.raises(TypeError):
        sd.count(da.from_array(np.arange(4.0), chunks=2))
    with pytest.raises(ValueError):
        sd.count(da.zeros((2, 2), dtype=np.int64))
    with pytest.raises(ValueError):
        sd.count(da.from_array(np.arange(4), chunks=2), split_every=1)
