"""The staircase count of signed 64-bit integers, from Python.

count(values, threads=1)      the count over int64 values (a NumPy array in place, or ints)
count_text(data, threads=0)   the count of a whole input text, exactly as the program prints it
count_file(path, threads=0)   count_text of a file
summarize(values) -> Piece    the summary of a stretch of values
join(left, right) -> Piece    the summary of two stretches one after the other

staircase.dask counts arrays and text files on a Dask cluster.

The functions are plain Python functions over the binding (staircase._staircase), so that they
pickle by name, as Dask and multiprocessing send them; the pieces pickle by their byte form.
"""

from staircase import _staircase
from staircase._staircase import Piece, __version__

__all__ = [
    "Piece",
    "__version__",
    "count",
    "count_file",
    "count_text",
    "join",
    "summarize",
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
def count_text(data, threads=0):
    return _staircase.count_text(data, threads)


@_documented
def count_file(path, threads=0):
    return _staircase.count_file(path, threads)


@_documented
def summarize(values):
    return _staircase.summarize(values)


@_documented
def join(left, right):
    return _staircase.join(left, right)


def _from_bytes(data):
    """Piece.from_bytes, by name: what a pickled piece calls."""
    return Piece.from_bytes(data)
