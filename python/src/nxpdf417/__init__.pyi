# Type hints of nxpdf417 (the docstrings are in __init__.py: help(nxpdf417.decode)).
import os
from typing import Any, Iterable, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

from ._join import JoinedMessage as JoinedMessage, join_macro as join_macro

MAX_RESULTS: int

_Path = Union[str, bytes, os.PathLike]

class Eci(NamedTuple):
    eci: int
    offset: int

class Macro:
    segment_index: Optional[int]
    file_id: Optional[str]
    segment_count: Optional[int]
    last_segment: bool
    file_name: Optional[str]
    time_stamp: Optional[int]
    sender: Optional[str]
    addressee: Optional[str]
    file_size: Optional[int]
    checksum: Optional[int]
    def __init__(self, segment_index: Optional[int] = ..., file_id: Optional[str] = ...,
                 segment_count: Optional[int] = ..., last_segment: bool = ..., file_name: Optional[str] = ...,
                 time_stamp: Optional[int] = ..., sender: Optional[str] = ..., addressee: Optional[str] = ...,
                 file_size: Optional[int] = ..., checksum: Optional[int] = ...) -> None: ...

class Symbol:
    bytes: bytes
    text: Optional[str]
    corners: Tuple[Tuple[int, int], Tuple[int, int], Tuple[int, int], Tuple[int, int]]
    page: int
    rows: int
    columns: int
    ec_level: int
    compact: bool
    errors_corrected: int
    erasures_corrected: int
    orientation: int
    module_width: float
    reader_init: bool
    macro: Optional[Macro]
    eci: Tuple[Eci, ...]
    def __init__(self, bytes: bytes, text: Optional[str],
                 corners: Tuple[Tuple[int, int], Tuple[int, int], Tuple[int, int], Tuple[int, int]], page: int,
                 rows: int, columns: int, ec_level: int, compact: bool, errors_corrected: int,
                 erasures_corrected: int, orientation: int, module_width: float, reader_init: bool,
                 macro: Optional[Macro], eci: Tuple[Eci, ...]) -> None: ...

def decode(image: Any, *, rect: Optional[Sequence[int]] = ..., max_count: int = ...) -> list[Symbol]: ...
def decode_file(path: _Path, *, max_count: int = ...) -> list[Symbol]: ...
def decode_files(paths: Iterable[_Path], *, workers: Optional[int] = ..., max_count: int = ...
                 ) -> Iterator[Tuple[_Path, Union[list[Symbol], Exception]]]: ...
