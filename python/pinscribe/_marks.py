"""What a point carries besides its place, from the named values of its row: a shape of
icon per category, its own icon, a heading, a photo in its balloon, a time span, a line
to the ground; and the box of the points, for the document's first view.

Local files (an icon or photo that is no URL) go into a KMZ or a pyramid once each, under
files/, and are referred to there relatively; a KML document refuses them. Shapes are
the reader's own icons of them, by URL (the command draws its own into a KMZ)."""

from __future__ import annotations

import ctypes
import html
import math
import os
import re
from collections.abc import Callable, Mapping
from typing import Any

from . import _native as n
from ._rows import DESCRIPTION, missing, normalize, when_text

# The command's shapes, in its order: the reader's own icon of each.
SHAPES = [
    "http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png",
    "http://maps.google.com/mapfiles/kml/shapes/placemark_square.png",
    "http://maps.google.com/mapfiles/kml/shapes/triangle.png",
    "http://maps.google.com/mapfiles/kml/shapes/open-diamond.png",
    "http://maps.google.com/mapfiles/kml/shapes/star.png",
    "http://maps.google.com/mapfiles/kml/shapes/donut.png",
    "http://maps.google.com/mapfiles/kml/shapes/polygon.png",
    "http://maps.google.com/mapfiles/kml/shapes/target.png",
]

_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://")
_SIZE = ctypes.sizeof(n.Placemark)


def is_url(text: str) -> bool:
    return bool(_URL.match(text)) or text.startswith(("data:", "#"))


def _cell(row: Any, key: str | None) -> Any:
    if key is None:
        return None
    if not isinstance(row, Mapping):
        raise TypeError(f"a row with {key!r} named in it is a mapping (or a frame's row), "
                        f"not {type(row).__name__}")
    if row.get("type") == "Feature" and isinstance(row.get("properties"), Mapping):
        row = row["properties"]
    value = row.get(key)
    return None if missing(value) else value


LEGEND_IMAGE = "files/legend.png"
_IMAGE_MARKS = (b"\x89PNG\r\n\x1a\n", b"\xff\xd8\xff", b"GIF87a", b"GIF89a", b"BM", b"II*\x00", b"MM\x00*",
                b"\x00\x00\x01\x00")


def is_image(head: bytes) -> bool:
    """Whether the first bytes of a file are those of an image form readers show."""
    return head.startswith(_IMAGE_MARKS) or (head.startswith(b"RIFF") and head[8:12] == b"WEBP")


class Bounds:
    """The narrowest box of the points, its longitudes an arc across the antimeridian
    where the points lie on both sides of it (from the widest gap between degrees)."""

    def __init__(self) -> None:
        self.degrees: dict[int, list[float]] = {}
        self.south = math.inf
        self.north = -math.inf

    def add(self, lon: float, lat: float) -> None:
        turned = lon + 360 if lon < 0 else lon
        d = self.degrees.setdefault(int(turned) % 360, [turned, turned])
        d[0], d[1] = min(d[0], turned), max(d[1], turned)
        self.south, self.north = min(self.south, lat), max(self.north, lat)

    def box(self) -> tuple[float, float, float, float] | None:
        if not self.degrees:
            return None
        used = [self.degrees[k] for k in sorted(self.degrees)]
        widest, west, east = -1.0, 0.0, 0.0
        last = used[-1]
        for i, d in enumerate(used):
            gap = d[0] - last[1] + (360 if i == 0 else 0)
            if gap > widest:
                widest, west, east = gap, d[0], last[1]
            last = d
        if widest >= 360:
            east = west
        unturned = lambda x: x - 360 if x > 180 else x  # noqa: E731
        plain = [unturned(x) for d in used for x in d]
        if max(plain) - min(plain) <= 360 - widest + 1:  # not a degree narrower: the plain box
            return min(plain), self.south, max(plain), self.north
        return unturned(west), self.south, unturned(east), self.north


class Marks:
    """The keyword arguments write_points and write_pyramid share, applied to each batch."""

    def __init__(self, *, icon_by: str | None = None, icon_column: str | None = None,
                 photo_column: str | None = None, heading_column: str | None = None,
                 begin_column: str | None = None, end_column: str | None = None,
                 extrude: bool = False,
                 pack: Callable[[str, str], None] | None = None, refusal: str = "") -> None:
        self.icon_by, self.icon_column, self.photo_column = icon_by, icon_column, photo_column
        self.heading_column, self.begin_column, self.end_column = (heading_column, begin_column,
                                                                   end_column)
        self.extrude = extrude
        self.pack = pack
        self.refusal = refusal
        self.categories: dict[str, int] = {}
        self.references: dict[str, str] = {}
        self.entries: set[str] = set()

    @property
    def used(self) -> bool:
        return any((self.icon_by, self.icon_column, self.photo_column, self.heading_column,
                    self.begin_column, self.end_column, self.extrude))

    def reference(self, text: str, what: str) -> str:
        """The name a document refers to text by: a URL as it is, a local file packed once."""
        if is_url(text):
            return text
        if text in self.references:
            return self.references[text]
        if self.pack is None:
            raise ValueError(f"the {what} {text!r} is a local file, {self.refusal}")
        if not os.path.isfile(text) or not os.access(text, os.R_OK):
            raise ValueError(f"the {what} {text!r} cannot be read: "
                             f"{'no such file' if not os.path.exists(text) else 'not a readable file'}")
        # Only an image goes into the document: rows from elsewhere naming any other file
        # (a key, a configuration) would have it carried off in the KMZ.
        with open(text, "rb") as f:
            if not is_image(f.read(12)):
                raise ValueError(f"the {what} {text!r} cannot be read: is not an image "
                                 "(PNG, JPEG, GIF, WebP, BMP, TIFF or ICO)")
        base = re.sub(r"[^!#-&(-;=?-~]", "_", os.path.basename(text)) or "file"
        stem, dot, ending = base.rpartition(".")
        stem, ending = (stem, dot + ending) if stem else (base, "")
        # Told apart as a file system that ignores case tells them, as the KMZ's entries
        # are; the legend image's name is taken.
        self.entries.add(LEGEND_IMAGE)
        name, k = "files/" + base, 2
        while name.lower() in self.entries:
            name, k = f"files/{stem}-{k}{ending}", k + 1
        self.entries.add(name.lower())
        self.pack(name, text)
        self.references[text] = name
        return name

    def fill(self, batch: Any, rows: list) -> None:
        """Writes each row's marks into its placemark of batch; what they point to is kept
        in the batch."""
        keep = batch.__dict__.setdefault("marks", [])
        for i, row in enumerate(rows):
            p = n.Placemark.from_buffer(batch.array, i * _SIZE)

            def text(value: Any) -> int:
                data = ctypes.create_string_buffer(str(value).encode("utf-8"))
                keep.append(data)
                return ctypes.addressof(data)

            def pointer(field: str, value: Any) -> None:
                ctypes.c_void_p.from_buffer(batch.array, i * _SIZE + getattr(n.Placemark, field).offset).value = text(value)

            for key, field in ((self.begin_column, "time_begin"), (self.end_column, "time_end")):
                value = _cell(row, key)
                if value is not None:
                    pointer(field, when_text(value))
            icon = _cell(row, self.icon_column)
            if icon is not None:
                icon = self.reference(str(icon), "icon")
            elif self.icon_by is not None and _cell(row, self.icon_by) is not None:
                category = str(_cell(row, self.icon_by))
                shape = self.categories.setdefault(category, len(self.categories))
                icon = SHAPES[shape % len(SHAPES)]
            if icon is not None:
                pointer("icon_href", icon)
            heading = _cell(row, self.heading_column)
            if heading is not None:
                try:
                    p.heading = float(heading)
                except (TypeError, ValueError):
                    raise ValueError(f"the heading {heading!r} is not a number") from None
            if self.extrude and p.has_altitude:
                p.extrude = 1
            photo = _cell(row, self.photo_column)
            if photo is not None:
                description = normalize(row)[DESCRIPTION]
                img = (f'<img src="{html.escape(self.reference(str(photo), "photo"))}" '
                       'style="max-width:320px;max-height:320px" alt="photo"/>')
                pointer("description", f"{description}<br/>{img}" if description else img)
