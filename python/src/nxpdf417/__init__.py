"""nxpdf417: finds and decodes PDF417 barcodes.

    import nxpdf417
    for symbol in nxpdf417.decode(image):      # numpy array, PIL image, buffer
        print(symbol.text, symbol.corners)
    symbols = nxpdf417.decode_file("scan.tif")  # every page

The interpreter lock is released while a picture is decoded, so threads
decode at the same time. Errors: TypeError / ValueError for an image,
rectangle or count that cannot be decoded (the message says what was given
and what is accepted), FileNotFoundError (and the other OSError kinds) for a
file that cannot be opened, ValueError with the page reader's reason for a
file that is no picture or a page that cannot be read, MemoryError when
memory runs out. Errors of decode_file and MemoryError carry the symbols
decoded before in their ``symbols`` attribute.
"""
from __future__ import annotations

import collections
import concurrent.futures
import dataclasses
import os
from typing import Any, Iterable, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core

__all__ = ["decode", "decode_file", "decode_files", "join_macro", "Symbol", "Macro", "Eci", "JoinedMessage",
           "MAX_RESULTS"]

#: The most symbols one call reports (per page for decode_file, 500 in all).
MAX_RESULTS: int = _core.MAX_RESULTS


class Eci(NamedTuple):
    """An ECI designator and the byte offset of the data from which on it applies
    (3: ISO 8859-1, 7: ISO 8859-5, 20: Shift JIS, 26: UTF-8, ...)."""
    eci: int
    offset: int


@dataclasses.dataclass(frozen=True)
class Macro:
    """The Macro PDF417 fields of a symbol (or of a joined message); a field the
    symbol does not hold is None. segment_index counts from 0; time_stamp is in
    seconds since 1970-01-01 UTC; file_size in bytes; checksum the CRC-16 of the
    whole file."""
    segment_index: Optional[int] = None
    file_id: Optional[str] = None
    segment_count: Optional[int] = None
    last_segment: bool = False
    file_name: Optional[str] = None
    time_stamp: Optional[int] = None
    sender: Optional[str] = None
    addressee: Optional[str] = None
    file_size: Optional[int] = None
    checksum: Optional[int] = None

    def __repr__(self) -> str:
        fields = [f"{f.name}={getattr(self, f.name)!r}" for f in dataclasses.fields(self)
                  if getattr(self, f.name) is not None and not (f.name == "last_segment"
                                                                 and not self.last_segment)]
        return f"Macro({', '.join(fields)})"


def _short(value: Any, limit: int = 60) -> str:
    text = repr(value)
    return text if len(text) <= limit else text[:limit - 4] + "...'" if text[-1] == "'" else text[:limit] + "..."


@dataclasses.dataclass(frozen=True)
class Symbol:
    """One decoded PDF417 symbol.

    bytes: the data as the symbol holds it (any byte values).
    text: the data as text, converted from the character set each ECI
        designator names (ISO 8859-1 before any, as pdf417decode --json
        does); None when some byte does not convert.
    corners: four (x, y) points in pixels of the whole picture: the two ends
        of the start-pattern edge, then of the stop-pattern edge, the third at
        the first's end (upright: top-left, bottom-left, top-right,
        bottom-right).
    page: the page of the file, from 0 (0 for decode).
    rows, columns: rows and data columns; ec_level 0..8; compact: a compact
        (truncated) symbol; errors_corrected / erasures_corrected: codewords
        read wrong / not read and corrected; orientation: degrees
        counter-clockwise of the direction of the symbol's rows;
        module_width: pixels; reader_init: a reader-initialisation symbol.
    macro: None, or the Macro PDF417 fields; eci: the ECI designators.
    """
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

    def __repr__(self) -> str:
        shown = f"text={_short(self.text)}" if self.text is not None else f"bytes={_short(self.bytes)}"
        extra = f", macro={self.macro!r}" if self.macro is not None else ""
        if self.eci:
            extra += ", eci=[" + ", ".join(f"{e.eci}@{e.offset}" for e in self.eci) + "]"
        return (f"Symbol({shown}, page={self.page}, corners={list(self.corners)}, "
                f"rows={self.rows}, columns={self.columns}, ec_level={self.ec_level}"
                f"{', compact' if self.compact else ''}{', reader_init' if self.reader_init else ''}"
                f", orientation={self.orientation}{extra})")


def _symbol(d: dict) -> Symbol:
    macro = d["macro"]
    return Symbol(
        bytes=d["bytes"], text=d["text"], corners=d["corners"], page=d["page"], rows=d["rows"],
        columns=d["columns"], ec_level=d["ec_level"], compact=d["compact"],
        errors_corrected=d["errors_corrected"], erasures_corrected=d["erasures_corrected"],
        orientation=d["orientation"], module_width=d["module_width"], reader_init=d["reader_init"],
        macro=Macro(**macro) if macro is not None else None,
        eci=tuple(Eci(e, o) for e, o in d["eci"]))


def _raise(error: tuple, symbols: list, path: Optional[str] = None) -> None:
    kind, message, errno = error
    if kind == "file":
        exc: BaseException = OSError(errno, os.strerror(errno) if errno else message, path)
    elif kind == "memory":
        exc = MemoryError(message)
    else:
        exc = ValueError(message)
    exc.symbols = symbols  # type: ignore[attr-defined]
    raise exc


def _check_count(max_count: Any) -> int:
    if isinstance(max_count, bool) or not isinstance(max_count, (int, np.integer)):
        raise TypeError(f"max_count is {type(max_count).__name__}: accepted an int from 1 to {MAX_RESULTS}")
    if not 1 <= max_count <= MAX_RESULTS:
        raise ValueError(f"max_count is {max_count}: accepted 1 to {MAX_RESULTS}")
    return int(max_count)


_ACCEPTED = ("accepted a numpy array, a PIL image or an object with the buffer protocol, of uint8: "
             "(height, width) grey, (height, width, 3) RGB or (height, width, 4) RGBA")


def _pil_pixels(image: Any) -> np.ndarray:
    """A PIL image as a uint8 array: L stays grey, RGB and RGBA stay colour;
    1 and F become grey, 16-bit grey (I;16, and I beyond 255) keeps its high
    byte, P and the modes with alpha become RGBA, every other mode RGB."""
    mode = image.mode
    if mode in ("L", "RGB", "RGBA"):
        return np.asarray(image)
    if mode in ("1", "F"):
        return np.asarray(image.convert("L"))
    if mode.startswith("I;16"):
        return (np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8)
    if mode == "I":  # 32-bit integers: 0..255 as they are, larger ranges as 16-bit
        values = np.clip(np.asarray(image), 0, 65535)
        return (values if values.max() <= 255 else values >> 8).astype(np.uint8)
    if mode in ("P", "PA", "LA", "La", "RGBa") or "A" in image.getbands():
        return np.asarray(image.convert("RGBA"))
    return np.asarray(image.convert("RGB"))


def _pixels(image: Any) -> np.ndarray:
    if type(image).__module__.startswith("PIL.") and hasattr(image, "mode") and hasattr(image, "convert"):
        return _pil_pixels(image)
    if isinstance(image, np.ndarray):
        return image
    try:
        memoryview(image).release()
    except TypeError:
        if not hasattr(image, "__array_interface__") and not hasattr(image, "__array__"):
            raise TypeError(f"image is {type(image).__name__}: {_ACCEPTED}") from None
    return np.asarray(image)


def _check_rect(rect: Any, width: int, height: int) -> Optional[Tuple[int, int, int, int]]:
    if rect is None:
        return None
    accepted = (f"accepted (left, top, right, bottom), inclusive pixels with 0 <= left < right <= {width - 1} "
                f"and 0 <= top < bottom <= {height - 1}")
    try:
        values = tuple(rect)
    except TypeError:
        raise TypeError(f"rect is {type(rect).__name__}: {accepted}") from None
    if len(values) != 4 or not all(isinstance(v, (int, np.integer)) and not isinstance(v, bool) for v in values):
        raise TypeError(f"rect is {rect!r}: {accepted}")
    left, top, right, bottom = (int(v) for v in values)
    if not (0 <= left < right < width and 0 <= top < bottom < height):
        raise ValueError(f"rect {rect!r} does not fit the picture of {width} x {height}: {accepted}")
    return left, top, right, bottom


def decode(image: Any, *, rect: Optional[Sequence[int]] = None, max_count: int = 500) -> list[Symbol]:
    """Finds and decodes every PDF417 symbol in a picture.

    image: a numpy array (or any object with the buffer protocol) of uint8,
        (height, width) grey, (height, width, 3) RGB or (height, width, 4)
        RGBA (alpha laid on white), with any strides: a crop or a flipped
        view is decoded without a copy when its grey pixels lie side by side
        in their rows; or a PIL image of any mode.
    rect: (left, top, right, bottom), inclusive pixels, rows from the top:
        search only there. Corners are in pixels of the whole picture.
    max_count: the most symbols to report, 1 to 500.

    Returns the symbols in the order they were found. Raises TypeError for a
    wrong type or dtype, ValueError for a wrong shape or rectangle, and
    MemoryError when memory runs out (its ``symbols`` hold those decoded
    before). The interpreter lock is released while the picture is decoded.
    """
    count = _check_count(max_count)
    pixels = _pixels(image)
    if pixels.dtype != np.uint8:
        raise TypeError(f"image of dtype {pixels.dtype}: {_ACCEPTED}")
    shape = pixels.shape
    if not (pixels.ndim == 2 or (pixels.ndim == 3 and shape[2] in (3, 4))):
        raise ValueError(f"image of shape {shape}: {_ACCEPTED}")
    height, width = shape[0], shape[1]
    if width < 2 or height < 2:
        raise ValueError(f"image of shape {shape}: a picture needs at least 2 x 2 pixels")
    area = _check_rect(rect, width, height)
    symbols, error = _core.decode_pixels(pixels, area, count)
    result = [_symbol(d) for d in symbols]
    if error is not None:
        _raise(error, result)
    return result


def decode_file(path: Union[str, os.PathLike], *, max_count: int = 500) -> list[Symbol]:
    """Finds and decodes every PDF417 symbol on every page of a picture file
    (PNG, JPEG, BMP, TIFF with all its pages, GIF, PNM, WebP).

    max_count: the most symbols to report per page, 1 to 500. Blank pages
    are skipped; each symbol tells its page (from 0).

    Raises FileNotFoundError (or another OSError) when the file cannot be
    opened, ValueError with the page reader's reason for a file that is no
    picture, for a later page that cannot be read and for pages past the
    file's pixel budget, MemoryError when memory runs out; their ``symbols``
    hold the symbols of the pages before. The interpreter lock is released
    while the file is read and decoded.
    """
    count = _check_count(max_count)
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path is {type(path).__name__}: accepted str, bytes or os.PathLike")
    name = os.fsencode(path)
    symbols, error = _core.decode_file(name, count)
    result = [_symbol(d) for d in symbols]
    if error is not None:
        _raise(error, result, os.fsdecode(name))
    return result


def decode_files(paths: Iterable[Union[str, os.PathLike]], *, workers: Optional[int] = None,
                 max_count: int = 500) -> Iterator[Tuple[Union[str, os.PathLike], Union[list[Symbol], Exception]]]:
    """Decodes many files in threads; yields, in the order given, (path,
    symbols) for each file, or (path, exception) for one that decode_file
    would raise on (the exception's ``symbols`` hold what it decoded).

    workers: threads (default: the number of cores). paths may be any
    iterable, also an endless one: it is read ahead by at most twice the
    workers, so that few files are in flight and memory stays bounded.
    Closing the generator early waits for the files in flight and decodes
    no more.
    """
    count = _check_count(max_count)
    if workers is None:
        workers = os.cpu_count() or 1
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers is {workers!r}: accepted None or an int of at least 1")

    def one(path):
        try:
            return decode_file(path, max_count=count)
        except Exception as e:  # handed to the caller in the file's place
            return e

    pending: collections.deque = collections.deque()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers, thread_name_prefix="nxpdf417")
    try:
        for path in paths:
            pending.append((path, pool.submit(one, path)))
            if len(pending) >= 2 * workers:
                path0, future = pending.popleft()
                yield path0, future.result()
        while pending:
            path0, future = pending.popleft()
            yield path0, future.result()
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


from ._join import JoinedMessage, join_macro  # noqa: E402
