"""The shared library: where it is found, the C structs as ctypes sees them, and the
exceptions its status codes become."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Any

from . import codes

ENVIRONMENT_VARIABLE = "PINSCRIBE_LIBRARY"


def _candidates() -> list[str]:
    """Where to look, most explicit first."""
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        return [explicit]
    # A wheel carries the library in this folder (scripts/release.sh).
    carried = Path(__file__).parent / ("pinscribe.dll" if sys.platform == "win32"
                                       else "libpinscribe.so.1")
    found = [str(carried)] if carried.exists() else []
    try:
        # Written by `cmake --install` with PINSCRIBE_INSTALL_PYTHON: the library of the
        # same install, relative to this folder so that a staged or moved tree still works.
        from ._installed import LIBRARY

        found.append(str(Path(__file__).parent / LIBRARY))
    except ImportError:
        pass
    found.append("pinscribe.dll" if sys.platform == "win32" else "libpinscribe.so.1")
    by_search = ctypes.util.find_library("pinscribe")
    if by_search:
        found.append(by_search)
    return found


# 32-bit Windows calls the library __stdcall (WinDLL); elsewhere there is one convention.
_Library = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL


def _load() -> ctypes.CDLL:
    tried = []
    for candidate in _candidates():
        try:
            return _Library(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
    raise ImportError(
        "pinscribe: the PinScribe library was not found; install it, or name the file in "
        f"the {ENVIRONMENT_VARIABLE} environment variable. Tried:\n  " + "\n  ".join(tried))


_lib = _load()


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("flags", ctypes.c_uint32),
                ("buffer_size", ctypes.c_size_t), ("decimals", ctypes.c_int),
                ("threads", ctypes.c_uint), ("level", ctypes.c_int)]


class Style(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("id", ctypes.c_char_p),
                ("icon_color", ctypes.c_uint32), ("icon_scale", ctypes.c_double),
                ("icon_href", ctypes.c_char_p), ("label_color", ctypes.c_uint32),
                ("label_scale", ctypes.c_double), ("has_label_scale", ctypes.c_int),
                ("line_width", ctypes.c_double), ("line_color", ctypes.c_uint32)]


class Data(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("value", ctypes.c_char_p)]


class Placemark(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("name", ctypes.c_char_p),
                ("style", ctypes.c_char_p), ("longitude", ctypes.c_double),
                ("latitude", ctypes.c_double), ("has_altitude", ctypes.c_int),
                ("altitude", ctypes.c_double), ("altitude_mode", ctypes.c_int),
                ("description", ctypes.c_char_p), ("snippet", ctypes.c_char_p),
                ("when", ctypes.c_char_p), ("data", ctypes.POINTER(Data)),
                ("data_count", ctypes.c_size_t), ("id", ctypes.c_char_p),
                ("data_display_names", ctypes.POINTER(ctypes.c_char_p)),
                ("schema", ctypes.c_char_p), ("time_begin", ctypes.c_char_p),
                ("time_end", ctypes.c_char_p), ("icon_href", ctypes.c_char_p),
                ("heading", ctypes.c_double), ("icon_scale", ctypes.c_double),
                ("extrude", ctypes.c_int), ("icon_color", ctypes.c_uint32)]


class Field(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_char_p),
                ("display_name", ctypes.c_char_p)]


class Schema(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("id", ctypes.c_char_p), ("name", ctypes.c_char_p),
                ("fields", ctypes.POINTER(Field)), ("field_count", ctypes.c_size_t)]


class ScreenOverlay(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("name", ctypes.c_char_p), ("href", ctypes.c_char_p),
                ("x", ctypes.c_double), ("y", ctypes.c_double), ("width", ctypes.c_double),
                ("height", ctypes.c_double)]


KMZ = 0x1
IN_PLACE = 0x2
RAW_MARKUP = 0x4
CLAMP_TO_GROUND, RELATIVE_TO_GROUND, ABSOLUTE = 0, 1, 2
LINE_STRING, LINE_TRACK = 0, 1

_W = ctypes.c_void_p
_S = ctypes.c_char_p
_I = ctypes.c_int
for _name, _args in {
    "open": [ctypes.POINTER(_W), _S, ctypes.POINTER(Options)],
    "document": [_W, _S, _S, _I],
    "look_at": [_W, ctypes.c_double, ctypes.c_double, ctypes.c_double, ctypes.c_double],
    "add_file": [_W, _S, _S],
    "add_entry": [_W, _S, ctypes.c_void_p, ctypes.c_size_t],
    "add_style": [_W, ctypes.POINTER(Style)],
    "add_style_map": [_W, _S, _S, _S],
    "add_raw": [_W, _S],
    "begin_folder": [_W, _S],
    "end_folder": [_W],
    "add_placemark": [_W, ctypes.POINTER(Placemark)],
    "add_placemarks": [_W, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)],
    "add_schema": [_W, ctypes.POINTER(Schema)],
    "begin_line": [_W, ctypes.POINTER(Placemark), _I],
    "line_point": [_W, ctypes.c_double, ctypes.c_double, ctypes.c_double, _S],
    "end_line": [_W],
    "add_screen_overlay": [_W, ctypes.POINTER(ScreenOverlay)],
    "check_placemark": [ctypes.POINTER(Placemark)],
    "close": [_W],
    "discard": [_W],
    "errcode": [_W],
    "errmsg": [_W],
    "strerror": [_I],
    "version": [],
}.items():
    _function = getattr(_lib, "pinscribe_" + _name)
    _function.argtypes = _args
    _function.restype = _S if _name in ("errmsg", "strerror", "version") else _I

lib = _lib

library_version: str = _lib.pinscribe_version().decode("ascii")
if library_version.split(".")[0] != "1":
    raise ImportError(f"pinscribe: library {library_version} found at {_lib._name}; "
                      "this package needs version 1")


class Error(Exception):
    """A failure the library reported: .code is its status code (errors.inc), .path the
    file, str() the library's message. Raised as IOFailure or MisuseError."""

    code: int
    path: str | None
    row: int | None

    def __init__(self, code: int, message: str, path: str | None, row: int | None = None):
        super().__init__(message)
        self.code = code
        self.path = path
        self.row = row

    @property
    def message(self) -> str:
        return self.args[0]

    def __str__(self) -> str:
        return self.message if self.row is None else f"{self.message} (rows[{self.row}])"

    def __reduce__(self):  # so that it crosses to another process, as from a pool
        return type(self), (self.code, self.message, self.path, self.row)


class IOFailure(Error, OSError):
    """An I/O failure (a code above 0): the file could not be created, written or put in
    place. The writer is failed; the document is dropped and an earlier file stays."""

    def __init__(self, code: int, message: str, path: str | None, row: int | None = None):
        super().__init__(code, message, path, row)
        self.filename = path


class MisuseError(Error, ValueError):
    """A call the library refused (a code below 0): invalid text, number, identifier, or a
    call out of order. Nothing was written; the document carries on without it."""


def _shown(path: str | None) -> str:
    return path if path else "standard output"


def failure(code: int, path: str | None, writer=None, row: int | None = None,
            note: str = "") -> Error:
    """The exception for a non-zero status; the writer's own message while it lives, else
    the library's text for the code and the path, as the writer words it."""
    if writer is not None and _lib.pinscribe_errcode(writer) == code:
        message = _lib.pinscribe_errmsg(writer).decode("utf-8", "replace")
    else:
        text = _lib.pinscribe_strerror(code).decode("utf-8", "replace")
        message = f"{text}: {_shown(path)}{note}"
    kind = IOFailure if code > 0 else MisuseError
    return kind(code, message, path, row)


SIZE_MAX = 2 ** (8 * ctypes.sizeof(ctypes.c_size_t)) - 1
UINT_MAX = 2 ** (8 * ctypes.sizeof(ctypes.c_uint)) - 1


def check_ranges(**arguments: tuple[Any, int | float, int | float]) -> None:
    """Each argument (value, lowest, highest) in its range before a call: ctypes would wrap
    -1 into a size_t, and the library's code could not name the argument. Raises
    TypeError for a value that is no number, and for one out of range MisuseError (a
    ValueError) of code INVALID_ARGUMENT naming the argument."""
    for name, (value, low, high) in arguments.items():
        whole = isinstance(low, int)
        if isinstance(value, bool) or not isinstance(value, int if whole else (int, float)):
            raise TypeError(f"{name} is a{'' if whole else ' real'} number, not {value!r}")
        if not low <= value <= high:  # NaN too
            raise MisuseError(codes.INVALID_ARGUMENT, f"{name} is {low} to {high}, not {value!r}", None)


class PyramidOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("flags", ctypes.c_uint32),
                ("tile_points", ctypes.c_size_t), ("min_lod_pixels", ctypes.c_double),
                ("max_depth", ctypes.c_uint), ("temporary_folder", ctypes.c_char_p),
                ("threads", ctypes.c_uint), ("max_points", ctypes.c_size_t),
                ("name", ctypes.c_char_p), ("description", ctypes.c_char_p)]


PYRAMID_FOLDER = 0x100
PROGRESS = ctypes.CFUNCTYPE(_I, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
for _name, _args in {
    "open": [ctypes.POINTER(_W), _S, ctypes.POINTER(PyramidOptions)],
    "add_style": [_W, ctypes.POINTER(Style)],
    "add_style_map": [_W, _S, _S, _S],
    "folder": [_W, _S],
    "add": [_W, ctypes.c_void_p, ctypes.c_double],
    "add_file": [_W, _S, _S],
    "close": [_W, PROGRESS, ctypes.c_void_p],
    "discard": [_W],
    "errmsg": [_W],
    "route": [_W, ctypes.c_uint, ctypes.c_size_t] + [ctypes.c_void_p] * 5,
    "subtree": [_W, ctypes.c_uint64],
    "add_routed": [_W, ctypes.c_void_p, ctypes.c_double] + [ctypes.c_uint64] * 3,
    "add_tiles": [_W, _S],
}.items():
    _function = getattr(_lib, "pinscribe_pyramid_" + _name)
    _function.argtypes = _args
    _function.restype = _S if _name == "errmsg" else _I
