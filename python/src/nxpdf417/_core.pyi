"""The compiled part of nxpdf417 (use the functions of nxpdf417 itself)."""
from typing import Any, Optional, Sequence, Tuple

MAX_RESULTS: int

# Each returns (symbol dicts, None) or (symbol dicts decoded before, (kind, message, errno)).
def decode_pixels(image: Any, rect: Optional[Sequence[int]], max_count: int
                  ) -> Tuple[list[dict], Optional[Tuple[str, str, int]]]: ...
def decode_file(path: bytes, max_count: int) -> Tuple[list[dict], Optional[Tuple[str, str, int]]]: ...
def to_text(data: bytes, eci: Sequence[Tuple[int, int]]) -> Optional[str]: ...
