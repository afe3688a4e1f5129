"""The binding against the C++ tests' case table, the built program and the model of the
stream; every type error; the byte form and pickling."""

import array
import copy
import mmap
import os
import pickle
import pydoc
import random
import struct
import tempfile
import threading

import numpy as np
import pytest

import staircase
from texts import (INT64_MAX, INT64_MIN, case_table, count_of_values, falling_runs, hostile_text,
                   hostile_texts, model_count, program_counts)

CASES = case_table()


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory() as path:
        yield path


def test_the_case_table_is_there():
    assert len(CASES) > 50
    assert (b"5 1 2 1 0 1", 3) in CASES


@pytest.mark.parametrize("threads", [0, 1, 3])
def test_count_text_gives_the_case_tables_counts(threads):
    wrong = [(text, want, staircase.count_text(text, threads)) for text, want in CASES
             if staircase.count_text(text, threads) != want]
    assert wrong == []


def test_the_model_gives_the_case_tables_counts():
    # The model is the oracle of the hostile texts: it must agree with the table first.
    assert [(t, c) for t, c in CASES if model_count(t) != c] == []


def test_every_byte_container_is_counted_as_bytes(folder):
    for text, want in CASES:
        assert staircase.count_text(bytearray(text)) == want
        assert staircase.count_text(memoryview(text)) == want
        assert staircase.count_text(memoryview(b"##" + text + b"##")[2:-2]) == want
        assert staircase.count_text(np.frombuffer(text, dtype=np.uint8)) == want
        if text:
            with open(os.path.join(folder, "t"), "wb") as f:
                f.write(text)
            with open(os.path.join(folder, "t"), "rb") as f, \
                    mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                assert staircase.count_text(mapped) == want


def test_count_file_on_the_case_table(folder):
    path = os.path.join(folder, "input")
    for text, want in CASES:
        with open(path, "wb") as f:
            f.write(text)
        assert staircase.count_file(path) == want
        assert staircase.count_file(path.encode(), threads=2) == want


def test_count_file_reads_what_it_cannot_map(folder):
    # A pipe is read, not mapped.
    path = os.path.join(folder, "fifo")
    os.mkfifo(path)
    # Far more than a pipe holds, and every value counts: rising, no value matches.
    n = 200_000
    text = (str(n) + "\n" + "\n".join(map(str, range(1, n + 1)))).encode()

    def write():
        with open(path, "wb") as f:
            f.write(text)

    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    try:
        assert staircase.count_file(path) == n
    finally:
        writer.join(timeout=60)


def test_count_file_errors(folder):
    with pytest.raises(FileNotFoundError):
        staircase.count_file(os.path.join(folder, "missing"))
    with pytest.raises(IsADirectoryError):
        staircase.count_file(folder)
    with pytest.raises(TypeError):
        staircase.count_file(3.5)


def test_hostile_texts_against_the_model_and_the_program():
    texts = hostile_texts(seed=36, how_many=3000)
    got = [staircase.count_text(t) for t in texts]
    assert [(t, g) for t, g in zip(texts, got) if g != model_count(t)] == []
    # The program, started once a text, on a part of them.
    some = texts[:300]
    assert [(t, g) for t, g, p in zip(some, got, program_counts(some)) if g != p] == []


@pytest.mark.parametrize("seed", range(4))
def test_long_hostile_texts_split_over_threads(seed):
    # Over 512 KiB, so that the text is cut into pieces on threads; the failure, if any, and the
    # n-th value anywhere in it.
    rng = random.Random(seed)
    text = hostile_text(rng, values=300_000, n=rng.randrange(1, 300_000))
    want = model_count(text)
    assert [staircase.count_text(text, t) for t in (1, 2, 5, 0)] == [want] * 4
    assert program_counts([text]) == [want]


def values_of(rng, size):
    pool = [0, 1, -1, 2, 3, INT64_MAX, INT64_MIN, INT64_MAX - 1, 7]
    return [rng.choice(pool) if rng.random() < 0.5 else rng.randrange(-5, 6) for _ in range(size)]


def test_count_of_values_in_every_form():
    rng = random.Random(1)
    for size in list(range(0, 40)) + [1000, 70_000, 200_001]:
        values = values_of(rng, size)
        want = count_of_values(values)
        as_array = np.array(values, dtype=np.int64)
        assert staircase.count(values) == want
        assert staircase.count(tuple(values)) == want
        assert staircase.count(iter(values)) == want
        assert staircase.count(as_array) == want
        assert staircase.count(as_array, threads=4) == want
        assert staircase.count(as_array, threads=0) == want
        assert staircase.count(array.array("q", values)) == want
        assert staircase.count(memoryview(as_array).cast("B").cast("q")) == want
        assert staircase.count([np.int64(v) for v in values]) == want
        # A strided view is gathered first; a read-only one counted in place.
        doubled = np.repeat(as_array, 2)[::2]
        assert staircase.count(doubled) == want
        as_array.flags.writeable = False
        assert staircase.count(as_array) == want
        text = (str(size) + " " + " ".join(map(str, values))).encode()
        assert staircase.count_text(text) == want


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: staircase.count(np.arange(3, dtype=np.float64)), TypeError),
        (lambda: staircase.count(np.arange(3, dtype=np.uint64)), TypeError),
        (lambda: staircase.count(np.zeros(3, dtype=bool)), TypeError),
        (lambda: staircase.count(memoryview(b"12345678").cast("Q")), TypeError),
        (lambda: staircase.count(b"12345678"), TypeError),
        (lambda: staircase.count("5 1 2"), TypeError),
        (lambda: staircase.count(None), TypeError),
        (lambda: staircase.count(5), TypeError),
        (lambda: staircase.count([1, 2.0]), TypeError),
        (lambda: staircase.count([1, "2"]), TypeError),
        (lambda: staircase.count([1, None]), TypeError),
        (lambda: staircase.count([1 << 63]), OverflowError),
        (lambda: staircase.count([-(1 << 63) - 1]), OverflowError),
        (lambda: staircase.count([0, 10**30]), OverflowError),
        (lambda: staircase.count(np.zeros((2, 2), dtype=np.int64)), ValueError),
        (lambda: staircase.count([1], threads=-1), ValueError),
        (lambda: staircase.count([1], threads=1.5), TypeError),
        (lambda: staircase.summarize(np.arange(3, dtype=np.float32)), TypeError),
        (lambda: staircase.summarize([1 << 64]), OverflowError),
        (lambda: staircase.summarize("1 2"), TypeError),
        (lambda: staircase.count_text("5 1 2 1 0 1"), TypeError),
        (lambda: staircase.count_text(None), TypeError),
        (lambda: staircase.count_text([53, 32, 49]), TypeError),
        (lambda: staircase.count_text(np.arange(3, dtype=np.int64)), TypeError),
        (lambda: staircase.count_text(memoryview(b"5 1 2 1 0 1")[::2]), TypeError),
        (lambda: staircase.count_text(b"1 1", threads=-2), ValueError),
        (lambda: staircase.count_file(None), TypeError),
        (lambda: staircase.join(staircase.Piece(), None), TypeError),
        (lambda: staircase.join([1], staircase.Piece()), TypeError),
        (lambda: staircase.Piece.from_bytes("STCP"), TypeError),
        (lambda: staircase.Piece.from_bytes(None), TypeError),
    ],
)
def test_type_errors(call, error):
    with pytest.raises(error):
        call()


# Every integer type whose values all fit int64, in both byte orders: NumPy's safe casts.
FITTING_TYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32"]


@pytest.mark.parametrize("name", FITTING_TYPES)
@pytest.mark.parametrize("order", ["=", "<", ">"])
def test_every_integer_type_that_fits_int64_is_counted(name, order):
    dtype = np.dtype(name).newbyteorder(order)
    info = np.iinfo(dtype)
    rng = random.Random(name + order)
    pool = [info.min, info.max, info.min + 1, info.max - 1, 0, 1, 2] + ([-1, -2] if info.min else [])
    for size in (0, 1, 2, 7, 300, 5000):
        values = [rng.choice(pool) if rng.random() < 0.5 else rng.randrange(0, 6) for _ in range(size)]
        want = count_of_values(values)
        typed = np.array(values, dtype=dtype)
        assert staircase.count(typed) == want, (dtype, values)
        assert staircase.count(np.repeat(typed, 2)[::2]) == want
        assert staircase.count(typed, threads=3) == want
        assert staircase.summarize(typed) == staircase.summarize(values)
        if order == "=":
            assert staircase.count(memoryview(typed)) == want
            assert staircase.count(array.array(typed.dtype.char, values)) == want


@pytest.mark.parametrize(
    "values, named",
    [
        (np.arange(3, dtype=np.uint64), "uint64"),
        (np.arange(3, dtype=">u8"), ">u8"),
        (np.arange(3, dtype=np.float16), "float16"),
        (np.arange(3, dtype=np.float32), "float32"),
        (np.arange(3, dtype=np.float64), "float64"),
        (np.arange(3, dtype=np.complex128), "complex128"),
        (np.zeros(3, dtype=bool), "bool"),
        (np.array([1, 2], dtype=object), "object"),
        (np.array(["1", "2"]), "<U1"),
        (np.zeros(3, dtype="datetime64[s]"), "datetime64[s]"),
        (np.zeros(3, dtype=[("a", "i8")]), "[('a', '<i8')]"),
        (memoryview(b"12345678").cast("Q"), "format 'Q'"),
        (array.array("d", [1.0]), "format 'd'"),
    ],
)
def test_types_beyond_int64_are_refused_naming_their_type(values, named):
    for function in (staircase.count, staircase.summarize):
        with pytest.raises(TypeError) as refused:
            function(values)
        assert named in str(refused.value)
        assert function.__name__ + "()" in str(refused.value)


def threads_seen_while(call):
    """How many threads this process started while call() ran (it must release the GIL): new
    thread ids, so that a thread of an earlier test ending meanwhile does not hide one."""
    def now():
        return set(os.listdir("/proc/self/task"))

    before = now()
    done = threading.Event()
    seen = set()
    watcher_id = []

    def watch():
        watcher_id.append(str(threading.get_native_id()))
        while not done.is_set():
            seen.update(now() - before)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        call()
    finally:
        done.set()
        watcher.join()
    return len(seen - set(watcher_id))


def library_threads():
    """The library's own threads in this process (it names them "staircase"), and the CPU time
    they have taken, in clock ticks."""
    count, ticks = 0, 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/stat", encoding="ascii", errors="replace") as f:
                stat = f.read()
        except FileNotFoundError:  # a thread that has ended since
            continue
        if stat[stat.index("(") + 1:stat.rindex(")")] == "staircase":
            fields = stat[stat.rindex(")") + 2:].split()
            count += 1
            ticks += int(fields[11]) + int(fields[12])  # utime and stime
    return count, ticks


def test_every_count_runs_on_one_thread_unless_told(folder):
    text = b"40000000 " + b"7 3 " * 20_000_000
    path = os.path.join(folder, "input")
    with open(path, "wb") as f:
        f.write(text)
    values = np.tile(np.array([7, 3], dtype=np.int64), 20_000_000)
    calls = {"count": lambda: staircase.count(values), "count_text": lambda: staircase.count_text(text),
             "count_file": lambda: staircase.count_file(path)}
    # The library keeps its threads once started (by an earlier test, perhaps): none is started
    # for these calls, and none that is there works for them.
    ticks_before = library_threads()[1]
    assert {name: threads_seen_while(call) for name, call in calls.items()} == dict.fromkeys(calls, 0)
    assert library_threads()[1] == ticks_before
    # threads= puts the library's threads to work.
    staircase.count_text(text, threads=4)
    count, ticks = library_threads()
    assert count > 0
    assert ticks > ticks_before


def test_the_gil_is_released_and_the_buffer_held_while_counting():
    # A bytearray whose buffer is held cannot change size: resizing it while another thread
    # counts it fails, and the count is of the bytes as they were.
    text = bytearray(b"5000000 " + b"1 2 " * 2_000_000)
    started = threading.Event()
    result = []

    def work():
        started.set()
        result.append(staircase.count_text(text, 1))

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    resized = 0
    refused = 0
    while worker.is_alive():
        try:
            text.extend(b" 9")
            del text[-2:]
            resized += 1
        except BufferError:
            refused += 1
    worker.join()
    # The main thread ran Python while the count ran, and found the buffer held each time.
    assert refused > 0
    assert result == [count_of_values([1, 2] * 2_000_000 + [0] * 1_000_000)]


def brute_piece(values):
    """What a piece holds, from the definitions."""
    minima = [v for i, v in enumerate(values) if all(v < u for u in values[:i])]
    stair = sorted({v for i, v in enumerate(values) if all(u >= v for u in values[i:])})
    return len(values), 0 in values, minima, stair


def test_summarize_against_the_definitions():
    rng = random.Random(7)
    for size in range(0, 30):
        for _ in range(20):
            values = values_of(rng, size)
            piece = staircase.summarize(values)
            n, zero, minima, stair = brute_piece(values)
            assert (piece.size, piece.holds_zero) == (n, zero)
            assert list(piece.prefix_minima) == minima
            assert list(piece.staircase) == stair
            assert piece.count == count_of_values(values)
            assert piece.inner_matches == n - int(zero) - piece.count
            assert piece.prefix_minima.dtype == np.int64


def test_join_at_every_split_and_in_any_grouping():
    rng = random.Random(8)
    for size in range(0, 24):
        values = values_of(rng, size)
        whole = staircase.summarize(values)
        for cut in range(size + 1):
            left, right = staircase.summarize(values[:cut]), staircase.summarize(values[cut:])
            assert staircase.join(left, right) == whole
        a, b, c = (staircase.summarize(values[i::3]) for i in range(3))
        assert staircase.join(staircase.join(a, b), c) == staircase.join(a, staircase.join(b, c))
        assert staircase.join(staircase.Piece(), whole) == whole == staircase.join(whole, staircase.Piece())


def test_join_refuses_sizes_beyond_int64():
    huge = staircase.Piece.from_bytes(struct.pack("<4sIqqqqqqq", b"STCP", 1, INT64_MAX,
                                                  INT64_MAX - 1, 1, 1, 1, 0, 0))
    assert huge.count == 0
    with pytest.raises(OverflowError):
        staircase.join(huge, staircase.summarize([1]))


def test_pieces_are_read_only_values():
    piece = staircase.summarize([3, 1, 2])
    with pytest.raises(ValueError):
        piece.staircase[0] = 5
    with pytest.raises(AttributeError):
        piece.size = 4
    minima = piece.prefix_minima
    del piece
    assert list(minima) == [3, 1]  # the view keeps its piece alive
    assert staircase.summarize([1, 2]) != staircase.summarize([2, 1])
    assert (staircase.summarize([1]) == 1) is False
    assert len({staircase.summarize([1, 2]), staircase.join(staircase.summarize([1]),
                                                            staircase.summarize([2]))}) == 1


def test_byte_form_round_trips_and_pickles():
    rng = random.Random(9)
    pieces = [staircase.Piece()] + [staircase.summarize(values_of(rng, s)) for s in (1, 5, 300)]
    pieces.append(staircase.summarize(np.arange(100_000, dtype=np.int64)))
    for piece in pieces:
        data = piece.to_bytes()
        assert isinstance(data, bytes)
        assert data[:4] == b"STCP" and struct.unpack_from("<I", data, 4) == (1,)
        assert len(data) == 48 + 8 * (len(piece.prefix_minima) + len(piece.staircase))
        assert staircase.Piece.from_bytes(data) == piece
        assert staircase.Piece.from_bytes(bytearray(data)) == piece
        assert staircase.Piece.from_bytes(memoryview(data)) == piece
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            assert pickle.loads(pickle.dumps(piece, protocol)) == piece
        assert copy.deepcopy(piece) == piece and copy.copy(piece) == piece


def test_bad_bytes_raise_the_librarys_message():
    good = staircase.summarize([1, 2, 1, 0, 1]).to_bytes()
    bad = [good[:-1], good + b"\0", b"STCQ" + good[4:], good[:4] + b"\2" + good[5:], b""]
    flipped = bytearray(good)
    flipped[24] = 0  # the flag of the 0 cleared, with a 0 among the elements
    bad.append(bytes(flipped))
    for data in bad:
        with pytest.raises(ValueError, match="staircase::Piece::from_bytes"):
            staircase.Piece.from_bytes(data)
    # Any byte changed is read back as a piece or refused, never anything else.
    for i in range(len(good)):
        for value in (0, 1, 0x7F, 0xFF):
            changed = bytearray(good)
            changed[i] = value
            try:
                staircase.Piece.from_bytes(bytes(changed))
            except ValueError as e:
                assert "staircase::Piece::from_bytes" in str(e)


def test_repr_is_readable():
    assert repr(staircase.summarize([1, 2, 1, 0, 1])) == (
        "staircase.Piece(size=5, count=3, holds_zero=True, inner_matches=1, "
        "prefix_minima=[1, 0], staircase=[0, 1])")
    long_one = repr(staircase.summarize(list(range(100))))
    assert "staircase=[0, 1, 2, 3, 4, 5, 6, 7, ... 100 in all]" in long_one


def test_help_renders_cleanly():
    # Each function's help shows its call once, then prose in lines a terminal holds.
    for name in ("count", "count_text", "count_file", "summarize", "join", "summarize_text",
                 "next_cut"):
        function = getattr(staircase, name)
        shown = pydoc.render_doc(function, renderer=pydoc.plaintext).splitlines()
        assert shown[2].startswith(name + "("), shown
        calls = [line for line in shown[3:] if line.strip().startswith(name + "(")]
        assert calls == [], (name, calls)
        assert max(len(line) for line in shown) <= 100, name
        assert not any("  " in line.strip() for line in shown), name
    for cls in (staircase.Piece, staircase.TextPiece):
        doc = pydoc.render_doc(cls, renderer=pydoc.plaintext)
        assert max(len(line) for line in cls.__doc__.splitlines()) <= 100
    join = pydoc.render_doc(staircase.join, renderer=pydoc.plaintext)
    assert "TextPieces" in join and "ValueError" in join and "OverflowError" in join


def test_help_says_what_each_takes():
    for name in ("count", "count_text", "count_file", "summarize", "join"):
        function = getattr(staircase, name)
        assert len(function.__doc__) > 80
        assert pickle.loads(pickle.dumps(function)) is function
    assert "count(values, threads=1)" in pydoc.render_doc(staircase)
    assert "int64" in staircase.count.__doc__
    assert "bytes" in staircase.count_text.__doc__
    assert staircase.__version__.count(".") == 2


def count_in_blocks(text, blocksize, rng):
    """The count of `text` cut at the cut rule, each block summarised alone, joined in a random
    tree, and the second look taken where the whole asks for one."""
    from texts import cuts_of

    cuts = cuts_of(text, blocksize)
    blocks = [text[a:b] for a, b in zip(cuts, cuts[1:])]
    level = [staircase.summarize_text(b, i) for i, b in enumerate(blocks)]
    while len(level) > 1:
        at = rng.randrange(len(level) - 1)
        level[at:at + 2] = [staircase.join(level[at], level[at + 1])]
    whole = level[0]
    return whole.count(lambda block: blocks[block])


def test_text_pieces_in_blocks_against_the_model():
    from texts import nth_value_texts

    rng = random.Random(34)
    texts = hostile_texts(seed=341, how_many=1500)
    for _ in range(60):
        texts += nth_value_texts(rng)
    wrong = []
    for text in texts:
        for blocksize in {1, 2, 3, 7, rng.randrange(1, len(text) + 2), len(text) + 1}:
            got = count_in_blocks(text, blocksize, rng)
            if got != model_count(text):
                wrong.append((text, blocksize, got))
    assert wrong == []


def test_text_pieces_against_the_program_and_the_table():
    rng = random.Random(35)
    for text, want in CASES:
        sizes = (1, 4, 64) if len(text) < 2000 else (64, 1000, 4096)
        assert [count_in_blocks(text, b, rng) for b in sizes] == [want] * 3
    texts = hostile_texts(seed=342, how_many=200)
    got = [count_in_blocks(t, rng.randrange(1, 20), rng) for t in texts]
    assert [(t, g) for t, g, p in zip(texts, got, program_counts(texts)) if g != p] == []


def test_text_piece_forms_and_errors():
    text = b"5 1 2 1 0 1 7 7"
    whole = staircase.summarize_text(text, 0)
    assert (whole.count(), whole.n) == (3, 5)
    (header,) = whole.headers()
    assert (header.values, header.zero, header.minimum, header.first) == (5, True, 0, 1)
    assert repr(whole) == "staircase.TextPiece(blocks=0..1, n=5)"
    assert staircase.TextPiece().empty and staircase.join(staircase.TextPiece(), whole) == whole
    later = staircase.summarize_text(b" 1 2", 2)
    with pytest.raises(ValueError):
        staircase.join(whole, later)  # block 1 is missing
    with pytest.raises(ValueError):
        staircase.summarize_text(b"1 2", 0, 1)  # block 0 needs no second look
    with pytest.raises(RuntimeError):
        later.count()  # no count in it
    with pytest.raises(TypeError):
        staircase.join(whole, staircase.summarize([1]))
    with pytest.raises(TypeError):
        staircase.summarize_text("5 1 2", 0)
    with pytest.raises(ValueError):
        staircase.summarize_text(b"5 1 2", -1)
    with pytest.raises(ValueError, match="next_cut"):
        staircase.next_cut(b"5 1", -1)

    with pytest.raises(TypeError):
        staircase.next_cut("5 1", 0)
    assert [staircase.next_cut(text, at) for at in (0, 1, 2, 14, 15, 99)] == [1, 1, 3, 15, 15, 15]


def test_falling_runs_are_read_on_from_their_blocks_text():
    # The same falling run in every block: a summary keeps some thousands of its prefix minima,
    # and the rest are read on from the block's text, through count's and questions' block_text.
    text, width = falling_runs(3)
    blocks = [text[at:at + width] for at in range(0, len(text), width)]
    pieces = [staircase.summarize_text(b, i) for i, b in enumerate(blocks)]
    assert all(p.headers()[0].prefix_minima < 20_000 for p in pieces[1:])
    whole = pieces[0]
    for p in pieces[1:]:
        whole = staircase.join(whole, p)
    want = program_counts([text])[0]
    assert model_count(text) == want
    with pytest.raises(RuntimeError, match="texts"):
        whole.count()
    read = []
    assert whole.count(lambda k: read.append(k) or blocks[k]) == want
    assert sorted(set(read)) == [2, 3]
    travelled = pickle.loads(pickle.dumps(whole))
    assert travelled == whole and whole.to_bytes()[4] == 3
    assert travelled.count(lambda k: blocks[k]) == want
    # The plan's steps: each block asks with its own text at hand, as bytes or as a callable.
    plan = staircase.Plan(whole.headers())
    assert [a.block for a in plan.asks] == [2, 3]
    answers = []
    for ask in plan.asks:
        piece = pieces[ask.block]
        with pytest.raises(RuntimeError, match="questions"):
            piece.questions(ask)
        asked = piece.questions(ask, blocks[ask.block])
        assert asked == piece.questions(ask, memoryview(blocks[ask.block]))
        assert asked == piece.questions(ask, lambda k: blocks[k])
        answers += [pieces[q.to_block].answer(q) for q in asked]
    assert plan.count(answers) == want
    with pytest.raises(ValueError, match="bytes"):
        pieces[2].questions(plan.asks[0], blocks[2] + b" ")  # not the text it was read from
    with pytest.raises(TypeError):
        pieces[2].questions(plan.asks[0], 5)


def test_questions_read_no_text_where_the_kept_minima_answer():
    # Falling runs each below the one before: no block asks about values past those it keeps;
    # a block's text is never asked for.
    text = b"60000" + b"".join(b" %d" % v for v in range(60_000, 0, -1))
    cuts = [0, staircase.next_cut(text, len(text) // 3), staircase.next_cut(text, 2 * len(text) // 3),
            len(text)]
    pieces = [staircase.summarize_text(text[a:b], i) for i, (a, b) in enumerate(zip(cuts, cuts[1:]))]
    whole = staircase.join(staircase.join(pieces[0], pieces[1]), pieces[2])
    assert whole.count() == 60_000
    # A block whose first values can match before it, those it keeps falling past them.
    rising = b"40000 " + b" ".join(b"%d" % v for v in range(10_001, 30_001))
    falling = b"".join(b" %d" % v for v in range(20_000, 0, -1))
    pieces = [staircase.summarize_text(rising, 0), staircase.summarize_text(falling, 1)]
    (ask,) = staircase.Plan([p.headers()[0] for p in pieces]).asks
    called = []
    asked = pieces[1].questions(ask, lambda k: called.append(k) or falling)
    assert called == [] and asked == pieces[1].questions(ask) != []
    assert staircase.join(pieces[0], pieces[1]).count() == model_count(rising + falling)


@pytest.mark.parametrize("index", [-1, -2, -3, -(1 << 32), -(1 << 62), -(1 << 63)])
def test_a_negative_block_index_is_refused(index):
    # Not taken as the huge unsigned index it would wrap to: the binding says it is negative.
    for limit in (None, 1, 5):
        with pytest.raises(ValueError, match="index is 0 or more"):
            staircase.summarize_text(b" 1 2", index, limit)


def test_text_piece_byte_form_and_pickles():
    rng = random.Random(36)
    for text in hostile_texts(seed=343, how_many=200):
        from texts import cuts_of

        cuts = cuts_of(text, rng.randrange(1, 12))
        pieces = [staircase.summarize_text(text[a:b], i) for i, (a, b) in enumerate(zip(cuts, cuts[1:]))]
        joined = pieces[0]
        for p in pieces[1:]:
            joined = staircase.join(joined, p)
        for piece in pieces + [joined, staircase.TextPiece()]:
            data = piece.to_bytes()
            assert data[:4] == b"STCT"
            assert staircase.TextPiece.from_bytes(data) == piece
            assert pickle.loads(pickle.dumps(piece)) == piece
            with pytest.raises(ValueError, match="TextPiece"):
                staircase.TextPiece.from_bytes(data[:-1])
