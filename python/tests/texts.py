"""What the Python tests share: a model of the count of a whole input written from the stream's
rules alone, the built program as the other oracle, the case table of the C++ tests, and hostile
texts."""

import os
import random
import re
import subprocess

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1
SPACE = b" \t\n\v\f\r"

# One read: white space skipped, then an optional sign and digits.
_READ = re.compile(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)?")


def read_values(text, limit=None):
    """Reads as `std::cin >> value` does until a read fails or `limit` values are taken.
    Returns the values read and, where a read failed, its value (0, or the bound of a number
    out of range) or None when it was the end of the text."""
    values = []
    at = 0
    while limit is None or len(values) < limit:
        m = _READ.match(text, at)
        if m.group(1) is None:
            # No digits: the end of the text, or garbage (a lone sign too) that stores 0.
            return values, (None if m.end() == len(text) else 0)
        value = int(m.group(1))
        at = m.end()
        if value > INT64_MAX or value < INT64_MIN:
            return values, (INT64_MAX if value > 0 else INT64_MIN)
        values.append(value)
    return values, None


def count_of_values(values, zeros=0):
    """The count of `values` followed by `zeros` zeros: the stack form of the scan for the
    values, the zeros in constant time (the first pops what is above 0, the rest all match)."""
    stack = []
    matches = 0
    for v in values:
        while stack and stack[-1] > v:
            stack.pop()
        if stack and stack[-1] == v:
            matches += 1
        else:
            stack.append(v)
    zero = 0 in values
    if zeros > 0:
        while stack and stack[-1] > 0:
            stack.pop()
        matches += (1 if stack and stack[-1] == 0 else 0) + zeros - 1
        zero = True
    return len(values) + zeros - int(zero) - matches


def model_count(text):
    """The program's count of the whole input `text`, from the stream's rules."""
    counts, failure = read_values(text, 1)
    if not counts:
        # A count that cannot be read is 0; one out of range is its bound, with every value 0.
        n = failure if failure is not None else 0
        return n if n <= 0 else count_of_values([], n)
    n = counts[0]
    if n <= 0:
        return n
    rest = text[_READ.match(text).end():]
    values, failure = read_values(rest, n)
    if len(values) < n and failure is not None:
        values.append(failure)
    return count_of_values(values, n - len(values))


def program_count(text):
    """What the built program prints for `text` on its standard input."""
    done = subprocess.run([os.environ["STAIRCASE_PROGRAM"]], input=text, capture_output=True,
                          timeout=60, check=True)
    return int(done.stdout)


def program_counts(texts):
    return [program_count(t) for t in texts]


def case_table():
    """The C++ tests' case table: (input, count) pairs."""
    out = subprocess.run([os.environ["STAIRCASE_CASES"]], capture_output=True, timeout=60,
                         check=True).stdout.decode()
    cases = []
    for line in out.splitlines():
        hex_text, count = line.split(" ")
        cases.append((bytes.fromhex(hex_text), int(count)))
    return cases


_GARBAGE = [b"x", b"-", b"+", b".5", b"+-1", b"\0", b"\x80", b"\xa0", b"--3", b"1e5", b","]


def hostile_token(rng):
    """A token as a hostile input holds them: mostly numbers, small and at the ends of the
    range, some out of range or garbage, with signs and leading zeros."""
    kind = rng.random()
    if kind < 0.02:
        return rng.choice(_GARBAGE)
    if kind < 0.04:
        big = rng.choice([INT64_MAX + 1, INT64_MIN - 1, 10**20, -(10**25)])
        return str(big).encode()
    if kind < 0.10:
        return str(rng.choice([0, INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1])).encode()
    if kind < 0.14:
        return rng.choice([b"+", b"-", b"00", b"-0"]) + str(rng.randrange(100)).encode()
    if kind < 0.70:
        return str(rng.randrange(-3, 6)).encode()
    return str(rng.randrange(-(10**6), 10**6)).encode()


def space(rng):
    return bytes(rng.choice(SPACE) for _ in range(rng.choice([1, 1, 1, 2, 3])))


def hostile_text(rng, values=None, n=None, count_token=None, clean=False):
    """A whole input: a count (`n`, or near the number of values, or hostile) and tokens, with
    every kind of white space between them; tokens may touch (5x, 5-3) and the text may start
    with white space or end inside a token."""
    values = rng.randrange(0, 60) if values is None else values
    tokens = [str(rng.randrange(-9, 10)).encode() if clean else hostile_token(rng)
              for _ in range(values)]
    if count_token is None:
        if n is None:
            n = values + rng.choice([-3, -1, 0, 0, 0, 1, 5, 10**18])
        count_token = str(n).encode()
    parts = [space(rng) if rng.random() < 0.3 else b"", count_token]
    for token in tokens:
        parts.append(b"" if rng.random() < 0.03 and not clean else space(rng))
        parts.append(token)
    if rng.random() < 0.5:
        parts.append(space(rng))
    return b"".join(parts)


def hostile_texts(seed, how_many):
    rng = random.Random(seed)
    texts = []
    for _ in range(how_many):
        pick = rng.random()
        if pick < 0.05:
            texts.append(hostile_text(rng, count_token=rng.choice(_GARBAGE + [b"99999999999999999999"])))
        else:
            texts.append(hostile_text(rng))
    return texts


def cuts_of(text, blocksize):
    """The cut rule: block 0 from 0, each next block from the first white space at or after
    the next multiple of `blocksize`."""
    import staircase

    cuts = [0]
    for at in range(blocksize, len(text), blocksize):
        cuts.append(max(cuts[-1], staircase.next_cut(text, at)))
    cuts.append(len(text))
    return cuts


def nth_value_texts(rng, values=12):
    """Texts of the same values with every n from 0 to past their number, the count's token
    after white space of any length: the count and the n-th value fall in every block."""
    tokens = [str(rng.randrange(-3, 4)).encode() for _ in range(values)]
    if rng.random() < 0.5:
        tokens[rng.randrange(values)] = rng.choice([b"x", b"99999999999999999999", b"-"])
    body = b"".join(space(rng) + t for t in tokens)
    lead = b" " * rng.randrange(0, 12)
    return [lead + str(n).encode() + body for n in range(0, values + 3)]


def falling_runs(runs, run=20_000, n=None):
    """The same falling run `run` .. 1, more values than a summary keeps prefix minima of, `runs`
    times after the count (n, all the values by default), each padded with spaces to the same
    length, the count's too: (text, that length), so that blocks of that length hold a run
    each and each block after the first asks the one before about every value it keeps."""
    values = b"".join(b" %d" % v for v in range(run, 0, -1))
    width = len(values) + 1
    head = b"%d" % (runs * run if n is None else n)
    return head.ljust(width) + values.ljust(width) * runs, width
