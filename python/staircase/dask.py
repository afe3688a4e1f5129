"""Counts on Dask: blocks summarised where they are, the summaries kept there, counted on the
library's plan: only each block's header, its asks, questions and answers travel.

count(array)                     the count over a dask.array of integers that fit int64
count_text(paths, blocksize=..)  the count of one input spread over text files, exactly as the
                                 program prints it for their concatenation

Both run on whatever scheduler dask.compute takes (a distributed.Client made earlier, the
threaded or the synchronous scheduler), or give back a dask.delayed with compute=False.
"""

import mmap
import re

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph
from dask.utils import parse_bytes

import staircase

__all__ = ["count", "count_text"]


def _register_sizeof(sizeof=None):
    """Tells dask.sizeof what a summary holds: the length of its byte form, what it pickles to
    and what crosses between workers. Dask's memory accounting, spilling and scheduling see it
    so. Called here, and by dask through the entry point "dask.sizeof" of the installed package."""
    if sizeof is None:
        from dask.sizeof import sizeof

    @sizeof.register(staircase.Piece)
    @sizeof.register(staircase.TextPiece)
    def _summary_size(piece):
        return len(piece.to_bytes())


_register_sizeof()

# Accepted for the callers of the tree of joins that the plan replaced; 2 or more.
SPLIT_EVERY = 8


def _check_split_every(split_every):
    if split_every < 2:
        raise ValueError("split_every must be 2 or more")


def _summarize_chunk(values):
    return staircase.summarize(values)


def count(array, *, split_every=SPLIT_EVERY, compute=True, **compute_kwargs):
    """The count over the values of `array`, a one-dimensional dask.array (or anything
    dask.array.asarray takes) of integers that fit int64, in order: each chunk summarised where it is, the
    summaries joined in a tree. Returns an int, or a dask.delayed of it with compute=False;
    other keywords go to dask.compute."""
    array = da.asarray(array)
    if array.dtype.kind not in "iu" or not np.can_cast(array.dtype, np.int64, "safe"):
        raise TypeError("staircase.dask.count takes integers that fit int64 (int8 to int64, "
                        "uint8 to uint32), not " + str(array.dtype))
    if array.ndim != 1:
        raise ValueError("staircase.dask.count takes a one-dimensional array, not one of "
                         + str(array.ndim) + " dimensions")
    _check_split_every(split_every)
    name = "staircase-count-" + tokenize(array, split_every)
    pieces = name + "-summary"
    layer = {(pieces, i): (_summarize_chunk, (array.name, i)) for i in range(array.numblocks[0])}
    if not layer:
        layer[(pieces, 0)] = (_summarize_chunk, [])
    summaries = sorted(layer)
    heads = [(name + "-header", i) for i in range(len(summaries))]
    layer.update({h: (_piece_header, s, i) for i, (h, s) in enumerate(zip(heads, summaries))})
    key = _plan_layers(layer, name, [heads], summaries)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[array])
    result = Delayed(key, graph, layer=name)
    return result.compute(**compute_kwargs) if compute else result


def _piece_header(piece, place):
    return piece.header(place)


# The white space of the classic locale: no number holds one, so the text is cut there.
_SPACE = re.compile(rb"[ \t\n\v\f\r]")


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


# How far past its own bytes a block's task reads to find the white space that ends its block:
# a run of bytes without white space longer than this that crosses a block's end is refused.
LOOK_AHEAD = 1 << 16


class _Block:
    """What the task of one block is given: its index and the bytes it may read, as segments
    (an fsspec file, the offset and the length of the part of it) of the files that hold them:
    its own `own` bytes from index * blocksize, then up to LOOK_AHEAD more. Never the list of
    the input's files."""

    __slots__ = ("index", "own", "segments", "ends_text")

    def __init__(self, index, own, segments, ends_text):
        self.index = index
        self.own = own
        self.segments = segments
        self.ends_text = ends_text  # whether its bytes run to the input's end

    def __getstate__(self):
        return (self.index, self.own, self.segments, self.ends_text)

    def __setstate__(self, state):
        self.index, self.own, self.segments, self.ends_text = state

    def _bytes(self):
        parts = [_read_file(f, offset, offset + length) for f, offset, length in self.segments]
        if not parts:
            return b""
        return parts[0] if len(parts) == 1 else b"".join(parts)

    def text(self):
        """The block's text under the cut rule, as a memoryview: from the first white space at
        or after its start (its start for block 0) to the first at or after its end."""
        data = self._bytes()
        start = 0
        if self.index > 0:
            found = _SPACE.search(data, 0, self.own)
            if found is None:
                # No white space in the block: the number that runs over it is read by the block
                # that holds its start.
                return memoryview(b"")
            start = found.start()
        stop = len(data)
        if len(data) > self.own:
            found = _SPACE.search(data, self.own)
            if found is not None:
                stop = found.start()
            elif not self.ends_text:
                raise ValueError("staircase.dask.count_text: more than %d bytes without white space "
                                 "run over the end of block %d; count with a larger blocksize"
                                 % (LOOK_AHEAD, self.index))
        return memoryview(data)[start:stop]


def _blocks(files, sizes, blocksize):
    """The _Block of every block of the files' concatenation cut every `blocksize` bytes."""
    total = sum(sizes)
    count = max(1, -(-total // blocksize))
    starts = [0]
    for size in sizes:
        starts.append(starts[-1] + size)
    blocks = []
    first_file = 0
    for index in range(count):
        begin = index * blocksize
        own = max(0, min(blocksize, total - begin))
        end = min(total, begin + own + LOOK_AHEAD)
        while first_file < len(files) and starts[first_file + 1] <= begin:
            first_file += 1
        segments = []
        for k in range(first_file, len(files)):
            if starts[k] >= end:
                break
            lo, hi = max(begin, starts[k]), min(end, starts[k + 1])
            if hi > lo:
                segments.append((files[k], lo - starts[k], hi - lo))
        blocks.append(_Block(index, own, tuple(segments), end == total))
    return blocks


def _summarize_block(block):
    return staircase.summarize_text(block.text(), block.index)


def _read_again(block, reread, summary):
    """The block's summary, read again first where the plan's ReRead asks it: made beside the
    summary it replaces, where that is, and never sent."""
    if reread is None or reread[0] != block.index:
        return summary
    _, head, limit = reread
    again = staircase.summarize_text(block.text(), block.index, limit if limit else None, head)
    return summary.with_block(again)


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
    _check_split_every(split_every)
    blocks = _blocks(files, sizes, blocksize)
    name = "staircase-count-text-" + tokenize(paths_or_urlpath, sizes, blocksize, split_every,
                                              [f.fs.ukey(f.path) for f in files])
    layer = {}
    current = []
    heads = []  # lists of header keys: the first headers, then each round's new ones
    for b in blocks:
        layer[(name + "-summary", b.index)] = (_summarize_block, b)
        layer[(name + "-header", b.index)] = (_header_of, (name + "-summary", b.index))
        current.append((name + "-summary", b.index))
    heads.append([(name + "-header", b.index) for b in blocks])
    # At most two rounds of re-reading: the block's own task reads it again where the plan asks,
    # beside its summary, and only its new header travels to the planner.
    for round_ in (1, 2):
        reread = name + "-reread-%d" % round_
        layer[reread] = (_reread_of, list(heads))
        again = [(name + "-again-%d" % round_, b.index) for b in blocks]
        looked = [(name + "-again-header-%d" % round_, b.index) for b in blocks]
        for b, summary, look, header in zip(blocks, current, again, looked):
            layer[look] = (_read_again, b, reread, summary)
            layer[header] = (_new_header, look, reread, b.index)
        heads.append(looked)
        current = again
    key = _plan_layers(layer, name, list(heads), current, blocks)
    result = Delayed(key, HighLevelGraph.from_collections(name, layer, dependencies=()), layer=name)
    return result.compute(**compute_kwargs) if compute else result


# The plan's steps as tasks. The block summaries stay on the workers that made them; what
# travels: each block's header to the planner, each block's asks to it, its questions to the
# router and on to the blocks they ask, the answers back to the planner.

def _header_of(summary):
    (header,) = summary.headers()
    return header


def _new_header(summary, reread, block):
    """The block's header where the re-read was its own, or None: the planner keeps the old."""
    return _header_of(summary) if reread is not None and reread[0] == block else None


def _headers(heads):
    """Every block's latest header, from the first ones and each round's new ones."""
    latest = list(heads[0])
    for again in heads[1:]:
        latest = [h if a is None else a for h, a in zip(latest, again)]
    return latest


def _reread_of(heads):
    """The re-read the plan asks first, as (block, head, limit), or None: what the blocks'
    tasks are sent."""
    reread = staircase.Plan(_headers(heads)).reread
    return None if reread is None else (reread.block, reread.head, reread.limit)


def _plan(heads):
    plan = staircase.Plan(_headers(heads))
    if plan.reread is not None:
        raise RuntimeError("staircase.dask: the plan asks for a third re-read")
    return plan


def _all_asks(heads):
    by_block = {}
    for a in _plan(heads).asks:
        by_block.setdefault(a.block, []).append(a)
    return by_block


def _picked(by_block, block):
    """What the planner's task holds for `block`: the only part of it that travels to it."""
    return by_block.get(block, [])


def _questions_of(summary, asks, block=None):
    if block is None:
        return [q for a in asks for q in summary.questions(a)]
    # A text block's summary keeps some thousands of its prefix minima; where an ask needs those
    # after them, they are read on from the block's text, here where the block is.
    return [q for a in asks for q in summary.questions(a, lambda _: block.text())]


def _routed(heads, *questions):
    """The questions by the block they ask, the planner's own among them."""
    by_block = {}
    for q in list(_plan(heads).questions) + [q for qs in questions for q in qs]:
        if len(q):
            by_block.setdefault(q.to_block, []).append(q)
    return by_block


def _answers_of(summary, questions):
    return [summary.answer(q) for q in questions]


def _plan_count(heads, *answers):
    return _plan(heads).count([a for some in answers for a in some])


def _plan_layers(layer, name, heads, summaries, blocks=None):
    """The asks, questions, answers and count over the block summaries at `summaries` (keys, in
    block order) and their headers (`heads`: lists of keys, _headers takes them), the text
    blocks' _Block where they are text; the key of the count."""
    asked = []
    layer[name + "-all-asks"] = (_all_asks, heads)
    for i, summary in enumerate(summaries):
        layer[(name + "-asks", i)] = (_picked, name + "-all-asks", i)
        layer[(name + "-questions", i)] = (_questions_of, summary, (name + "-asks", i)) + (
            () if blocks is None else (blocks[i],))
        asked.append((name + "-questions", i))
    layer[name + "-routed"] = (_routed, heads) + tuple(asked)
    answers = []
    for i, summary in enumerate(summaries):
        layer[(name + "-to", i)] = (_picked, name + "-routed", i)
        layer[(name + "-answers", i)] = (_answers_of, summary, (name + "-to", i))
        answers.append((name + "-answers", i))
    key = name + "-count"
    layer[key] = (_plan_count, heads) + tuple(answers)
    return key


