"""write_pyramid over a Dask DataFrame: the regionated pyramid made across a cluster's
workers, with the same files, byte for byte, as pinscribe.write_pyramid makes of the same
rows in the same order.

How: each partition gives its rows' rank and position (24 bytes a row); the client walks
the tiles above split_level for every row (pinscribe_pyramid_route: O(rows) time and
some 40 bytes a row of memory on the client, fine to some 10^8 rows; past that the next
step is each partition sending only the candidates for the top); the rows are shuffled
by the subtree their walk went into, and each worker builds its subtrees (the library
must load there: PINSCRIBE_LIBRARY) into a folder beside the output, which every worker
and the client must see; the client writes the top's tiles and takes the subtrees'."""

from __future__ import annotations

import ctypes
import math
import os
import re
import shutil
import uuid
from typing import Any, Mapping

from . import _native as n
from ._document import PathLike, _colour, batches
from ._pyramid import _rank, check_form, warn_not_numbers
from ._rows import encode, named_columns

_PLACEMARK = ctypes.sizeof(n.Placemark)
_ORDER, _FIRST, _SECOND = "__pinscribe_order", "__pinscribe_first", "__pinscribe_second"


def _dask():
    try:
        import dask  # noqa: F401
        import dask.dataframe as dd
    except ImportError as e:
        raise ImportError("pinscribe.dask needs Dask: install dask[dataframe] and distributed "
                          "(Debian: python3-dask python3-distributed)") from e
    return dd


class _Piece:
    """One pyramid of the pieces (the top, or a subtree), opened with the shared options."""

    def __init__(self, path: str, settings: Mapping[str, Any], folder: bool) -> None:
        s = settings
        flags = ((n.KMZ if s["kmz"] and not folder else 0)
                 | (n.PYRAMID_FOLDER if folder or s["folder"] else 0)
                 | (n.RAW_MARKUP if s["raw_markup"] else 0))
        self.shown = path
        options = n.PyramidOptions(ctypes.sizeof(n.PyramidOptions), flags, s["tile_points"],
                                   s["min_lod_pixels"], s["max_depth"], None, s["threads"], 0,
                                   encode(s["name"]), encode(s["description"]))
        pyramid = ctypes.c_void_p()
        code = n.lib.pinscribe_pyramid_open(ctypes.byref(pyramid), os.fsencode(path),
                                            ctypes.byref(options))
        if code:
            raise n.failure(code, path)
        self.p = pyramid.value
        try:
            for id, a in (s["styles"] or {}).items():
                style = n.Style(ctypes.sizeof(n.Style), encode(id), _colour(a.get("color")),
                                a.get("scale") or 0.0, encode(a.get("icon")),
                                _colour(a.get("label_color")), a.get("label_scale") or 0.0)
                self.check(n.lib.pinscribe_pyramid_add_style(self.p, ctypes.byref(style)))
        except BaseException:
            self.discard()
            raise

    def check(self, code: int, row: int | None = None) -> None:
        if code:
            message = n.lib.pinscribe_pyramid_errmsg(self.p).decode("utf-8", "replace")
            raise (n.IOFailure if code > 0 else n.MisuseError)(code, message, self.shown, row)

    def add(self, frame: Any, settings: Mapping[str, Any]) -> None:
        """The routed rows of a pandas frame tagged with their order and routes."""
        orders = frame[_ORDER].to_numpy()
        firsts = frame[_FIRST].to_numpy()
        seconds = frame[_SECOND].to_numpy()
        rows = frame.drop(columns=[_ORDER, _FIRST, _SECOND])
        ranks = _ranks(rows, settings["rank"])
        for first, batch in _batches(rows, settings):
            for i in range(batch.count):
                at = first + i
                self.check(n.lib.pinscribe_pyramid_add_routed(
                    self.p, batch.address + i * _PLACEMARK, float(ranks[at]), int(orders[at]),
                    int(firsts[at]), int(seconds[at])), int(orders[at]))

    def close(self) -> None:
        p, self.p = self.p, None
        code = n.lib.pinscribe_pyramid_close(p, n.PROGRESS(), None)
        if code:
            raise n.failure(code, self.shown)

    def discard(self) -> None:
        if self.p is not None:
            n.lib.pinscribe_pyramid_discard(self.p)
            self.p = None


def _batches(frame: Any, settings: Mapping[str, Any]):
    return batches(frame, settings["style"], settings["altitude_mode"], 1024,
                   named_columns(**settings["columns"]))


def _row(frame: Any, at: int) -> dict:
    value = frame.iloc[at]
    return {str(k): (None if _missing(v) else v) for k, v in value.items()}


def _missing(v: Any) -> bool:
    try:
        return v is None or (isinstance(v, float) and math.isnan(v)) or bool(v != v)
    except (TypeError, ValueError):
        return False


def _ranks(frame: Any, rank: Any, odd: list | None = None) -> Any:
    """Each row's rank as write_pyramid takes it: NaN for none; odd, if given, gets the
    (row, value) of each rank that is there but no number."""
    import numpy as np
    if rank is None or (isinstance(rank, str) and rank not in frame.columns):
        return np.full(len(frame), math.nan)  # no row has one: skip making a row of each
    ranks = np.empty(len(frame))
    if isinstance(rank, str):
        ranked = (_rank({rank: None if _missing(v) else v}, rank) for v in frame[rank].tolist())
    else:
        ranked = (_rank(_row(frame, at), rank) for at in range(len(frame)))
    for at, (number, value) in enumerate(ranked):
        ranks[at] = number
        if value is not None and odd is not None:
            odd.append((at, value))
    return ranks


_ROW = re.compile(r"rows\[([0-9]+)\]: (.*)", re.DOTALL)


def _keys(frame: Any, settings: Mapping[str, Any]):
    """A partition's ranks, longitudes and latitudes, as the rows convert, with how many
    of its ranks are no numbers and the first; or, for a row that does not convert, its
    length and the failure by the row's place in the partition, for the client to name
    it in the table."""
    import numpy as np
    count = len(frame)
    odd: list = []
    ranks, lons, lats = _ranks(frame, settings["rank"], odd), np.empty(count), np.empty(count)
    try:
        for first, batch in _batches(frame, settings):
            for i in range(batch.count):
                m = n.Placemark.from_address(batch.address + i * _PLACEMARK)
                lons[first + i] = m.longitude
                lats[first + i] = m.latitude
    except (TypeError, ValueError) as error:
        named = _ROW.fullmatch(str(error))
        if named is None:
            raise
        return count, (type(error), int(named.group(1)), named.group(2))
    return ranks, lons, lats, (len(odd), odd[0] if odd else None)


def _gather(keys: list, offsets: Any) -> None:
    """The first partition's failure, by its row's place in the table; the ranks that are
    no numbers, warned of as write_pyramid warns."""
    count, first = 0, None
    for at, key in enumerate(keys):
        if len(key) == 2:
            kind, row, message = key[1]
            raise kind(f"rows[{int(offsets[at]) + row}]: {message}")
        odd, its_first = key[3]
        count += odd
        if first is None and its_first is not None:
            first = (int(offsets[at]) + its_first[0], its_first[1])
    if first is not None:
        warn_not_numbers(count, first, stacklevel=4)


def _tag(frame: Any, offset: int, first: Any, second: Any) -> Any:
    import numpy as np
    frame = frame.copy()
    frame[_ORDER] = np.arange(offset, offset + len(frame), dtype="uint64")
    frame[_FIRST] = first
    frame[_SECOND] = second
    return frame


def _build(frame: Any, stage: str, settings: Mapping[str, Any]) -> Any:
    """The subtrees of a shuffled partition, each into its own folder under stage."""
    import pandas as pd
    made = []
    for root, rows in frame.groupby(_FIRST, sort=True):
        out = os.path.join(stage, str(int(root)))
        piece = _Piece(out, settings, folder=True)
        try:
            piece.check(n.lib.pinscribe_pyramid_subtree(piece.p, int(root)))
            piece.add(rows, settings)
        except BaseException:
            piece.discard()
            raise
        piece.close()
        made.append(out)
    return pd.DataFrame({"folder": pd.Series(made, dtype=object)})


def write_pyramid(dataframe: Any, path: PathLike, *, rank: Any = None, tile_points: int = 0,
                  max_depth: int = 0, min_lod_pixels: float = 0, name: str | None = None,
                  description: str | None = None,
                  styles: Mapping[str, Mapping[str, Any]] | None = None,
                  style: str | None = None, altitude_mode: str | None = None,
                  kmz: bool = False, folder: bool = False, raw_markup: bool = False,
                  threads: int = 0, split_level: int = 4, **columns: Any) -> int:
    """Writes a Dask DataFrame's rows as pinscribe.write_pyramid writes them (same
    keywords, same meaning, same bytes), on the workers of the current Dask scheduler
    (a distributed.Client, or Dask's default one); returns how many rows.

    split_level (1..5): the tiles above it are written by the client, each tile at it
    and those below it by one worker. The subtrees are made in a folder beside path that
    every worker must be able to write (a shared file system), removed at the end."""
    dd = _dask()
    import dask
    import numpy as np
    n.check_ranges(tile_points=(tile_points, 0, 2 ** 32 - 1), max_depth=(max_depth, 0, 30),
                   min_lod_pixels=(min_lod_pixels, 0.0, math.inf),
                   threads=(threads, 0, n.UINT_MAX), split_level=(split_level, 1, 5))
    check_form(kmz, folder)
    named_columns(**columns)
    settings = dict(rank=rank, tile_points=tile_points, max_depth=max_depth,
                    min_lod_pixels=min_lod_pixels, name=name, description=description,
                    styles=styles, style=style, altitude_mode=altitude_mode, kmz=kmz,
                    folder=folder, raw_markup=raw_markup, threads=threads, columns=columns)
    shown = os.fsdecode(path)
    parts = dataframe.to_delayed()
    keys = dask.compute(*[dask.delayed(_keys)(part, settings) for part in parts])
    lengths = [k[0] if len(k) == 2 else len(k[0]) for k in keys]
    offsets = np.concatenate([[0], np.cumsum(lengths)]).astype(int)
    _gather(keys, offsets)
    total = int(offsets[-1])
    ranks = np.ascontiguousarray(np.concatenate([k[0] for k in keys]) if keys else np.empty(0))
    lons = np.ascontiguousarray(np.concatenate([k[1] for k in keys]) if keys else np.empty(0))
    lats = np.ascontiguousarray(np.concatenate([k[2] for k in keys]) if keys else np.empty(0))
    first = np.zeros(total, dtype="uint64")
    second = np.zeros(total, dtype="uint64")
    top = _Piece(shown, settings, folder=False)
    stage = os.path.join(os.path.dirname(os.path.abspath(shown)),
                         f".{os.path.basename(shown.rstrip('/'))}.{uuid.uuid4().hex}.parts")
    try:
        code = n.lib.pinscribe_pyramid_route(
            top.p, split_level, total, ranks.ctypes.data, lons.ctypes.data, lats.ctypes.data,
            first.ctypes.data, second.ctypes.data)
        if code:
            # The route says a position is out of range, not whose: the first, as add names it.
            placed = (lons >= -180) & (lons <= 180) & (lats >= -90) & (lats <= 90)
            top.check(code, int(np.argmin(placed)) if not placed.all() else None)
        level = min(split_level, max_depth or 20)
        least_root = 1 << (2 * level)
        meta = dataframe._meta.copy()
        meta[_ORDER] = np.array([], dtype="uint64")
        meta[_FIRST] = np.array([], dtype="uint64")
        meta[_SECOND] = np.array([], dtype="uint64")
        tagged = dd.from_delayed(
            [dask.delayed(_tag)(part, int(offsets[i]), first[offsets[i]:offsets[i + 1]],
                                second[offsets[i]:offsets[i + 1]])
             for i, part in enumerate(parts)], meta=meta, verify_meta=False)
        os.makedirs(stage)
        below = tagged[tagged[_FIRST] >= least_root]
        held = tagged[tagged[_SECOND] < least_root]
        shuffled = below.shuffle(_FIRST, npartitions=max(1, tagged.npartitions))
        built = shuffled.map_partitions(_build, stage, settings,
                                        meta={"folder": object})
        folders, top_rows = dask.compute(built, held)
        for made in sorted(folders["folder"]):
            top.check(n.lib.pinscribe_pyramid_add_tiles(top.p, os.fsencode(made)))
        top.add(top_rows.sort_values(_ORDER), settings)
    except BaseException:
        top.discard()
        shutil.rmtree(stage, ignore_errors=True)
        raise
    try:
        top.close()
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    return total
