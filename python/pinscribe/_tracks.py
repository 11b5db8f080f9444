"""track_by: the rows joined into one path per value of a key, as the command's --track-by.

The paths' points are held in memory (a tuple each) until the document's points are
written; then each value's path is one placemark in a folder Tracks, in the order the
values first came: a gx:Track when every point has a time (in time order), else a
LineString (in row order)."""

from __future__ import annotations

import ctypes
import datetime
import re
import warnings
from collections import deque
from collections.abc import Iterable, Iterator, Mapping
from typing import Any

from . import _native as n
from ._rows import Batch, encode, missing, text

# The width of the paths when track_width is not given, as the command's.
DEFAULT_WIDTH = 3.0
# The style of the paths whose rows have none (no style key, no style=).
TRACK_STYLE = "tracks"
_SIZE = ctypes.sizeof(n.Placemark)


def check_track_options(track_by: Any, track_width: Any, track_only: bool) -> float:
    """The paths' width; a keyword that has no track_by to go with raises ValueError."""
    for name, given in (("track_width", track_width is not None), ("track_only", track_only)):
        if given and track_by is None:
            raise ValueError(f"{name} is for the paths of track_by: give it")
    if track_by is None:
        return 0.0
    if isinstance(track_by, (bytes, bytearray)) or not str(track_by).strip():
        raise ValueError(f"track_by is the key of the rows whose values make the paths, not {track_by!r}")
    if track_width is None:
        return DEFAULT_WIDTH
    n.check_ranges(track_width=(track_width, 0.0, float("inf")))
    if not 0 < track_width < float("inf"):
        raise n.MisuseError(n.codes.INVALID_ARGUMENT,
                            f"track_width is a width in pixels above 0, not {track_width!r}", None)
    return float(track_width)


def line_style(arguments: Mapping[str, Any], width: float) -> dict:
    """A style's keywords with the paths' LineStyle, as every style of the command gets it:
    the width, and the style's colour (white without one); the style's own line_width or
    line_color stay."""
    out = dict(arguments)
    out.setdefault("line_width", width)
    out.setdefault("line_color", arguments.get("color") or 0xFFFFFFFF)
    return out


def _keyed(row: Any) -> Mapping | None:
    """The keys and values of a row that has them: a mapping, a feature's properties, a
    named tuple; None for a (lon, lat[, name]) tuple."""
    geo = getattr(row, "__geo_interface__", None)
    if geo is not None:
        row = geo
    if isinstance(row, Mapping):
        if row.get("type") == "Feature" and "geometry" in row:
            return row.get("properties") or {}
        return row
    if isinstance(row, tuple) and hasattr(row, "_fields"):
        return dict(zip(row._fields, row))
    return None


_TIME = re.compile(rb"(\d{4})(?:-(\d\d)(?:-(\d\d)(?:T(\d\d):(\d\d):(\d\d)(?:\.(\d+))?"
                   rb"(Z|[+-]\d\d:\d\d)?)?)?)?")


def time_key(when: bytes) -> tuple:
    """A time the library takes, in the order of its instant: a time without a zone as
    UTC, a date alone as its midnight, the fraction of a second by its digits."""
    m = _TIME.fullmatch(when)
    try:
        y, mo, d, h, mi, sec, fraction, zone = m.groups()
        days = datetime.date(max(int(y), 1), int(mo or 1), int(d or 1)).toordinal()
    except (AttributeError, ValueError):
        return (0, b"", when)  # none of the forms: refused by the library when written
    seconds = days * 86400 + int(h or 0) * 3600 + int(mi or 0) * 60 + int(sec or 0)
    if zone and zone != b"Z":
        offset = int(zone[1:3]) * 3600 + int(zone[4:6]) * 60
        seconds -= offset if zone[:1] == b"+" else -offset
    return (seconds, (fraction or b"").rstrip(b"0"), b"")


class Tracks:
    """The rows' points set aside by their value of track_by, then written as paths."""

    def __init__(self, key: str, width: float) -> None:
        self.key = key
        self.width = width
        self._pending: deque = deque()        # each row's value, until its batch is read
        self._index: dict[str, int] = {}
        self._names: list[str] = []
        self._spots: list[list[tuple]] = []   # per value: (lon, lat, altitude or None, when, style)
        self._read = 0

    def _value(self, row: Any) -> str | None:
        keyed = _keyed(row)
        if keyed is None:
            raise TypeError(f"rows[{self._read}]: track_by={self.key!r} needs rows with keys "
                            "(mappings, frames, features or named tuples), not a tuple of coordinates")
        wanted = str(self.key).strip().lower()
        for key, value in keyed.items():
            if key == self.key or str(key).strip().lower() == wanted:
                return None if missing(value) else text(value)
        raise ValueError(f"rows[{self._read}]: track_by={self.key!r}: the row has no key "
                         f"{self.key!r}; its keys are {', '.join(map(repr, keyed))}")

    def rows(self, rows: Iterable[Any]) -> Iterator[Any]:
        """The rows as they are, each one's value of the key noted on the way."""
        for row in rows:
            self._pending.append(self._value(row))
            self._read += 1
            yield row

    def add(self, batch: Batch) -> None:
        """The points of a batch made of the next rows that rows() passed on."""
        for i in range(batch.count):
            value = self._pending.popleft()
            if value is None:
                continue
            k = self._index.get(value)
            if k is None:
                k = self._index[value] = len(self._names)
                self._names.append(value)
                self._spots.append([])
            p = n.Placemark.from_buffer(batch.array, i * _SIZE)
            self._spots[k].append((p.longitude, p.latitude, p.altitude if p.has_altitude else None,
                                   p.when, p.style))

    def write(self, document: Any, default_style: str | None, altitude_mode: int) -> None:
        """The paths, in a folder Tracks of the document; a UserWarning for the values of
        one point, which make none."""
        short = 0
        with document.folder("Tracks"):
            for name, spots in zip(self._names, self._spots):
                if len(spots) < 2:
                    short += 1
                    continue
                timed = all(s[3] for s in spots)
                if timed:  # by the instant: the text's order is not that across zones
                    spots.sort(key=lambda s: time_key(s[3]))
                heights = all(s[2] is not None for s in spots)
                style = spots[0][4] if spots[0][4] is not None else encode(default_style)
                head = n.Placemark(size=_SIZE, name=encode(name), style=style,
                                   has_altitude=heights, altitude_mode=altitude_mode if heights else 0)
                document._call(n.lib.pinscribe_begin_line, ctypes.byref(head),
                               n.LINE_TRACK if timed else n.LINE_STRING)
                for lon, lat, alt, when, _ in spots:
                    document._call(n.lib.pinscribe_line_point, lon, lat, alt or 0.0,
                                   when if timed else None)
                document._call(n.lib.pinscribe_end_line)
        if short:
            warnings.warn(f"track_by: {short} value{' has' if short == 1 else 's have'} one point "
                          "only, and no path", stacklevel=4)
