"""Type stubs of the package staircase: the binding's functions, as the package exports them."""

from staircase._staircase import (
    Answer as Answer,
    Ask as Ask,
    BlockHeader as BlockHeader,
    Plan as Plan,
    Questions as Questions,
    ReRead as ReRead,
    Piece as Piece,
    TextPiece as TextPiece,
    __version__ as __version__,
    count as count,
    count_file as count_file,
    count_text as count_text,
    join as join,
    next_cut as next_cut,
    summarize as summarize,
    summarize_text as summarize_text,
)
