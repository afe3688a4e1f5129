"""What crosses between the tasks of a staircase.dask graph: the pickled size of each task
result that a task of another block, or of the planner, takes. A cluster sends between its
workers at most that. bench/dask_count.py prints it; python/tests/test_dask.py bounds it."""

import pickle

from dask.callbacks import Callback


def keys_in(task, graph):
    """The keys of `graph` that `task` takes."""
    found = []
    stack = [task]
    while stack:
        item = stack.pop()
        if isinstance(item, (tuple, list)):
            try:
                if isinstance(item, tuple) and item in graph:
                    found.append(item)
                    continue
            except TypeError:  # a tuple holding lists: no key
                pass
            stack.extend(item)
        elif isinstance(item, str) and item in graph:
            found.append(item)
    return found


def sides(graph):
    """(side_of, crossing): the side of each key (its block's index, or None for the
    planner's), and the keys whose results a task of another side takes."""
    deps = {key: keys_in(task, graph) for key, task in graph.items()}
    side = {}

    def side_of(key):
        # A block's tasks are on its side; a task that takes only the planner's results (its
        # part of them for one block) on the planner's.
        if key not in side:
            below = deps[key]
            side[key] = None if not isinstance(key, tuple) or (
                below and all(side_of(k) is None for k in below)) else key[1]
        return side[key]

    return side_of, {k for key in graph for k in deps[key] if side_of(k) != side_of(key)}


def crossing(delayed, **compute_kwargs):
    """Computes `delayed` (on the threaded scheduler unless told otherwise); returns its result,
    the pickled size of each result that crosses, by key, and the side of each key."""
    graph = dict(delayed.__dask_graph__())
    side_of, crosses = sides(graph)
    sizes = {}

    class Sizes(Callback):
        def _posttask(self, key, result, dsk, state, worker_id):
            if key in crosses:
                sizes[key] = len(pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL))

    with Sizes():
        got = delayed.compute(**dict({"scheduler": "threads"}, **compute_kwargs))
    return got, sizes, side_of
