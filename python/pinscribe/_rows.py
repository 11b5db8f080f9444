"""Rows of any accepted shape, made into arrays of pinscribe_placemark for one bulk call.

A batch is packed column by column: every text of the batch goes into one buffer, encoded
in one go, and each field is written into the array with one strided slice, so that the
cost per row stays a few list operations rather than a ctypes call per field."""

from __future__ import annotations

import ctypes
import datetime as _dt
import math
from array import array
from collections.abc import Mapping
from itertools import accumulate, islice
from typing import Any

from ._columns import ELSE_NAMES, NAMES, UNIT_WORDS
from ._coords import LATITUDE, LONGITUDE, parse_angle, parse_position, reason
from ._native import Data, MisuseError, Placemark

# A normalized row: a tuple with these positions.
LON, LAT, NAME, STYLE, DESCRIPTION, SNIPPET, ALT, WHEN, DATA = range(9)
FIELDS = 9

# The parts of a point a mapping row's keys give, found by the command's column names
# (_columns.py); its colour and id columns are kept as ExtendedData here. None: the
# position, a text of both coordinates.
_FIELDS = {"name": NAME, "longitude": LON, "latitude": LAT, "style": STYLE,
           "description": DESCRIPTION, "altitude": ALT, "time": WHEN, "position": None,
           "date": WHEN}

# The keyword that names each part's key, as the command's option names its column.
COLUMN_KEYWORDS = {"name": "name_column", "longitude": "lon_column", "latitude": "lat_column",
                   "style": "style_column", "description": "description_column",
                   "altitude": "altitude_column", "time": "time_column",
                   "date": "date_column", "position": "position_column"}

# A named part's key "none": the part has no key, and the one its names would find is data
# ("none" for the time turns the date off too), as the command's --time-column none.
NO_COLUMN = "none"

_UNIT_WORDS = frozenset(UNIT_WORDS)


def fold_header_name(name: str) -> str:
    """A column name as the command compares it (cli/header_names.h): ASCII letters and
    digits in lower case, without a bracketed part or trailing unit words: "Latitude (deg)",
    "latitude_deg" and "LATITUDE" are "latitude"."""
    words = [""]
    depth = 0
    for c in name:
        if c in "([":
            depth += 1
        elif c in ")]":
            depth = max(0, depth - 1)
        if "A" <= c <= "Z":
            c = c.lower()
        if depth > 0 or not ("a" <= c <= "z" or "0" <= c <= "9"):
            if words[-1]:
                words.append("")
            continue
        words[-1] += c
    if not words[-1]:
        words.pop()
    while len(words) > 1 and words[-1] in _UNIT_WORDS:
        words.pop()
    return "".join(words)


def _folded(parts: dict) -> dict[str, frozenset]:
    return {part: frozenset(map(fold_header_name, names)) for part, names in parts.items()
            if part in _FIELDS}


_NAMES = _folded(NAMES)
_ELSE_NAMES = _folded(ELSE_NAMES)


def _one(keys: tuple, folded: list[str], names: frozenset) -> Any:
    """The one key whose folded name is among names, or None; two raise ValueError."""
    found = None
    for key, name in zip(keys, folded):
        if name in names:
            if found is not None:
                raise ValueError(f"{found!r} and {key!r} are the same column")
            found = key
    return found


def _named_key(keys: tuple, part: str, name: Any) -> Any:
    """The key a keyword names, in any case, as the command finds a column it is given."""
    for key in keys:
        if key == name or str(key).strip().lower() == str(name).strip().lower():
            return key
    raise ValueError(f"{COLUMN_KEYWORDS[part]}={name!r}: the row has no key {name!r}; its keys "
                     f"are {', '.join(map(repr, keys))}")


def pick_columns(keys: tuple, named: Mapping[str, Any] | None = None) -> dict[str, Any]:
    """The key of each part of a point ("name", "longitude", ...: _FIELDS) among keys, as
    the command picks a header's columns: by folded names, a part's else names only where
    none of its names is there, and the position only where there are not both a
    longitude and a latitude (then the two are not looked for); a date only beside a time
    of another key. Two keys for one part raise ValueError. named: part -> the key that
    holds it (the command's --name-column ...), or NO_COLUMN for none; a key the rows
    lack raises ValueError."""
    named = {part: key for part, key in (named or {}).items() if key is not None}
    folded = [fold_header_name(str(key)) for key in keys]
    present = set(folded)
    if "position" in named:
        by_position = named["position"] != NO_COLUMN
    elif "longitude" in named or "latitude" in named:
        by_position = False
    else:
        by_position = (not (present & _NAMES["longitude"] and present & _NAMES["latitude"])
                       and bool(present & _NAMES["position"]))
    off = {part for part, key in named.items() if key == NO_COLUMN}
    if "time" in off and "date" not in named:
        off.add("date")
    picked = {}
    for part, names in _NAMES.items():
        if part in off or (part == "position" and not by_position) or (
                part in ("longitude", "latitude") and by_position):
            continue
        if part in named:
            picked[part] = _named_key(keys, part, named[part])
            continue
        key = _one(keys, folded, names)
        if key is None and part in _ELSE_NAMES:
            key = _one(keys, folded, _ELSE_NAMES[part])
        if key is not None and not (part == "date" and picked.get("time") == key):
            picked[part] = key
    return picked


def _looked_for(part: str) -> str:
    """What a row without the part's key was searched for, for the message."""
    names = ", ".join(NAMES[part] + ELSE_NAMES.get(part, ()))
    return (f"no {part}: looked for the keys {names} (in any case, spacing or unit suffix), "
            f"or both in one under {', '.join(NAMES['position'])}; name the key with "
            f"{COLUMN_KEYWORDS[part]}=")


def missing(value: Any) -> bool:
    """An empty cell, as the command leaves it out: None, NaN, pandas' NaT (the only
    datetime unequal to itself), or text of blanks."""
    return (value is None or (isinstance(value, float) and math.isnan(value))
            or (isinstance(value, _dt.datetime) and value != value)
            or (isinstance(value, str) and not value.strip()))


def _time_of_day(value: Any) -> bool:
    return isinstance(value, str) and len(value) > 2 and ":" in value[1:3]


def _dated(date: Any, time: Any) -> Any:
    """A time of day on its date column's date, as the command joins gpsbabel's Date and
    Time: 2024/05/31 and 07:20:55 are 2024-05-31T07:20:55."""
    if missing(time):
        return date
    if missing(date) or not _time_of_day(time):
        return time
    day = date.isoformat() if isinstance(date, _dt.date) else str(date).strip().replace("/", "-")
    clock = time.strip()
    return f"{day}T{'0' if clock[1] == ':' else ''}{clock}"


_SIZE = ctypes.sizeof(Placemark)
_DATA_SIZE = ctypes.sizeof(Data)
_WORD = ctypes.sizeof(ctypes.c_void_p)
_WORD_CODE = {8: "Q", 4: "I"}[_WORD]
assert ctypes.sizeof(ctypes.c_size_t) == _WORD


def _slot(field: str, unit: int) -> slice:
    """The strided slice of an array of Placemark, viewed as items of unit bytes, that
    holds field in every element."""
    offset = getattr(Placemark, field).offset
    assert offset % unit == 0 and _SIZE % unit == 0
    return slice(offset // unit, None, _SIZE // unit)


_TEMPLATE = bytes(Placemark(size=_SIZE))
_DOUBLES = {f: _slot(f, 8) for f in ("longitude", "latitude", "altitude")}
_INTS = {f: _slot(f, ctypes.sizeof(ctypes.c_int)) for f in ("has_altitude", "altitude_mode")}
_WORDS = {f: _slot(f, _WORD) for f in
          ("name", "style", "description", "snippet", "when", "data", "data_count")}
_TEXT_FIELDS = (("name", NAME), ("style", STYLE), ("description", DESCRIPTION),
                ("snippet", SNIPPET), ("when", WHEN))


def when_text(value: Any) -> str | None:
    """ISO 8601 for a TimeStamp: an aware datetime with its offset (Z for UTC), a naive one
    without (local time), a date as YYYY-MM-DD; text as it stands."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, _dt.datetime):
        offset = value.utcoffset()
        if offset is None:
            return value.isoformat()
        if offset == _dt.timedelta(0):
            return value.replace(tzinfo=None).isoformat() + "Z"
        return value.isoformat()
    if isinstance(value, _dt.date):
        return value.isoformat()
    return str(value)


def text(value: Any) -> str | None:
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, (bytes, bytearray)):
        raise TypeError(f"text is str, not {type(value).__name__}")
    return str(value)


def encode(value: Any) -> bytes | None:
    """A text for the C API: UTF-8, None for none.
    A NUL would end the C string early and lose the rest without a word: it goes as
    U+0001, which XML 1.0 forbids as it does NUL, so that the library refuses the text
    with the code and message it has for such characters. Lone surrogates go encoded, for
    the library to refuse as invalid UTF-8."""
    value = text(value)
    if value is None:
        return None
    return value.replace("\0", "\x01").encode("utf-8", "surrogatepass")


def pairs(data: Any) -> list | None:
    """ExtendedData from a mapping or from (name, value) pairs; None when empty."""
    if not data:
        return None
    items = data.items() if isinstance(data, Mapping) else data
    return [(text(k), v) for k, v in items]


_plans: dict[tuple, tuple[list, list]] = {}


def _plan(keys: tuple, named: tuple = ()) -> tuple[list, list, Any, str | None]:
    """Which keys of a mapping give which field, which become ExtendedData, the date's key
    (or None) and the message for a missing coordinate (or None); kept per key set and
    named keys, as a table's rows share theirs."""
    plan = _plans.get((keys, named))
    if plan is None:
        picked = pick_columns(keys, dict(named))
        date = picked.pop("date", None)
        part_of = {key: part for part, key in picked.items() if part != "position"}
        fields = [(key, _FIELDS[part_of[key]]) for key in keys if key in part_of]
        if "position" in picked:  # last: an altitude key's value goes before the position's
            fields.append((picked["position"], None))
        taken = set(picked.values()) | {date}
        extra = [key for key in keys if key not in taken]
        lacking = None
        if "position" not in picked:
            lacking = next((_looked_for(part) for part in ("longitude", "latitude")
                            if part not in picked), None)
        plan = (fields, extra, date, lacking)
        if len(_plans) < 256:
            _plans[(keys, named)] = plan
    return plan


def _from_mapping(row: Mapping, named: tuple = (), coordinates: bool = True) -> list:
    fields, extra, date, lacking = _plan(tuple(row), named)
    if lacking and coordinates:
        raise ValueError(lacking)
    out = [None] * FIELDS
    for key, field in fields:
        value = row[key]
        if field is None:
            place = parse_position(value)
            out[LON], out[LAT] = place[0], place[1]
            if len(place) > 2 and out[ALT] is None:
                out[ALT] = place[2]
        elif not missing(value) or field in (LON, LAT):
            out[field] = value
    if date is not None:
        out[WHEN] = None if missing(row[date]) and out[WHEN] is None else _dated(row[date], out[WHEN])
    if extra:
        data = [(str(key), row[key]) for key in extra if not missing(row[key])]
        out[DATA] = data or None
    return out


def _from_geo(geo: Mapping, named: tuple = ()) -> list:
    """A GeoJSON Point, or a Feature of one: coordinates from the geometry, the rest from
    the properties as from a mapping row."""
    properties: Any = None
    if geo.get("type") == "Feature":
        properties = geo.get("properties")
        geo = geo.get("geometry") or {}
    if geo.get("type") != "Point":
        raise ValueError(f"a {geo.get('type')} geometry is not a point")
    out = _from_mapping(properties, named, coordinates=False) if properties else [None] * FIELDS
    coordinates = geo["coordinates"]
    out[LON], out[LAT] = coordinates[0], coordinates[1]
    if len(coordinates) > 2:
        out[ALT] = coordinates[2]
    return out


def named_columns(**keywords: Any) -> tuple:
    """The keys the column keywords name (name_column="Site", ...), as parts, for
    normalize: ((part, key), ...); unknown keywords raise TypeError."""
    parts = {keyword: part for part, keyword in COLUMN_KEYWORDS.items()}
    for keyword in keywords:
        if keyword not in parts:
            raise TypeError(f"unexpected keyword argument {keyword!r}")
    return tuple(sorted((parts[k], v) for k, v in keywords.items() if v is not None))


def normalize_all(rows: list, named: tuple = ()) -> list:
    """Rows as tuples that Batch takes: normalized, or, when they are all (lon, lat) or
    all (lon, lat, name) tuples, as they are."""
    if (set(map(type, rows)) <= {tuple, list} and len(set(map(len, rows))) == 1
            and len(rows[0]) in (2, 3)):
        return rows
    return [normalize(row, named) for row in rows]


def normalize(row: Any, named: tuple = ()) -> tuple:
    """One row as a tuple of the fields in the order of LON...DATA; named: the keys that
    named_columns gives, for mapping rows."""
    kind = type(row)
    if kind is tuple or kind is list:
        if len(row) == 2:
            return (row[0], row[1], None, None, None, None, None, None, None)
        if len(row) == 3:
            return (row[0], row[1], row[2], None, None, None, None, None, None)
        raise TypeError(f"a tuple row is (lon, lat) or (lon, lat, name), not {len(row)} items")
    if isinstance(row, Mapping):
        if row.get("type") in ("Feature", "Point") and ("geometry" in row or "coordinates" in row):
            return tuple(_from_geo(row, named))
        return tuple(_from_mapping(row, named))
    geo = getattr(row, "__geo_interface__", None)
    if geo is not None:
        return tuple(_from_geo(geo, named))
    if isinstance(row, tuple) and hasattr(row, "_fields"):  # a named tuple: by its names
        return tuple(_from_mapping(dict(zip(row._fields, row)), named))
    if isinstance(row, (tuple, list)):
        return normalize(tuple(row), named)
    raise TypeError("a row is a (lon, lat[, name]) tuple, a mapping or an object with "
                    f"__geo_interface__, not {kind.__name__}")


def _numbers(column: Any, what: str, axis: int = 0) -> array:
    """Numbers; for an axis, texts in any form of an angle too (52°31'12"N)."""
    try:
        return array("d", column)
    except TypeError:
        pass
    out = array("d")
    for value in column:
        try:
            out.append(float(value))
        except (TypeError, ValueError):
            if value is None:
                raise ValueError(f"no {what}") from None
            if axis and isinstance(value, str):
                try:
                    out.append(parse_angle(value, axis))
                    continue
                except MisuseError as refused:
                    why = reason(refused.code)
                raise ValueError(f"the {what} {value!r} is not a number or a {what} in another "
                                 f"form: {why}") from None
            raise ValueError(f"the {what} {value!r} is not a number") from None
    return out


class _Texts:
    """Columns of optional texts, laid end to end with a NUL after each in one buffer."""

    def __init__(self) -> None:
        self.columns: list[Any] = []  # a list of texts and None, or one text for all rows
        self.counts: list[int] = []

    def add(self, column: Any, count: int) -> int:
        """column: a sequence of texts and None, or one text that every row shares."""
        self.columns.append(column)
        self.counts.append(count)
        return len(self.columns) - 1

    def _present(self) -> list:
        present = []
        for column in self.columns:
            if isinstance(column, str):
                present.append(column)
            elif None in column:
                present.extend(s for s in column if s is not None)
            else:
                present.extend(column)
        return present

    def pack(self) -> tuple[Any, list[array]]:
        """The buffer (to be kept alive) and, per column, the pointers: 0 for None."""
        present = self._present()
        try:
            joined = "\0".join(present)
        except TypeError:
            self.columns = [text(c) if not isinstance(c, (list, tuple)) else
                            [text(s) for s in c] for c in self.columns]
            return self.pack()
        if joined.count("\0") != max(len(present) - 1, 0):  # a NUL in a text: see encode
            present = [s.replace("\0", "\x01") for s in present]
            joined = "\0".join(present)
        encoded = joined.encode("utf-8", "surrogatepass")
        if len(encoded) == len(joined):
            lengths = map(len, present)
        else:
            lengths = (len(s.encode("utf-8", "surrogatepass")) for s in present)
        store = ctypes.create_string_buffer(encoded, len(encoded) + 1)
        starts = accumulate(map((1).__add__, lengths), initial=ctypes.addressof(store))
        pointers = []
        for column, count in zip(self.columns, self.counts):
            if isinstance(column, str):
                pointers.append(array(_WORD_CODE, [next(starts)]) * count)
            elif None in column:
                pointers.append(array(_WORD_CODE,
                                      [0 if s is None else next(starts) for s in column]))
            else:
                pointers.append(array(_WORD_CODE, islice(starts, count)))
        return store, pointers


class Batch:
    """An array of pinscribe_placemark for rows (tuples of the fields in the order of
    normalize; missing trailing ones are None), and everything its pointers point into.
    Raises TypeError or ValueError for a value that is not one the field takes."""

    def __init__(self, rows: list, default_style: str | None, altitude_mode: int) -> None:
        count = len(rows)
        columns = list(zip(*rows))
        columns += [(None,) * count] * (FIELDS - len(columns))
        self.count = count
        self.array = bytearray(_TEMPLATE * count)
        doubles = memoryview(self.array).cast("d")
        ints = memoryview(self.array).cast("i")
        words = memoryview(self.array).cast(_WORD_CODE)

        doubles[_DOUBLES["longitude"]] = _numbers(columns[LON], "longitude", LONGITUDE)
        doubles[_DOUBLES["latitude"]] = _numbers(columns[LAT], "latitude", LATITUDE)
        altitudes = columns[ALT]
        if altitudes.count(None) != count:  # an empty cell of a table is no altitude
            altitudes = [None if a == "" else a for a in altitudes]
        if altitudes.count(None) != count:
            ints[_INTS["has_altitude"]] = array("i", [a is not None for a in altitudes])
            doubles[_DOUBLES["altitude"]] = _numbers(
                [0.0 if a is None else a for a in altitudes], "altitude")
            ints[_INTS["altitude_mode"]] = array("i", [altitude_mode]) * count

        texts = _Texts()
        slots = []
        for field, position in _TEXT_FIELDS:
            column = columns[position]
            if column.count(None) == count:
                if position != STYLE or default_style is None:
                    continue
                column = default_style
            elif position == STYLE and default_style is not None:
                column = [default_style if s is None else s for s in column]
            elif position == WHEN:
                column = [when_text(w) for w in column]
            slots.append((_WORDS[field], texts.add(column, count)))

        self.data = None
        if any(columns[DATA]):
            entries = [e for row_data in columns[DATA] if row_data for e in row_data]
            names = texts.add([e[0] for e in entries], len(entries))
            values = texts.add([e[1] for e in entries], len(entries))
            self.data = bytearray(_DATA_SIZE * len(entries))
            base = ctypes.addressof(ctypes.c_char.from_buffer(self.data))
            counts = [len(d) if d else 0 for d in columns[DATA]]
            starts = accumulate(counts, initial=0)
            words[_WORDS["data"]] = array(
                _WORD_CODE, [base + _DATA_SIZE * s if n else 0 for s, n in zip(starts, counts)])
            words[_WORDS["data_count"]] = array(_WORD_CODE, counts)

        self.texts, pointers = texts.pack()
        for slot, column in slots:
            words[slot] = pointers[column]
        if self.data is not None:
            data_words = memoryview(self.data).cast(_WORD_CODE)
            data_words[0::2] = pointers[names]
            data_words[1::2] = pointers[values]
        self.address = ctypes.addressof(ctypes.c_char.from_buffer(self.array)) if count else 0
