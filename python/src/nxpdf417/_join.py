"""Joining Macro PDF417 segments into the messages they were cut from, as
pdf417decode --join does.

Segments are grouped by file ID (segments without one form a group of their
own), in the order each file ID was first seen, and put in segment order.
How many segments the file has comes from the segment count or, failing
that, from the segment marked last; indices below it that were not found
are missing. Two different symbols with one segment index, or segments
giving different counts, are problems: the first one found is used and the
message is not complete. An ECI stays in force into the next segment until
another one is designated.
"""
from __future__ import annotations

import dataclasses
from typing import Iterable, Optional, Tuple

from . import _core


@dataclasses.dataclass(frozen=True)
class JoinedMessage:
    """The segments of one Macro PDF417 file ID joined.

    macro: the file ID and the optional fields of the first segment that has
        each (segment_index and last_segment are not set).
    segments: one symbol per segment index found, in segment order.
    missing: segment indices not found, counted from 0.
    complete: nothing missing, the end known, no problems.
    problems: segments that disagree, in words.
    bytes, text, eci: the segments' data joined, as text (None when some
        byte does not convert) and the designators at their joined offsets.
    """
    macro: "Macro"
    segments: Tuple["Symbol", ...]
    missing: Tuple[int, ...]
    complete: bool
    problems: Tuple[str, ...]
    bytes: bytes
    text: Optional[str]
    eci: Tuple["Eci", ...]

    def __repr__(self) -> str:
        return (f"JoinedMessage(file_id={self.macro.file_id!r}, segments={len(self.segments)}, "
                f"missing={list(self.missing)}, complete={self.complete}, text={self.text!r:.60})")


_OPTIONAL = ("file_id", "file_name", "segment_count", "time_stamp", "sender", "addressee", "file_size",
             "checksum")


def _join_group(group) -> JoinedMessage:
    from . import Eci, Macro

    merged = {name: None for name in _OPTIONAL}
    by_index = {}
    problems = []
    last_index = -1
    for s in group:
        m = s.macro
        if (m.segment_count is not None and merged["segment_count"] is not None
                and m.segment_count != merged["segment_count"]):
            problems.append(f"segment {m.segment_index} gives {m.segment_count} segments, "
                            f"an earlier one {merged['segment_count']}")
        for name in _OPTIONAL:
            if merged[name] is None and getattr(m, name) is not None:
                merged[name] = getattr(m, name)
        if m.segment_index in by_index:
            if by_index[m.segment_index].bytes != s.bytes:
                problems.append(f"segment {m.segment_index} was found twice with different data")
            continue
        by_index[m.segment_index] = s
        if m.last_segment:
            if last_index >= 0 and last_index != m.segment_index:
                problems.append(f"segments {last_index} and {m.segment_index} are both marked last")
            last_index = max(last_index, m.segment_index)

    total = -1
    if merged["segment_count"] is not None:
        total = merged["segment_count"]
        if last_index >= 0 and last_index + 1 != total:
            problems.append(f"segment {last_index} is marked last of {total}")
    elif last_index >= 0:
        total = last_index + 1
    highest = max(by_index)
    if total >= 0 and highest >= total:
        problems.append(f"segment {highest} lies beyond the count of {total}")
    end = total if total >= 0 else highest + 1
    missing = tuple(i for i in range(end) if i not in by_index)

    data = b""
    eci = []
    segments = []
    for index in sorted(by_index):
        s = by_index[index]
        for mark in s.eci:
            eci.append(Eci(mark.eci, len(data) + min(mark.offset, len(s.bytes))))
        data += s.bytes
        segments.append(s)
    text = _core.to_text(data, [(e.eci, e.offset) for e in eci])
    return JoinedMessage(macro=Macro(**merged), segments=tuple(segments), missing=missing,
                         complete=not missing and total >= 0 and not problems, problems=tuple(problems),
                         bytes=data, text=text, eci=tuple(eci))


def join_macro(symbols: Iterable["Symbol"]) -> list[JoinedMessage]:
    """Joins the Macro PDF417 segments among symbols (from any number of
    pictures, files and pages) into one message per file ID, as
    ``pdf417decode --join`` does; symbols that are no segments (no segment
    index) are left out. A segment found twice with the same data counts once.
    """
    groups: dict = {}
    for s in symbols:
        if s.macro is None or s.macro.segment_index is None:
            continue
        key = s.macro.file_id if s.macro.file_id is not None else None
        groups.setdefault(key, []).append(s)
    return [_join_group(group) for group in groups.values()]
