"""write_pyramid: a regionated pyramid of tiles, or its flat cut, through the library."""

from __future__ import annotations

import ctypes
import math
import os
from itertools import islice
from typing import Any, Callable, Iterable, Mapping

from . import _native as n
from ._document import PathLike, _colour, _frame_rows, _is_frame, batches
from ._marks import Marks
from ._rows import encode

_PLACEMARK = ctypes.sizeof(n.Placemark)


def _rank(row: Any, rank: str | Callable[[Any], Any] | None) -> float:
    """The row's rank: NaN (no rank, placed last) for a missing, empty or non-numeric one."""
    if rank is None:
        return math.nan
    value = rank(row) if callable(rank) else row.get(rank) if isinstance(row, Mapping) else None
    try:
        number = float(value)
    except (TypeError, ValueError):
        return math.nan
    return number if math.isfinite(number) else math.nan


class _Ranked:
    """The rows, passed on as they are read, keeping the rank of each until forgotten."""

    def __init__(self, rows: Iterable[Any], rank: Any, batch_size: int) -> None:
        self.rows = _frame_rows(rows, batch_size) if _is_frame(rows) else rows
        self.rank = rank
        self.ranks: dict[int, float] = {}
        self.count = 0

    def __iter__(self):
        for row in self.rows:
            self.ranks[self.count] = _rank(row, self.rank)
            self.count += 1
            yield row

    def forget(self, below: int) -> None:
        for i in [k for k in self.ranks if k < below]:
            del self.ranks[i]


def write_pyramid(path: PathLike, rows: Iterable[Any], *, rank: str | Callable | None = None,
                  tile_points: int = 0, max_points: int = 0, max_depth: int = 0,
                  min_lod_pixels: float = 0, name: str | None = None,
                  description: str | None = None,
                  styles: Mapping[str, Mapping[str, Any]] | None = None,
                  style: str | None = None, altitude_mode: str | None = None,
                  kmz: bool = False, folder: bool = False, raw_markup: bool = False,
                  temporary_folder: PathLike | None = None, threads: int = 0,
                  batch_size: int = 1024, icon_by: str | None = None,
                  icon_column: str | None = None, photo_column: str | None = None,
                  heading_column: str | None = None, begin_column: str | None = None,
                  end_column: str | None = None, extrude: bool = False) -> int:
    """Writes rows (those write_points takes) as a regionated pyramid; returns how many.

    path: a .kmz (or kmz=True) holding doc.kml and one entry per tile, or else a folder of
    the same files (folder=True for any name); a .kml path is refused, as one file cannot
    hold a pyramid. rank: the key of a mapping row whose value ranks it, or a function of
    the row; higher ranks go to coarser tiles, rows without a number last; None spreads
    the rows evenly. tile_points: rows per tile (0: 100). max_points: instead of a
    pyramid, one ordinary KML or KMZ of the first max_points rows of the pyramid read
    breadth-first (the highest-ranked, spread over the map). styles and style as for
    write_points. Nothing is put in place unless every row was taken and the tiles
    written; the temporary files go on every path. icon_by, icon_column, photo_column,
    heading_column, begin_column, end_column and extrude as for write_points: a local
    icon or photo goes into the pyramid once, under files/ (a flat cut's only in a KMZ)."""
    if batch_size < 1:
        raise ValueError(f"batch_size is at least 1, not {batch_size}")
    flags = ((n.KMZ if kmz else 0) | (n.PYRAMID_FOLDER if folder else 0)
             | (n.RAW_MARKUP if raw_markup else 0))
    shown = os.fsdecode(path)
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte in the path")
    temporary = None if temporary_folder is None else os.fsencode(temporary_folder)
    options = n.PyramidOptions(ctypes.sizeof(n.PyramidOptions), flags, tile_points,
                               min_lod_pixels, max_depth, temporary, threads, max_points,
                               encode(name), encode(description))
    pyramid = ctypes.c_void_p()
    code = n.lib.pinscribe_pyramid_open(ctypes.byref(pyramid), encoded, ctypes.byref(options))
    if code:
        raise n.failure(code, shown)
    p = pyramid.value
    packs = max_points == 0 or kmz or shown.lower().endswith(".kmz")
    marks = Marks(icon_by=icon_by, icon_column=icon_column, photo_column=photo_column,
                  heading_column=heading_column, begin_column=begin_column,
                  end_column=end_column, extrude=extrude,
                  pack=(lambda entry, file: check(n.lib.pinscribe_pyramid_add_file(
                      p, encode(entry), os.fsencode(file)))) if packs else None,
                  refusal="which only a KMZ or a pyramid carries: write one")
    def check(code: int, row: int | None = None) -> None:
        if code:
            message = n.lib.pinscribe_pyramid_errmsg(p).decode("utf-8", "replace")
            raise (n.IOFailure if code > 0 else n.MisuseError)(code, message, shown, row)

    try:
        for id, arguments in (styles or {}).items():
            s = n.Style(ctypes.sizeof(n.Style), encode(id), _colour(arguments.get("color")),
                        arguments.get("scale") or 0.0, encode(arguments.get("icon")),
                        _colour(arguments.get("label_color")),
                        arguments.get("label_scale") or 0.0)
            check(n.lib.pinscribe_pyramid_add_style(p, ctypes.byref(s)))
        done = 0
        # The ranks are taken from the rows as the batches are made of them.
        ranked = _Ranked(rows, rank, batch_size)
        for first, batch in batches(ranked, style, altitude_mode, batch_size,
                                    marks if marks.used else None):
            for i in range(batch.count):
                check(n.lib.pinscribe_pyramid_add(p, batch.address + i * _PLACEMARK,
                                                  ranked.ranks[first + i]), first + i)
            done = first + batch.count
            ranked.forget(done)
    except BaseException:
        n.lib.pinscribe_pyramid_discard(p)
        raise
    code = n.lib.pinscribe_pyramid_close(p, n.PROGRESS(), None)
    if code:
        raise n.failure(code, shown)
    return done
