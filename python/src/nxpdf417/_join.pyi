from typing import Iterable, Optional, Tuple

from . import Eci, Macro, Symbol

class JoinedMessage:
    macro: Macro
    segments: Tuple[Symbol, ...]
    missing: Tuple[int, ...]
    complete: bool
    problems: Tuple[str, ...]
    bytes: bytes
    text: Optional[str]
    eci: Tuple[Eci, ...]

def join_macro(symbols: Iterable[Symbol]) -> list[JoinedMessage]: ...
