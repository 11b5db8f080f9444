"""write_pyramid: a regionated pyramid of tiles, or its flat cut, through the library."""

from __future__ import annotations

import ctypes
import math
import os
import re
import warnings
from itertools import islice
from typing import Any, Callable, Iterable, Mapping

from . import _native as n
from ._document import PathLike, _colour, _frame_rows, _is_frame, batches
from ._live import check_refresh, write_live
from ._marks import Marks
from ._rows import encode, named_columns

_PLACEMARK = ctypes.sizeof(n.Placemark)


# A number in a text as the command reads a table's cell: decimal digits, a full stop, an
# exponent, blanks around; not "12,500", "1_000", "nan" or "Infinity", which float() takes.
_NUMBER = re.compile(r"[ \t]*[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \t]*", re.ASCII)


def _rank(row: Any, rank: str | Callable[[Any], Any] | None) -> tuple[float, Any]:
    """The row's rank: NaN (no rank, placed last) for a missing, empty or non-numeric one,
    and the value when it is there but no number; a text is a number only as the command
    reads one."""
    if rank is None:
        return math.nan, None
    value = rank(row) if callable(rank) else row.get(rank) if isinstance(row, Mapping) else None
    if value is None or (isinstance(value, str) and not value.strip(" \t")):
        return math.nan, None
    if isinstance(value, (str, bytes)):
        text = value.decode("ascii", "replace") if isinstance(value, bytes) else value
        if not _NUMBER.fullmatch(text):
            return math.nan, value
    try:
        number = float(value)
    except (TypeError, ValueError, OverflowError):
        return math.nan, value
    if math.isnan(number) and not isinstance(value, (str, bytes)):
        return math.nan, None  # a frame's missing value
    return (number, None) if math.isfinite(number) else (math.nan, value)


def check_form(kmz: bool, folder: bool) -> None:
    """kmz and folder both: the library's refusal could not say which two."""
    if kmz and folder:
        raise n.MisuseError(n.codes.INVALID_ARGUMENT, "kmz=True and folder=True: a pyramid is "
                            "one KMZ or a folder of files; give one of them", None)


def warn_not_numbers(count: int, first: tuple[int, Any], stacklevel: int) -> None:
    """count rows whose rank is there but no number, first the (row, value) of the first."""
    row, value = first
    many = count > 1
    warnings.warn(f"{count} row{'s have' if many else ' has'} no number to rank "
                  f"by (rank: {value!r} of rows[{row}] is not a number): placed after the "
                  "ranked ones", stacklevel=stacklevel)


class _Ranked:
    """The rows, passed on as they are read, keeping the rank of each until forgotten."""

    def __init__(self, rows: Iterable[Any], rank: Any, batch_size: int) -> None:
        self.rows = _frame_rows(rows, batch_size) if _is_frame(rows) else rows
        self.rank = rank
        self.ranks: dict[int, float] = {}
        self.count = 0
        self.not_numbers = 0
        self.first_not_number: tuple[int, Any] | None = None

    def __iter__(self):
        for row in self.rows:
            self.ranks[self.count], odd = _rank(row, self.rank)
            if odd is not None:
                self.not_numbers += 1
                self.first_not_number = self.first_not_number or (self.count, odd)
            self.count += 1
            yield row

    def warn(self) -> None:
        """A value that is there but no number, as the command notes it."""
        if self.first_not_number is not None:
            warn_not_numbers(self.not_numbers, self.first_not_number, stacklevel=4)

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
                  batch_size: int = 1024, track_by: Any = None, track_width: Any = None,
                  track_only: bool = False, typed_data: bool = False, legend_image: Any = None,
                  legend_corner: str = "bottom-left", refresh: int | None = None,
                  icon_by: str | None = None, icon_column: str | None = None,
                  photo_column: str | None = None, heading_column: str | None = None,
                  begin_column: str | None = None, end_column: str | None = None,
                  extrude: bool = False, **columns: Any) -> int:
    """Writes rows (those write_points takes) as a regionated pyramid; returns how many.

    path: a .kmz (or kmz=True) holding doc.kml and one entry per tile, or else a folder of
    the same files (folder=True for any name); a .kml path is refused, as one file cannot
    hold a pyramid. rank: the key of a mapping row whose value ranks it, or a function of
    the row; higher ranks go to coarser tiles, rows without a number last; None spreads
    the rows evenly. tile_points: rows per tile (0: 100). max_points: instead of a
    pyramid, one ordinary KML or KMZ of max_points rows: the best tenth by rank, then the
    pyramid's levels from the top, each by rank (the top rows, spread over the map).
    styles, style and the column keywords (name_column=, lon_column=, ...) as for
    write_points. A text rank is a number as the command reads a cell ("12,500" is none):
    a rank that is there but no number places its row last, with a UserWarning. A numeric
    argument out of its range raises MisuseError (a ValueError) naming it, before anything
    is opened. Nothing is put in place unless every row was taken and the tiles written;
    the temporary files go on every path.

    refresh: as for write_points, FILE-live.kml beside the output, whose link reloads it
    (a folder's doc.kml). track_by, track_width, track_only, typed_data, legend_image and
    legend_corner are for one flat document: the tiles have no paths, schema or overlay,
    so each raises ValueError naming it; use write_points. icon_by, icon_column,
    photo_column, heading_column, begin_column, end_column and extrude as for
    write_points: a local icon or photo goes into the pyramid once, under files/ (a flat
    cut's only in a KMZ)."""
    refuse_flat_only(track_by=track_by is not None, track_width=track_width is not None,
                     track_only=track_only, typed_data=typed_data,
                     legend_image=legend_image is not None,
                     legend_corner=legend_corner != "bottom-left")
    check_refresh(refresh, path)
    n.check_ranges(tile_points=(tile_points, 0, 2 ** 32 - 1), max_points=(max_points, 0, n.SIZE_MAX),
                   max_depth=(max_depth, 0, 30), min_lod_pixels=(min_lod_pixels, 0.0, math.inf),
                   threads=(threads, 0, n.UINT_MAX), batch_size=(batch_size, 1, n.SIZE_MAX))
    check_form(kmz, folder)
    named = named_columns(**columns)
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
        for first, batch in batches(ranked, style, altitude_mode, batch_size, named,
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
    ranked.warn()
    if refresh is not None:
        in_folder = not max_points and not (kmz or shown.lower().endswith(".kmz"))
        write_live(path, name, refresh, "doc.kml" if in_folder else None)
    return done


def refuse_flat_only(**given: bool) -> None:
    """A keyword of write_points that the pyramid has no place for raises ValueError."""
    for keyword, there in given.items():
        if there:
            raise ValueError(f"{keyword} is for one flat document: write_pyramid cannot write it "
                             "(its tiles have no paths, schema or overlay); use write_points")
