"""typed_data: the data as a Schema of typed fields and each placemark's SimpleData, as the
command's --typed-data.

A field's type is found from every value of its key, so the rows are read whole (and held,
made into batches) before the document's first point: int (every value a whole number KML's
32-bit int holds), double (every value a number), bool (true or false), else string; a
string field whose every value is a date, or a date and time, names that form in its
display name. A value is taken as its text, as the command takes a cell; Python's True and
False are true and false. A bool field's values are written 1 and 0, as GIS readers take
them."""

from __future__ import annotations

import ctypes
import math
import re
from array import array
from collections.abc import Iterable, Iterator, Mapping
from typing import Any

from . import _native as n
from ._rows import _WORD, _WORD_CODE, Batch, _plan, _slot, encode

SCHEMA_ID = "fields"

_INT, _DOUBLE, _BOOL, _DATE, _DATE_TIME, _DATE_TIME_ZONE = 1, 2, 4, 8, 16, 32
# A number as the command reads a cell (the library's number rules).
_NUMBER = re.compile(rb"[ \t]*[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \t]*", re.ASCII)
_WHOLE = re.compile(rb"[+-]?[0-9]{1,10}", re.ASCII)
_DATE_FORM = re.compile(rb"[0-9]{4}-[0-9]{2}-[0-9]{2}", re.ASCII)
_CLOCK = re.compile(rb"T[0-9]{2}:[0-9]{2}:[0-9]{2}", re.ASCII)
_FORMS = ((_DATE, "YYYY-MM-DD"), (_DATE_TIME, "YYYY-MM-DDThh:mm:ss"),
          (_DATE_TIME_ZONE, "YYYY-MM-DDThh:mm:ss with a zone"))

_ONE = ctypes.create_string_buffer(b"1")
_ZERO = ctypes.create_string_buffer(b"0")
_SCHEMA = ctypes.create_string_buffer(SCHEMA_ID.encode("ascii"))
_SCHEMA_SLOT = _slot("schema", _WORD)


def kinds(value: bytes) -> int:
    """What a value's text could be read as, one bit each."""
    k = 0
    if _WHOLE.fullmatch(value) and -2 ** 31 <= int(value) < 2 ** 31:
        k |= _INT | _DOUBLE
    elif _NUMBER.fullmatch(value) and math.isfinite(float(value)):
        k |= _DOUBLE
    if value in (b"true", b"false"):
        k |= _BOOL
    if _DATE_FORM.match(value):
        rest = value[10:]
        if not rest:
            k |= _DATE
        elif _CLOCK.match(rest):
            k |= _DATE_TIME if len(rest) == 9 else _DATE_TIME_ZONE
    return k


def _bool_texts(row: Any) -> Any:
    """A mapping row with Python's True and False as the texts true and false."""
    if isinstance(row, Mapping) and any(isinstance(v, bool) for v in row.values()):
        return {k: ("true" if v else "false") if isinstance(v, bool) else v for k, v in row.items()}
    return row


def _data(batch: Batch) -> Any:
    if batch.data is None:
        return ()
    return (n.Data * (len(batch.data) // ctypes.sizeof(n.Data))).from_buffer(batch.data)


class TypedData:
    """The fields' names in the order their keys came, and what each value could be."""

    def __init__(self, named: tuple) -> None:
        self._named = named
        self._seen: dict[str, int] = {}   # name -> the kinds every value so far could be

    def rows(self, rows: Iterable[Any]) -> Iterator[Any]:
        """The rows, each mapping's data keys noted (a key without any value is a string
        field too); Python's bools as text."""
        for row in rows:
            if isinstance(row, Mapping) and row.get("type") not in ("Feature", "Point"):
                for key in _plan(tuple(row), self._named)[1]:
                    self._seen.setdefault(str(key), ~0)
            yield _bool_texts(row)

    def add(self, batch: Batch) -> None:
        for d in _data(batch):
            if not d.value:
                continue  # an empty value says nothing of its field's type
            name = d.name.decode("utf-8", "surrogatepass")
            self._seen[name] = self._seen.get(name, ~0) & kinds(d.value)

    def fields(self) -> list[tuple[str, str, str | None]]:
        """(name, type, display name or None) of each field."""
        out = []
        for name, k in self._seen.items():
            k = 0 if k == ~0 else k
            kind = "int" if k & _INT else "double" if k & _DOUBLE else "bool" if k & _BOOL else "string"
            form = next((f for bit, f in _FORMS if k & bit), None) if kind == "string" else None
            out.append((name, kind, f"{name} ({form})" if form else None))
        return out

    def write_schema(self, document: Any, name: str | None) -> None:
        fields = self.fields()
        self._bools = {name.encode("utf-8", "surrogatepass") for name, kind, _ in fields if kind == "bool"}
        table = (n.Field * len(fields))(*[(encode(f), encode(t), encode(d)) for f, t, d in fields])
        schema = n.Schema(ctypes.sizeof(n.Schema), encode(SCHEMA_ID), encode(name), table, len(fields))
        document._call(n.lib.pinscribe_add_schema, ctypes.byref(schema))

    def typed(self, batch: Batch) -> Batch:
        """The batch's placemarks with the schema, and its bool values as 1 and 0."""
        words = memoryview(batch.array).cast(_WORD_CODE)
        words[_SCHEMA_SLOT] = array(_WORD_CODE, [ctypes.addressof(_SCHEMA)]) * batch.count
        if self._bools and batch.data is not None:
            values = memoryview(batch.data).cast(_WORD_CODE)
            for i, d in enumerate(_data(batch)):
                if d.name in self._bools:
                    values[2 * i + 1] = ctypes.addressof(_ONE if d.value == b"true" else _ZERO)
        return batch
