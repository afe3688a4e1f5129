"""Counts on Dask: blocks summarised where they are, the summaries kept there, counted on the
library's plan: only each block's header, its asks, questions and answers travel.

count(array)                     the count over a dask.array of integers that fit int64
count_text(paths, blocksize=..)  the count of one input spread over text files, exactly as the
                                 program prints it for their concatenation

Both run on whatever scheduler dask.compute takes (a distributed.Client made earlier, the
threaded or the synchronous scheduler), or give back a dask.delayed with compute=False.
"""

import bisect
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

    # Read off the headers, never by writing the byte form: Dask asks the size of every result
    # it keeps, and writing a block summary of a rising or falling text costs more than reading
    # its text did.
    @sizeof.register(staircase.Piece)
    def _piece_size(piece):
        return _PIECE_BYTES + _elements_bytes(piece.header(0))

    @sizeof.register(staircase.TextPiece)
    def _text_piece_size(piece):
        return _TEXT_BYTES + sum(_TEXT_BLOCK_BYTES + _PIECE_BYTES + _elements_bytes(h)
                                 for h in piece.headers())


# The byte forms' fixed parts: a Piece's header; a TextPiece's magic, version, first block and
# block count; each of its blocks' flags, count's status and value, limit and values' length.
_PIECE_BYTES = 48
_TEXT_BYTES = 24
_TEXT_BLOCK_BYTES = 50


def _elements_bytes(header):
    return 8 * (header.prefix_minima + header.staircase)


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
    dask.array.asarray takes) of integers that fit int64, in order: each chunk summarised where
    it is, the summaries kept there and counted on the library's plan. Returns an int, or a
    dask.delayed of it with compute=False; other keywords go to dask.compute."""
    array = da.asarray(array)
    if array.dtype.kind not in "iu" or not np.can_cast(array.dtype, np.int64, "safe"):
        raise TypeError("staircase.dask.count takes integers that fit int64 (int8 to int64, "
                        "uint8 to uint32), not " + str(array.dtype))
    if array.ndim != 1:
        raise ValueError("staircase.dask.count takes a one-dimensional array, not one of "
                         + str(array.ndim) + " dimensions")
    _check_split_every(split_every)
    name = "staircase-count-" + tokenize(array, split_every)
    layer = {}
    chunks = array.numblocks[0]
    for i in range(max(chunks, 1)):
        layer[(name + "-summary", i)] = (_summarize_chunk, (array.name, i) if chunks else [])
        layer[(name + "-header", i)] = (_header_of_piece, (name + "-summary", i), i)
    key = _piece_layers(layer, name, max(chunks, 1))
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[array])
    result = Delayed(key, graph, layer=name)
    return result.compute(**compute_kwargs) if compute else result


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


def _read_again(block, reread):
    """The summary of `block` as the plan's ReRead (block, head, limit) asks it, or as it was
    first read where `reread` is None."""
    if reread is None:
        return _summarize_block(block)
    _, head, limit = reread
    return staircase.summarize_text(block.text(), block.index, limit if limit else None, head)


def count_text(paths_or_urlpath, blocksize="64 MiB", *, split_every=SPLIT_EVERY,
               storage_options=None, compute=True, **compute_kwargs):
    """The count of one input text spread over one or more files (a path, a list of paths, or a
    glob or URL that fsspec opens; a glob in sorted order), exactly as the program prints it
    for the files' bytes one after the other. A file's end is no white space: a number may run
    on into the next file.

    The text is cut into blocks of about `blocksize` bytes (an int or a string such as
    "64 MiB"), each moved to the next white space; each block is read and summarised by a task
    of its own, which sends the planner only the block's header and sketch. The planner reads
    again itself the block that must be (the one that holds the count where the blocks before
    it hold no number, the one that holds the n-th value inside), asks and answers the blocks'
    questions from the sketches, and has the blocks they do not suffice for read again.
    Returns an int, or a dask.delayed of it with compute=False; other keywords go to
    dask.compute."""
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
    layer = {(name + "-head", b.index): (_head_of_block, b) for b in blocks}
    key = name + "-count"
    layer[key] = (_count_text_plan,) + tuple((name + "-head", b.index) for b in blocks)
    result = Delayed(key, HighLevelGraph.from_collections(name, layer, dependencies=()), layer=name)
    return result.compute(**compute_kwargs) if compute else result


# The plan's steps as tasks. Each block's task reads and summarises it and sends the planner its
# header with a sketch: its first SKETCH_MINIMA prefix minima (the values that can ask earlier
# blocks) and the lowest SKETCH_STAIRS elements of its staircase with its highest (what answers
# them). With them the planner asks and answers in the blocks' place: on the usual shapes of
# text nothing else travels and nothing waits for a second round. Where a sketch is too short:
# - a text's planner reads the block again itself (its header carries the block's description)
#   and asks or answers with its summary;
# - an array's block keeps its summary on its worker, and the planner sends it the questions it
#   answers, or its ask with the sketches that answer it where they do (the cheaper side); the
#   questions neither can answer travel on to the blocks they ask in a second round.

# How many prefix minima a sketch holds at most, and the staircase: whole up to SKETCH_STAIRS
# elements (sawtooth values leave a few hundred), otherwise its lowest SKETCH_MINIMA and its
# highest (rising values ask only above the highest). About 10 KB pickled at most.
SKETCH_MINIMA = 64
SKETCH_STAIRS = 1024


def _sketch(header, minima_and_stairs):
    minima, stairs = minima_and_stairs
    if len(stairs) != header.staircase:
        stairs = stairs[:SKETCH_MINIMA] + stairs[-1:]
    return minima[:SKETCH_MINIMA], stairs


def _head_of_block(block):
    """A text block's header and sketch, and its description; its summary is dropped."""
    piece = _summarize_block(block)
    (header,) = piece.headers()
    return (header,) + _sketch(header, piece.sketch(block.index, SKETCH_STAIRS)) + (block,)


def _header_of_piece(piece, place):
    header = piece.header(place)
    return (header,) + _sketch(header, piece.sketch(SKETCH_STAIRS)) + (None,)


def _stairs_piece(stairs):
    """A Piece whose staircase is `stairs` (ascending), which answers questions as the block
    whose staircase it is: the summary of those values in rising order."""
    return staircase.summarize(np.array(stairs, dtype=np.int64))


def _grouped(block, values, earlier):
    """The questions of `block` for its candidates `values` (descending): one Questions for
    each earlier block of its ask, the latest first, holding the values whose target it is (the
    latest of `earlier` whose minimum is at most the value), none as well: the plan counts only
    with every asked block's answer."""
    minima = [m for _, m in earlier]
    asked = [[] for _ in earlier]
    for v in values:
        asked[bisect.bisect_right(minima, v) - 1].append(v)
    out = []
    for (to, _), vs in reversed(list(zip(earlier, asked))):
        q = staircase.Questions()
        q.from_block, q.to_block, q.values = block, to, vs
        out.append(q)
    return out


class _Planner:
    """The plan over the blocks' headers and sketches, and the answers it can give itself."""

    def __init__(self, heads):
        self.headers = [h[0] for h in heads]
        self.minima = [h[1] for h in heads]
        self.stairs = [h[2] for h in heads]
        self.blocks = [h[3] for h in heads]  # a text's blocks' descriptions; None for arrays
        self.held = {}  # blocks read again here: block -> its summary as planned
        self.rereads = {}  # block -> its ReRead, as (block, head, limit)
        self.asked = {}  # a text's block -> the Questions it answers, read again
        self.pieces = {}
        self.answers = []
        self.to_block = {}  # block -> the Questions it answers (an array's)
        self.own = {}  # block -> (its Ask, {asked block: its sketch, or None}) (an array's)
        self.plan = self._planned()

    def _planned(self):
        rounds = 0
        while True:
            plan = staircase.Plan(self.headers)
            again = plan.reread
            if again is None:
                return plan
            if rounds == 2:
                raise RuntimeError("staircase.dask: the plan asks for a third re-read")
            rounds += 1
            b = again.block
            self.rereads[b] = (b, again.head, again.limit)
            piece = _read_again(self.blocks[b], self.rereads[b])
            self.held[b] = piece
            (self.headers[b],) = piece.headers()
            self.minima[b], self.stairs[b] = _sketch(self.headers[b],
                                                     piece.sketch(b, SKETCH_STAIRS))

    def _complete(self, block):
        return len(self.stairs[block]) == self.headers[block].staircase

    def covers(self, block, low, high):
        """Whether the block's sketch answers every question in [low, high]: its staircase
        whole, or the range below the last of its lowest elements or at or above its highest."""
        stairs = self.stairs[block]
        return self._complete(block) or high <= stairs[-2] or low >= stairs[-1]

    def _known(self, block, q):
        if block not in self.pieces:
            self.pieces[block] = _stairs_piece(self.stairs[block])
        self.answers.append(self.pieces[block].answer(q))

    def answer(self, q):
        """Answered here where the planner can; otherwise by the block asked."""
        to = q.to_block
        if to in self.held:
            self.answers.append(self.held[to].answer(q))
        elif all(self.covers(to, v, v) for v in q.values):
            self._known(to, q)
        elif self.blocks[to] is not None:
            self.asked.setdefault(to, []).append(q)
        else:
            self.to_block.setdefault(to, []).append(q)

    def take(self, ask):
        i = ask.block
        minima = self.minima[i]
        if i in self.held:
            # A text block's summary keeps some thousands of its prefix minima; where an ask
            # needs those after them, they are read on from the block's text.
            questions = self.held[i].questions(ask, lambda _: self.blocks[i].text())
        elif len(minima) < SKETCH_MINIMA or minima[-1] < ask.threshold:
            # Its sketch holds every candidate.
            questions = _grouped(i, [v for v in minima if v >= ask.threshold], ask.earlier)
        else:
            # More candidates than the sketch holds: the block asks them itself, with the
            # sketch of each block it may ask where it answers the range they can reach (the
            # cheaper side); a text's block reads the others again, an array's sends the
            # questions on.
            ways = {}
            for k, (j, low) in enumerate(ask.earlier):
                high = (ask.earlier[k + 1][1] - 1 if k + 1 < len(ask.earlier)
                        else self.headers[i].first)
                if self.covers(j, low, high):
                    ways[j] = ("stairs", self.stairs[j])
                elif self.blocks[j] is not None:
                    ways[j] = ("again", self.blocks[j], self.rereads.get(j))
                else:
                    ways[j] = ("forward",)
            self.own[i] = (ask, ways)
            return
        for q in questions:
            self.answer(q)


def _plan_of(*heads):
    """The planner's task: the headers as planned, the answers it gave, and for each block the
    questions it answers and, where it asks them itself, its ask and the sketches."""
    planner = _Planner(heads)
    for ask in planner.plan.asks:
        planner.take(ask)
    for q in planner.plan.questions:
        planner.answer(q)
    return planner.headers, planner.answers, planner.to_block, planner.own


def _count_text_plan(*heads):
    """A text's count from its blocks' headers and sketches. What they cannot answer, the blocks
    read again answer, on the cluster's workers where the planner runs on one."""
    planner = _Planner(heads)
    for ask in planner.plan.asks:
        planner.take(ask)
    for q in planner.plan.questions:
        planner.answer(q)
    jobs = [(_own_answers, planner.blocks[i], ask, ways) for i, (ask, ways) in planner.own.items()]
    jobs += [(_asked_answers, planner.blocks[j], qs) for j, qs in planner.asked.items()]
    answers = list(planner.answers)
    for some in _run(jobs):
        answers.extend(some)
    return staircase.Plan(planner.headers).count(answers)


def _run(jobs):
    """The results of the jobs (function, arguments..): as tasks of their own where this runs on
    a worker of a distributed cluster (a contrived text, every block's candidates many), here
    otherwise."""
    if len(jobs) > 1:
        try:
            from distributed import get_worker, worker_client

            get_worker()
        except (ImportError, ValueError):
            pass
        else:
            with worker_client() as client:
                return client.gather([client.submit(*job, pure=False) for job in jobs])
    return [job[0](*job[1:]) for job in jobs]


def _own_answers(block, ask, ways):
    """A text block's answers to its own questions, read again: by the sketches the planner
    sent, or by the blocks asked, read again here."""
    answers = []
    text = block.text()
    for q in staircase.summarize_text(text, block.index).questions(ask, text):
        way = ways[q.to_block]
        if way[0] == "stairs":
            answers.append(_stairs_piece(way[1]).answer(q))
        else:
            answers.append(_read_again(way[1], way[2]).answer(q))
    return answers


def _asked_answers(block, questions):
    """A text block's answers to the questions that reach it, read again."""
    summary = _summarize_block(block)
    return [summary.answer(q) for q in questions]


def _answers_of(summary, planned, block):
    """The block's answers to the questions that reach it, and to its own where the sketches
    answer them; the questions that travel on to the blocks they ask."""
    _, _, to_block, own = planned
    answers = [summary.answer(q) for q in to_block.get(block, ())]
    forwarded = []
    if block in own:
        ask, ways = own[block]
        for q in summary.questions(ask):
            way = ways[q.to_block]
            if way[0] == "forward":
                forwarded.append(q)
            else:
                answers.append(_stairs_piece(way[1]).answer(q))
    return answers, forwarded


def _forwarded(planned, *answered):
    """The second round: the answers so far, and the questions forwarded, by the block asked."""
    answers = list(planned[1])
    by_block = {}
    for some, forwarded in answered:
        answers.extend(some)
        for q in forwarded:
            by_block.setdefault(q.to_block, []).append(q)
    return planned[0], answers, by_block


def _picked(routed, block):
    """What the router holds for `block`: the only part of it that travels to it."""
    return routed[2].get(block, [])


def _second_answers(summary, questions):
    return [summary.answer(q) for q in questions]


def _second_count(routed, *answered):
    return staircase.Plan(routed[0]).count(list(routed[1]) + [a for some in answered for a in some])


def _piece_layers(layer, name, blocks):
    """The plan's tasks over an array's `blocks` summaries at (name-summary, i) and their
    headers at (name-header, i): the planner, each block's answers, the second round; the key
    of the count."""
    heads = [(name + "-header", i) for i in range(blocks)]
    planned = name + "-plan"
    layer[planned] = (_plan_of,) + tuple(heads)
    answered = []
    for i in range(blocks):
        layer[(name + "-answers", i)] = (_answers_of, (name + "-summary", i), planned, i)
        answered.append((name + "-answers", i))
    routed = name + "-forwarded"
    layer[routed] = (_forwarded, planned) + tuple(answered)
    second = []
    for i in range(blocks):
        layer[(name + "-to", i)] = (_picked, routed, i)
        layer[(name + "-second", i)] = (_second_answers, (name + "-summary", i), (name + "-to", i))
        second.append((name + "-second", i))
    key = name + "-count"
    layer[key] = (_second_count, routed) + tuple(second)
    return key
