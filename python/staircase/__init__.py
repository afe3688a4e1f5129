"""The staircase count of signed 64-bit integers, from Python.

count(values, threads=1)      the count over int64 values (a NumPy array in place, or ints)
count_text(data, threads=0)   the count of a whole input text, exactly as the program prints it
count_file(path, threads=0)   count_text of a file
summarize(values) -> Piece    the summary of a stretch of values
join(left, right) -> Piece    the summary of two stretches one after the other

staircase.dask counts arrays and text files on a Dask cluster.
"""

from staircase._staircase import (
    Piece,
    __version__,
    count,
    count_file,
    count_text,
    join,
    summarize,
)

__all__ = [
    "Piece",
    "__version__",
    "count",
    "count_file",
    "count_text",
    "join",
    "summarize",
]


def _from_bytes(data):
    """Piece.from_bytes or TextPiece.from_bytes by the byte form's magic: what pickles call."""
    return Piece.from_bytes(data)
