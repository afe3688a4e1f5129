"""Counts on Dask: blocks summarised where they are, only the summaries sent, joined in order in
a tree, the last join and its count done on a worker as well.

count(array)                     the count over a dask.array of int64
count_text(paths, blocksize=..)  the count of one input spread over text files, exactly as the
                                 program prints it for their concatenation

Both run on whatever scheduler dask.compute takes (a distributed.Client made earlier, the
threaded or the synchronous scheduler), or give back a dask.delayed with compute=False.
"""

import mmap
import re
from functools import partial

import dask
import dask.array as da
from dask.base import tokenize
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph
from dask.utils import parse_bytes

import staircase

__all__ = ["count", "count_text"]

# How many summaries one task of the tree joins.
SPLIT_EVERY = 8


def _join_all(*pieces):
    joined = pieces[0]
    for piece in pieces[1:]:
        joined = staircase.join(joined, piece)
    return joined


def _tree(name, leaves, finish, split_every):
    """The graph that joins the summaries at `leaves` (keys) in order, `split_every` a task, and
    runs finish() on the whole: a Delayed of finish's result."""
    if split_every < 2:
        raise ValueError("split_every must be 2 or more")
    layer = {}
    level = list(leaves)
    depth = 0
    while len(level) > 1:
        up = []
        for i in range(0, len(level), split_every):
            key = (name + "-join-" + str(depth), i // split_every)
            layer[key] = (_join_all,) + tuple(level[i:i + split_every])
            up.append(key)
        level = up
        depth += 1
    key = name + "-result"
    layer[key] = (finish, level[0])
    return key, layer


def _summarize_chunk(values):
    return staircase.summarize(values)


def _values_count(piece):
    return piece.count


def count(array, *, split_every=SPLIT_EVERY, compute=True, **compute_kwargs):
    """The count over the values of `array`, a one-dimensional dask.array (or anything
    dask.array.asarray takes) of int64, in order: each chunk summarised where it is, the
    summaries joined in a tree. Returns an int, or a dask.delayed of it with compute=False;
    other keywords go to dask.compute."""
    array = da.asarray(array)
    if array.dtype != "int64":
        raise TypeError("staircase.dask.count takes int64 values, not " + str(array.dtype))
    if array.ndim != 1:
        raise ValueError("staircase.dask.count takes a one-dimensional array, not one of "
                         + str(array.ndim) + " dimensions")
    name = "staircase-count-" + tokenize(array, split_every)
    pieces = name + "-summary"
    layer = {(pieces, i): (_summarize_chunk, (array.name, i))
             for i in range(array.numblocks[0])}
    if not layer:
        layer[(pieces, 0)] = (_summarize_chunk, [])
    key, joins = _tree(name, sorted(layer), _values_count, split_every)
    layer.update(joins)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[array])
    result = Delayed(key, graph, layer=name)
    return result.compute(**compute_kwargs) if compute else result


# The white space of the classic locale: no number holds one, so the text is cut there.
_SPACE = re.compile(rb"[ \t\n\v\f\r]")
# How much a task reads at a time when it looks for the white space that ends its block.
_LOOK_AHEAD = 1 << 16


def _read_file(f, begin, end):
    """Bytes `begin` to `end` of the fsspec file `f`: a view of the file mapped into memory where
    it is local (no copy; the view keeps the mapping), read otherwise. A file of its own each
    time: tasks on threads of one worker share `f`."""
    if "file" in _protocols(f.fs) and end > begin:
        # Only the range, its pages mapped at once (MAP_POPULATE): workers that fault their
        # blocks in page by page slow one another down.
        start = begin - begin % mmap.ALLOCATIONGRANULARITY
        with open(f.path, "rb") as handle:
            mapped = mmap.mmap(handle.fileno(), end - start, flags=mmap.MAP_SHARED | _POPULATE,
                               prot=mmap.PROT_READ, offset=start)
        return memoryview(mapped)[begin - start:]
    with f.fs.open(f.path, mode="rb") as handle:
        handle.seek(begin)
        return handle.read(end - begin)


_POPULATE = getattr(mmap, "MAP_POPULATE", 0)


def _protocols(fs):
    return (fs.protocol,) if isinstance(fs.protocol, str) else tuple(fs.protocol)


class _Input:
    """One input text spread over files, in order: what each task gets to read its block.
    Holds fsspec's OpenFile objects, which pickle to the workers, and the files' sizes."""

    def __init__(self, files, sizes):
        self.files = files
        self.sizes = sizes
        self.starts = [0]
        for size in sizes:
            self.starts.append(self.starts[-1] + size)

    @property
    def size(self):
        return self.starts[-1]

    def read(self, begin, end):
        """The bytes of the concatenation from `begin` to `end` (clipped to its size), as a
        bytes-like object."""
        parts = []
        end = min(end, self.size)
        for f, start, size in zip(self.files, self.starts, self.sizes):
            if begin >= end:
                break
            if start + size <= begin or size == 0:
                continue
            part = _read_file(f, begin - start, min(end, start + size) - start)
            parts.append(part)
            begin += len(part)
        if not parts:
            return b""
        return parts[0] if len(parts) == 1 else b"".join(parts)

    def cut_at_or_after(self, at):
        """The cut rule: the offset of the first white-space byte at or after `at`, or the
        text's size."""
        while at < self.size:
            ahead = self.read(at, at + _LOOK_AHEAD)
            found = _SPACE.search(ahead)
            if found:
                return at + found.start()
            at += len(ahead)
        return self.size

    def block(self, index, blocksize):
        """The text of block `index`, as a memoryview: from the cut at or after
        index * blocksize (0 for the first) to the cut at or after the next block's."""
        begin = index * blocksize
        end = begin + blocksize
        stop = self.cut_at_or_after(end) if end < self.size else self.size
        data = self.read(begin, stop)
        start = 0
        if index > 0:
            found = _SPACE.search(data, 0, blocksize)
            if found is None:
                # No white space in the block: the number that runs over it is read by the block
                # that holds its start.
                return memoryview(b"")
            start = found.start()
        return memoryview(data)[start:]


def _summarize_block(text_input, index, blocksize):
    return staircase.summarize_text(text_input.block(index, blocksize), index)


def _text_count(text_input, blocksize, whole):
    # The block holding the n-th value strictly inside is read again, up to it, here.
    return whole.count(lambda block: text_input.block(block, blocksize))


def count_text(paths_or_urlpath, blocksize="64 MiB", *, split_every=SPLIT_EVERY,
               storage_options=None, compute=True, **compute_kwargs):
    """The count of one input text spread over one or more files (a path, a list of paths, or a
    glob or URL that fsspec opens; a glob in sorted order), exactly as the program prints it
    for the files' bytes one after the other. A file's end is no white space: a number may run
    on into the next file.

    The text is cut into blocks of about `blocksize` bytes (an int or a string such as
    "64 MiB"), each moved to the next white space; each block is read and summarised by a task
    of its own, the summaries joined in order in a tree, and the block that holds the n-th value,
    where the whole needs it, read again by the task that finishes the count. Returns an int,
    or a dask.delayed of it with compute=False; other keywords go to dask.compute."""
    import fsspec  # Dask's own way to files, local or remote

    blocksize = parse_bytes(blocksize) if isinstance(blocksize, str) else int(blocksize)
    if blocksize < 1:
        raise ValueError("blocksize must be 1 byte or more")
    files = fsspec.open_files(paths_or_urlpath, mode="rb", **(storage_options or {}))
    if not files:
        raise FileNotFoundError("no file matches " + repr(paths_or_urlpath))
    sizes = [f.fs.size(f.path) for f in files]
    text_input = _Input(files, sizes)
    blocks = max(1, -(-text_input.size // blocksize))
    name = "staircase-count-text-" + tokenize(paths_or_urlpath, sizes, blocksize, split_every,
                                              [f.fs.ukey(f.path) for f in files])
    summaries = name + "-summary"
    layer = {(summaries, i): (_summarize_block, text_input, i, blocksize) for i in range(blocks)}
    key, joins = _tree(name, sorted(layer), partial(_text_count, text_input, blocksize),
                       split_every)
    layer.update(joins)
    result = Delayed(key, HighLevelGraph.from_collections(name, layer, dependencies=()), layer=name)
    return result.compute(**compute_kwargs) if compute else result

