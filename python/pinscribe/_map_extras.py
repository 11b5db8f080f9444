"""write_points' keywords past the points themselves: track_by (paths), typed_data (a
Schema), legend_image (a legend on screen) and refresh (the live wrapper), each in a
module of its own; here the order a document takes them in."""

from __future__ import annotations

import ctypes
import os
from collections.abc import Iterable, Mapping
from typing import Any

from . import _native as n
from ._legend import check_legend, write_legend
from ._live import check_refresh
from ._tracks import TRACK_STYLE, Tracks, check_track_options, line_style
from ._typed_data import TypedData


def is_kmz(path: Any, options: Mapping[str, Any]) -> bool:
    return bool(options.get("kmz")) or (path is not None and os.fsdecode(path).lower().endswith(".kmz"))


class MapExtras:
    """The keywords, checked before anything is opened."""

    def __init__(self, path: Any, options: Mapping[str, Any], *, track_by: Any, track_width: Any,
                 track_only: bool, typed_data: bool, legend_image: Any, legend_corner: Any,
                 refresh: Any) -> None:
        self.width = check_track_options(track_by, track_width, track_only)
        self.image = check_legend(legend_image, legend_corner, is_kmz(path, options))
        check_refresh(refresh, path)
        self.track_by, self.track_only, self.typed_data = track_by, bool(track_only), bool(typed_data)
        self.corner = legend_corner

    @property
    def asked(self) -> bool:
        """Whether the document is more than its points (refresh is a file of its own)."""
        return self.track_by is not None or self.typed_data or self.image is not None

    def write(self, doc: Any, rows: Iterable[Any], styles: Mapping[str, Mapping[str, Any]],
              style: str | None, altitude_mode: str | None, folder: str | None, named: tuple,
              marks: Any = None) -> int:
        """The document's content in the order of KML's Document: styles, the schema, the
        legend's overlay, the points, the paths; the number of rows."""
        from ._document import _frame_rows, _is_frame, _mode, batches

        tracks = None if self.track_by is None else Tracks(self.track_by, self.width)
        for id, arguments in styles.items():
            doc.style(id, **(line_style(arguments, self.width) if tracks else arguments))
        path_style = style
        if tracks and style is None:
            if TRACK_STYLE not in styles:
                doc.style(TRACK_STYLE, line_width=self.width, line_color=0xFFFFFFFF)
            path_style = TRACK_STYLE
        typed = TypedData(named) if self.typed_data and not self.track_only else None
        batch_size = 1024
        if _is_frame(rows):
            rows = _frame_rows(rows, batch_size)
        if tracks:
            rows = tracks.rows(rows)
        if typed:
            rows = typed.rows(rows)
        made: Iterable = batches(rows, style, altitude_mode, batch_size, named, marks)
        if typed:
            made = list(made)  # every value of a field before its type is written
            for _, batch in made:
                typed.add(batch)
            typed.write_schema(doc, folder)
        if self.image is not None:
            write_legend(doc, self.image, self.corner)
        done = 0
        if self.track_only:
            for first, batch in made:
                tracks.add(batch)
                _check(batch, first, doc.path)
                done = first + batch.count
        elif folder is None:
            done = _points(doc, made, tracks, typed)
        else:
            with doc.folder(folder):
                done = _points(doc, made, tracks, typed)
        if tracks:
            tracks.write(doc, path_style, _mode(altitude_mode))
        return done


def _points(doc: Any, made: Iterable, tracks: Tracks | None, typed: TypedData | None) -> int:
    done = 0
    for first, batch in made:
        if tracks:
            tracks.add(batch)
        doc._add(typed.typed(batch) if typed else batch, first)
        done = first + batch.count
    return done


def _check(batch: Any, first: int, path: str | None) -> None:
    """The rows of paths without their points are checked as points are (track_only)."""
    size = ctypes.sizeof(n.Placemark)
    for i in range(batch.count):
        placemark = n.Placemark.from_buffer(batch.array, i * size)
        code = n.lib.pinscribe_check_placemark(ctypes.byref(placemark))
        if code:
            raise n.failure(code, path, row=first + i)
