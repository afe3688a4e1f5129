"""The staircase count of signed 64-bit integers, from Python.

count(values, threads=1)      the count over integer values (a NumPy array of any integer type
                              that fits int64, or ints)
count_text(data, threads=1)   the count of a whole input text, exactly as the program prints it
count_file(path, threads=1)   count_text of a file

Every count runs on one thread unless given threads= (0: one a core).
summarize(values) -> Piece    the summary of a stretch of values
join(left, right)             the summary of two stretches (or blocks) one after the other
next_cut(text, at)            where a block of a text may end: the next white space
summarize_text(block, index, limit=None) -> TextPiece
                              the summary of a block of a whole input text

staircase.dask counts arrays and text files on a Dask cluster.

The functions are plain Python functions over the binding (staircase._staircase), so that they
pickle by name, as Dask and multiprocessing send them; the pieces pickle by their byte form.
"""

from staircase import _staircase
from staircase._staircase import (Answer, Ask, BlockHeader, Piece, Plan, Questions, ReRead,
                                  TextPiece, __version__)

__all__ = [
    "Answer",
    "Ask",
    "BlockHeader",
    "Piece",
    "Plan",
    "Questions",
    "ReRead",
    "TextPiece",
    "__version__",
    "count",
    "count_file",
    "count_text",
    "join",
    "next_cut",
    "summarize",
    "summarize_text",
]


def _documented(function):
    """Gives `function` the binding's docstring of the same name, less its first line, the
    call, which help() shows from the function itself."""
    doc = getattr(_staircase, function.__name__).__doc__
    function.__doc__ = doc.split("\n\n", 1)[1]
    return function


@_documented
def count(values, threads=1):
    return _staircase.count(values, threads)


@_documented
def count_text(data, threads=1):
    return _staircase.count_text(data, threads)


@_documented
def count_file(path, threads=1):
    return _staircase.count_file(path, threads)


@_documented
def summarize(values):
    return _staircase.summarize(values)


@_documented
def join(left, right):
    return _staircase.join(left, right)


@_documented
def summarize_text(block, index, limit=None, head=False):
    return _staircase.summarize_text(block, index, limit, head)


@_documented
def next_cut(text, at):
    return _staircase.next_cut(text, at)


def _from_bytes(data):
    """Piece.from_bytes or TextPiece.from_bytes, by the byte form's magic: what a pickled
    summary calls."""
    if bytes(data[:4]) == b"STCT":
        return TextPiece.from_bytes(data)
    return Piece.from_bytes(data)
