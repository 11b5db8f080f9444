"""Coordinates as people write them, read by the library: one latitude or longitude in any
form (52.52, 52.52N, 52°31'12"N, 52 31.2N), or one text holding both (a pair, ISO 6709,
MGRS, WKT POINT)."""

from __future__ import annotations

import ctypes

from . import codes
from ._native import MisuseError, lib

LATITUDE, LONGITUDE = 1, 2


class _Position(ctypes.Structure):
    _fields_ = [("longitude", ctypes.c_double), ("latitude", ctypes.c_double),
                ("has_altitude", ctypes.c_int), ("altitude", ctypes.c_double)]


_bound: dict = {}


def _function(name: str, argtypes: list):
    """The library's function, bound on first use, so that the package still loads an
    older library that lacks it (and says so when it is called)."""
    function = _bound.get(name)
    if function is None:
        try:
            function = getattr(lib, "pinscribe_" + name)
        except AttributeError:
            raise NotImplementedError(f"the PinScribe library loaded has no pinscribe_{name}; "
                                      "it predates coordinate reading") from None
        function.argtypes = argtypes
        function.restype = ctypes.c_int
        _bound[name] = function
    return function


def _utf8(text: str) -> bytes:
    if not isinstance(text, str):
        raise TypeError(f"coordinates are read from str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{text!r} holds a NUL")
    return text.encode("utf-8", "surrogatepass")


def reason(code: int) -> str:
    """What the library says was wrong."""
    return lib.pinscribe_strerror(code).decode("utf-8", "replace")


def _refused(code: int, what: str, text: str) -> MisuseError:
    return MisuseError(code, f"{text!r} is not {what}: {reason(code)}", None)


def parse_angle(text: str, axis: int) -> float:
    """Degrees of one latitude (axis LATITUDE) or longitude (LONGITUDE) in any common
    form; MisuseError (a ValueError) names what is wrong with any other text."""
    if isinstance(axis, bool) or axis not in (LATITUDE, LONGITUDE):
        raise MisuseError(codes.INVALID_ARGUMENT, f"axis is LATITUDE ({LATITUDE}) or LONGITUDE "
                          f"({LONGITUDE}), not {axis!r}", None)
    degrees = ctypes.c_double()
    parse = _function("parse_angle", [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)])
    code = parse(_utf8(text), axis, ctypes.byref(degrees))
    if code:
        raise _refused(code, "a latitude" if axis == LATITUDE else "a longitude", text)
    return degrees.value


def degrees(value, axis: int) -> float:
    """A number as float() takes it, or text in any form of an angle of that axis."""
    try:
        return float(value)
    except (TypeError, ValueError):
        if isinstance(value, str):
            return parse_angle(value, axis)
        raise


def parse_position(text: str) -> tuple:
    """(lon, lat) in degrees, WGS 84, from one text holding both: "52.52 13.405" (a bare
    pair is latitude first), "40°26′46″N 79°58′56″W", ISO 6709 ("+5231+01324/"), MGRS
    ("33UUU9103521094"), WKT ("POINT (13.405 52.52)", longitude first). (lon, lat, alt),
    alt in metres, when the text has an altitude. MisuseError (a ValueError) names what
    is wrong with any other text."""
    position = _Position()
    parse = _function("parse_position", [ctypes.c_char_p, ctypes.POINTER(_Position)])
    code = parse(_utf8(text), ctypes.byref(position))
    if code:
        raise _refused(code, "a position", text)
    if position.has_altitude:
        return (position.longitude, position.latitude, position.altitude)
    return (position.longitude, position.latitude)
