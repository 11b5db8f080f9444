"""Document: one writer of the C API, as a context manager."""

from __future__ import annotations

import ctypes
import os
import threading
import warnings
from collections.abc import Iterable, Mapping
from itertools import islice
from typing import Any, Union

from . import _native as n
from ._coords import LATITUDE, LONGITUDE, degrees
from ._marks import Bounds, Marks
from ._rows import (COLUMN_KEYWORDS, Batch, encode, named_columns, normalize, normalize_all, pairs,
                    text, when_text)

PathLike = Union[str, "os.PathLike[str]", None]
Colour = Union[int, str, None]

_HEX = set("0123456789abcdefABCDEF")
_MODES = {None: n.CLAMP_TO_GROUND, "clampToGround": n.CLAMP_TO_GROUND,
          "relativeToGround": n.RELATIVE_TO_GROUND, "absolute": n.ABSOLUTE}

def _colour(value: Colour) -> int:
    """0xAABBGGRR from an int as KML writes it, or from "#RRGGBB" / "#RRGGBBAA"."""
    if value is None:
        return 0
    if isinstance(value, str):
        digits = value[1:]
        if value[:1] == "#" and len(digits) in (6, 8) and set(digits) <= _HEX:
            rgba = int(digits, 16) if len(digits) == 8 else int(digits, 16) << 8 | 0xFF
            r, g, b, a = rgba >> 24, rgba >> 16 & 0xFF, rgba >> 8 & 0xFF, rgba & 0xFF
            return a << 24 | b << 16 | g << 8 | r
    elif isinstance(value, int) and 0 <= value <= 0xFFFFFFFF:
        return value
    raise ValueError(f"a colour is '#RRGGBB', '#RRGGBBAA' or an int 0xAABBGGRR, not {value!r}")


def _mode(value: str | None) -> int:
    try:
        return _MODES[value]
    except (KeyError, TypeError):
        raise ValueError("altitude_mode is 'clampToGround', 'relativeToGround' or "
                         f"'absolute', not {value!r}") from None


def _is_frame(rows: Any) -> bool:
    return hasattr(rows, "columns") and hasattr(rows, "iloc") and hasattr(rows, "notna")


def _frame_names(columns: Iterable[Any]) -> list[str]:
    """The columns' names as texts; bytes, or two columns of one name ('lon' twice, 0 and
    '0'), would lose a column or name it wrongly: refused, naming them."""
    names: list[str] = []
    seen: dict[str, Any] = {}
    for column in columns:
        if isinstance(column, (bytes, bytearray)):
            raise TypeError(f"the frame's column {column!r} is named by bytes: name it by text")
        name = str(column)
        if name in seen:
            raise ValueError(f"the frame's columns {seen[name]!r} and {column!r} are both "
                             f"named {name!r}: give each column a name of its own")
        seen[name] = column
        names.append(name)
    return names


def _frame_rows(frame: Any, chunk: int) -> Iterable[dict]:
    """A pandas DataFrame's rows as mappings of its column names, a chunk at a time;
    missing cells (NaN, NaT, None) as absent values."""
    names = _frame_names(frame.columns)
    for start in range(0, len(frame), chunk):
        part = frame.iloc[start:start + chunk]
        part = part.astype(object).where(part.notna(), None)
        for values in part.itertuples(index=False, name=None):
            yield dict(zip(names, values))


def batches(rows: Iterable[Any], style: str | None, altitude_mode: str | None,
            batch_size: int, named: tuple = (),
            marks: Marks | None = None) -> Iterable[tuple[int, Batch]]:
    """(the number of its first row, a Batch) for every batch_size rows, with marks' fields
    filled; named: the keys of named_columns. A row that will not convert raises TypeError
    or ValueError naming it (rows[i]), after the rows before it, one a batch."""
    n.check_ranges(batch_size=(batch_size, 1, n.SIZE_MAX))
    if _is_frame(rows):
        rows = _frame_rows(rows, batch_size)
    mode = _mode(altitude_mode)
    default_style = text(style)
    source = iter(rows)
    done = 0
    while True:
        chunk = list(islice(source, batch_size))
        if not chunk:
            return
        try:
            batch = Batch(normalize_all(chunk, named), default_style, mode)
            if marks is not None:
                marks.fill(batch, chunk)
        except (TypeError, ValueError):
            # Which row? One at a time, the rows before it go on as they would have, and
            # the exception names it.
            for i, row in enumerate(chunk):
                try:
                    one = Batch([normalize(row, named)], default_style, mode)
                    if marks is not None:
                        marks.fill(one, [row])
                except (TypeError, ValueError) as error:
                    kind = TypeError if isinstance(error, TypeError) else ValueError
                    raise kind(f"rows[{done + i}]: {error}") from None
                yield done + i, one
        else:
            yield done, batch
        done += len(chunk)


class Folder:
    """A folder begun by Document.folder; leaving its with block ends it."""

    def __init__(self, document: Document) -> None:
        self._document = document

    def __enter__(self) -> Folder:
        return self

    def __exit__(self, kind, error, traceback) -> None:
        try:
            self._document._call(n.lib.pinscribe_end_folder)
        except n.Error:
            if kind is None:
                raise


class Document:
    """One KML or KMZ file being written; see pinscribe.open."""

    def __init__(self, path: PathLike, name: str | None = None,
                 description: str | None = None, *, expanded: bool = False,
                 kmz: bool = False, in_place: bool = False, raw_markup: bool = False,
                 buffer_size: int = 0, decimals: int = 0, threads: int = 0,
                 level: int = 0) -> None:
        self._lock = threading.Lock()
        self._w: int | None = None
        self.path: str | None = None if path is None else os.fsdecode(path)
        encoded = None if path is None else os.fsencode(path)
        if encoded is not None and b"\0" in encoded:
            raise ValueError("embedded null byte in the path")
        n.check_ranges(buffer_size=(buffer_size, 0, 2 ** 30), decimals=(decimals, 0, 8),
                       threads=(threads, 0, 64), level=(level, 0, 9))
        if 0 < buffer_size < 512:
            raise n.MisuseError(n.codes.INVALID_ARGUMENT,
                                f"buffer_size is 0 (65536) or 512 to {2 ** 30}, not {buffer_size!r}", None)
        flags = ((n.KMZ if kmz else 0) | (n.IN_PLACE if in_place else 0)
                 | (n.RAW_MARKUP if raw_markup else 0))
        options = n.Options(ctypes.sizeof(n.Options), flags, buffer_size, decimals, threads,
                            level)
        writer = ctypes.c_void_p()
        code = n.lib.pinscribe_open(ctypes.byref(writer), encoded, ctypes.byref(options))
        if code:
            raise n.failure(code, self.path)
        self._w = writer.value
        try:
            self._call(n.lib.pinscribe_document, encode(name), encode(description), int(expanded))
        except BaseException:
            self.discard()
            raise

    # -- the with block ------------------------------------------------------------------

    def __enter__(self) -> Document:
        return self

    def __exit__(self, kind, error, traceback) -> None:
        if kind is None:
            self.close()
        else:
            self.discard()

    def __del__(self) -> None:
        if getattr(self, "_w", None):
            warnings.warn(f"pinscribe: document {self.path!r} was neither closed nor "
                          "discarded; it is discarded", ResourceWarning, stacklevel=2)
            self.discard()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<pinscribe.Document {self.path!r} {state}>"

    @property
    def closed(self) -> bool:
        """True once closed or discarded."""
        return self._w is None

    def close(self) -> None:
        """Ends what is open and puts the file in place (replacing an earlier one).
        Raises IOFailure if that fails; the output is then dropped. Again: nothing."""
        with self._lock:
            writer, self._w = self._w, None
            code = n.lib.pinscribe_close(writer)
        if code:
            raise n.failure(code, self.path)

    def discard(self) -> None:
        """Drops the output; an earlier file stays as it was. Never raises."""
        with self._lock:
            writer, self._w = self._w, None
            n.lib.pinscribe_discard(writer)

    # -- content -------------------------------------------------------------------------

    def _call(self, function, *args, row: int | None = None) -> None:
        with self._lock:
            code = function(self._w, *args)
            if code:
                note = "" if self._w else " (the document is closed)"
                raise n.failure(code, self.path, self._w, row, note)

    def style(self, id: str, *, color: Colour = None, scale: float | None = None,
              icon: str | None = None, label_color: Colour = None,
              label_scale: float | None = None, line_width: float | None = None,
              line_color: Colour = None) -> str:
        """Defines a Style with an IconStyle (and a LabelStyle with label_color or
        label_scale; label_scale=0 hides the labels); returns id, for style= of a point. Colours are '#RRGGBB',
        '#RRGGBBAA' or an int 0xAABBGGRR; icon defaults to the library's pin. line_width
        (pixels) and line_color: a LineStyle, for paths (write_points' track_by). Only before
        the first folder or point."""
        style = n.Style(ctypes.sizeof(n.Style), encode(id), _colour(color), scale or 0.0,
                        encode(icon), _colour(label_color), label_scale or 0.0,
                        label_scale is not None, line_width or 0.0, _colour(line_color))
        self._call(n.lib.pinscribe_add_style, ctypes.byref(style))
        return id

    def style_map(self, id: str, normal: str, highlight: str) -> str:
        """Defines a StyleMap of two style ids (normal, and under the pointer); returns id."""
        self._call(n.lib.pinscribe_add_style_map, encode(id), encode(normal),
                   encode(highlight))
        return id

    def look_at(self, west: float, south: float, east: float, north: float) -> None:
        """Writes the document's first view, a LookAt that frames the box (west above east:
        across the antimeridian). Only right after open."""
        self._call(n.lib.pinscribe_look_at, float(west), float(south), float(east), float(north))

    def add_file(self, name: str, path: PathLike) -> None:
        """Packs the file at path into the KMZ as the entry name (files/photo.jpg), which
        the document refers to relatively; read as close writes it."""
        self._call(n.lib.pinscribe_add_file, encode(name), os.fsencode(path))

    def add_entry(self, name: str, data: bytes) -> None:
        """Packs the bytes into the KMZ as the entry name."""
        self._call(n.lib.pinscribe_add_entry, encode(name), data, len(data))

    def raw(self, kml: str) -> None:
        """Writes ready-made KML as it stands, then a line end. Checked for valid text only."""
        if "\0" in kml:
            raise ValueError("embedded null character in the KML")
        self._call(n.lib.pinscribe_add_raw, encode(kml))

    def folder(self, name: str | None = None) -> Folder:
        """Begins a Folder in the document or the innermost open folder. Used with `with`,
        the folder ends with the block; else close ends it."""
        self._call(n.lib.pinscribe_begin_folder, encode(name))
        return Folder(self)

    def point(self, lon: float, lat: float, name: str | None = None, *,
              style: str | None = None, description: str | None = None,
              snippet: str | None = None, data: Mapping[str, Any] | Iterable | None = None,
              altitude: float | None = None, altitude_mode: str | None = None,
              when: Any = None, begin: Any = None, end: Any = None, icon: str | None = None,
              heading: float = 0, extrude: bool = False) -> None:
        """Writes one Placemark. lon and lat: degrees, or text in any form of an angle
        (52°31'12"N, N 52.52); style: a style id; data: ExtendedData, from a mapping or
        (name, value) pairs; altitude in metres, altitude_mode 'clampToGround' (KML's
        default), 'relativeToGround' or 'absolute'; when: a datetime, a date or ISO 8601
        text; begin and end: a TimeSpan, either may be left out (not with when); icon: the
        placemark's own icon (a URL, or an entry added with add_file); heading: the icon
        turned by so many degrees; extrude: a line from the point down to the ground."""
        entries = pairs(data)
        table = None
        if entries:
            table = (n.Data * len(entries))(*[(encode(k), encode(v)) for k, v in entries])
        placemark = n.Placemark(
            ctypes.sizeof(n.Placemark), encode(name), encode(style), degrees(lon, LONGITUDE),
            degrees(lat, LATITUDE),
            altitude is not None, 0.0 if altitude is None else float(altitude),
            _mode(altitude_mode), encode(description), encode(snippet),
            encode(when_text(when)), table, len(entries) if entries else 0)
        placemark.time_begin = encode(when_text(begin))
        placemark.time_end = encode(when_text(end))
        placemark.icon_href = encode(icon)
        placemark.heading = float(heading)
        placemark.extrude = int(bool(extrude) and altitude is not None)
        self._call(n.lib.pinscribe_add_placemark, ctypes.byref(placemark))

    def points(self, rows: Iterable[Any], *, style: str | None = None,
               altitude_mode: str | None = None, batch_size: int = 1024,
               marks: Marks | None = None, **columns: Any) -> int:
        """Writes a Placemark for each row, batch_size at a time through one call; returns
        how many. A row is a (lon, lat) or (lon, lat, name) tuple; a mapping whose keys
        are taken as the command takes a header's columns, whatever their case,
        punctuation or unit suffix (name, station, Longitude_deg, LAT_DD, decimalLatitude,
        elevation, timestamp, desc, style, ...; other keys, the command's colour and id
        among them, become ExtendedData); or an object with a __geo_interface__ Point or
        Feature. A longitude or latitude may be text in any form of an angle (52°31'12"N);
        a mapping without both may hold them in one text under coordinates, position,
        location, latlon or coords (see parse_position). rows may be a pandas DataFrame.
        A mapping's empty values (None, NaN, blank text) are left out, as the command
        leaves out empty cells; a date beside a time of day is the time's date.
        name_column=, lon_column=, lat_column=, style_column=, description_column=,
        altitude_column=, time_column=, date_column=, position_column=: the key of that
        part, as the command's --name-column ... name a column (in any case); "none": the
        part has no key, and the one its names would find is data. A mapping without a
        coordinate raises ValueError naming the keys looked for.
        style: for rows without one. Rows are read as written: memory stays flat however
        many. On a failure, the rows before the one it names (rows[i] in its message; .row
        of a MisuseError) are written."""
        done = 0
        for first, batch in batches(rows, style, altitude_mode, batch_size,
                                    named_columns(**columns), marks):
            self._add(batch, first)
            done = first + batch.count
        return done

    def _add(self, batch: Batch, first: int) -> None:
        written = ctypes.c_size_t()
        with self._lock:
            code = n.lib.pinscribe_add_placemarks(self._w, batch.address, batch.count,
                                                  ctypes.byref(written))
            if code:
                note = "" if self._w else " (the document is closed)"
                row = first + written.value if code < 0 else None  # a refused row
                raise n.failure(code, self.path, self._w, row, note)


def open(path: PathLike, name: str | None = None, description: str | None = None, *,
         expanded: bool = False, kmz: bool = False, in_place: bool = False,
         raw_markup: bool = False, buffer_size: int = 0, decimals: int = 0, threads: int = 0,
         level: int = 0) -> Document:
    """Opens a KML document for writing, with its name and description.

    path: a file, written under a temporary name and put in place by close (an earlier
    file stays until then, and stays if the document is discarded); a path ending in
    .kmz, or kmz=True, writes KMZ; None writes to standard output (file descriptor 1).
    Devices and FIFOs, or in_place=True, are written in place. expanded: viewers show the
    document's contents unfolded. raw_markup: descriptions are markup, put in CDATA
    unescaped. buffer_size: bytes held before a write (0: the library's default).
    decimals: of coordinates, at most, 1 to 8 (0: 8); trailing zeros are never written.
    threads: KMZ deflate threads (0: the cores less one, 2 to 16; 1: none); the bytes are
    the same on any count. level: KMZ deflate level, 1 (fastest) to 9 (smallest); 0: 6.

    Used with `with`: leaving the block normally closes the document; by an exception,
    discards it."""
    return Document(path, name, description, expanded=expanded, kmz=kmz, in_place=in_place,
                    raw_markup=raw_markup, buffer_size=buffer_size, decimals=decimals,
                    threads=threads, level=level)


def _framed(rows: Any, look_at: Any, named: tuple = ()) -> tuple[Any, tuple | None]:
    """The rows, to be read again, and the box of their points, for look_at=True; a box of
    the caller's as it is; None for False."""
    if look_at is False or look_at is None:
        return rows, None
    if look_at is not True:
        west, south, east, north = look_at
        return rows, (west, south, east, north)
    if not (_is_frame(rows) or isinstance(rows, (list, tuple))):
        rows = list(rows)  # an iterator is read once: kept for the writing
    bounds = Bounds()
    for _, batch in batches(rows, None, None, 4096, named):
        view = memoryview(batch.array).cast("d")
        step = ctypes.sizeof(n.Placemark) // 8
        lon = n.Placemark.longitude.offset // 8
        lat = n.Placemark.latitude.offset // 8
        for lo, la in zip(view[lon::step], view[lat::step]):
            bounds.add(lo, la)
    return rows, bounds.box()


def _marks_for(path: PathLike, kmz: bool, doc: Document | None, marks: Mapping[str, Any]) -> Marks:
    packs = doc is not None and (kmz or os.fsdecode(path or "").lower().endswith(".kmz"))
    return Marks(**marks, pack=doc.add_file if packs else None,
                 refusal="which only a KMZ or a pyramid carries: write one (a .kmz path, or "
                 "kmz=True)")


def write_points(path: PathLike, rows: Iterable[Any], *, name: str | None = None,
                 description: str | None = None, folder: str | None = None,
                 styles: Mapping[str, Mapping[str, Any]] | None = None,
                 style: str | None = None, altitude_mode: str | None = None,
                 track_by: str | None = None, track_width: float | None = None,
                 track_only: bool = False, typed_data: bool = False,
                 legend_image: bytes | None = None, legend_corner: str = "bottom-left",
                 refresh: int | None = None, icon_by: str | None = None,
                 icon_column: str | None = None, photo_column: str | None = None,
                 heading_column: str | None = None, begin_column: str | None = None,
                 end_column: str | None = None, extrude: bool = False, look_at: Any = False,
                 **options: Any) -> int:
    """Writes a whole document of points in one call; returns how many.

    rows: as for Document.points, or a pandas DataFrame. styles: id -> keyword arguments
    of Document.style, defined first; style: the id for rows without one; folder: the name
    of a folder holding the points. The column keywords (name_column=, lon_column=, ...)
    are those of Document.points; other keywords are those of pinscribe.open. On any
    failure nothing is put in place.

    As the command's options of the same names:
    track_by: the key whose values join the rows into paths, one placemark per value in a
    folder Tracks after the points, named by the value, in the style of the value's first
    row (every style of styles gets a LineStyle of track_width pixels, 3 by default, in
    its colour; rows without a style, and no style=, get the style "tracks"): a gx:Track
    in time order when every row of the value has a time, which a reader's time slider
    animates, else a LineString in row order. A value of one row makes no path (a
    UserWarning counts them); a row without a value makes none. The paths' points are held
    in memory until written. track_only: the paths without the points (the rows are still
    checked as points).
    typed_data: the data as a Schema of typed fields (id "fields", named by folder) and
    each point's values as SimpleData: a field's type, from every value of its key, is
    int, double, bool (true/false, Python's True/False; written 1 and 0) or string, a
    string of dates or times naming its form (YYYY-MM-DD) in its display name. The rows
    are read whole, and held, before the first point is written.
    legend_image: the bytes of a PNG the caller drew (the command draws its legend of
    --colour-by with cairo; this package draws none), packed into the KMZ as
    files/legend.png and shown on screen as a ScreenOverlay in legend_corner
    ('bottom-left', 'top-left', 'top-right', 'bottom-right'; 'none' leaves it out); only
    for KMZ output, as a KML file cannot carry it.
    refresh: seconds; also writes, once the document is in place, FILE-live.kml beside
    it, whose NetworkLink reloads FILE on that interval: open that one, and rewrite FILE
    as often as the data change (it is replaced whole, never seen half written).
    Each is checked before anything is opened.

    As the command's options of those names, by the keys of mapping rows: icon_by, one
    shape of icon per distinct value (the reader's own icons of the shapes, by URL);
    icon_column, each row's icon; photo_column, each row's photo in its balloon (an icon
    or photo is a URL, or a local file that a KMZ or a pyramid carries once under files/; KML refuses
    one); heading_column, the icon turned by so many degrees; begin_column and
    end_column, a time span; extrude, a line from each point with an altitude down to the
    ground. look_at: True, a first view framing the points (the rows are read twice; an
    iterator is kept in memory for it); or a box (west, south, east, north)."""
    columns = {k: options.pop(k) for k in list(options) if k in COLUMN_KEYWORDS.values()}
    named = named_columns(**columns)  # checked before anything is opened
    from ._map_extras import MapExtras
    extras = MapExtras(path, options, track_by=track_by, track_width=track_width,
                       track_only=track_only, typed_data=typed_data, legend_image=legend_image,
                       legend_corner=legend_corner, refresh=refresh)
    marks = dict(icon_by=icon_by, icon_column=icon_column, photo_column=photo_column,
                 heading_column=heading_column, begin_column=begin_column,
                 end_column=end_column, extrude=extrude)
    rows, box = _framed(rows, look_at, named)
    with open(path, name, description, **options) as doc:
        if box is not None:
            doc.look_at(*box)
        m = _marks_for(path, options.get("kmz", False), doc, marks)
        m = m if m.used else None
        if extras.asked:
            done = extras.write(doc, rows, styles or {}, style, altitude_mode, folder, named, m)
        else:
            for id, arguments in (styles or {}).items():
                doc.style(id, **arguments)
            if folder is None:
                done = doc.points(rows, style=style, altitude_mode=altitude_mode, marks=m, **columns)
            else:
                with doc.folder(folder):
                    done = doc.points(rows, style=style, altitude_mode=altitude_mode, marks=m,
                                      **columns)
    if refresh is not None:
        from ._live import write_live
        write_live(path, name, refresh)
    return done
