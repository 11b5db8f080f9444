"""PinScribe for Python: KML 2.2 point files through the PinScribe library.

    import pinscribe

    with pinscribe.open("sites.kml", name="Sites") as doc:
        doc.style("red", color="#FF0000")
        with doc.folder("Wells"):
            doc.point(13.405, 52.52, "Berlin", style="red", data={"depth": 120})
            doc.points(rows)

    pinscribe.write_points("sites.kmz", rows, name="Sites")
    pinscribe.write_pyramid("big.kmz", rows, rank="population")   # opens at any zoom
    pinscribe.write_pyramid("web.kml", rows, rank="population", max_points=10000)

The library is the one named by the PINSCRIBE_LIBRARY environment variable, else the one
a wheel carries in this folder, else the one installed beside this package by
`cmake --install`, else the one the system's loader finds (libpinscribe.so.1 on Linux,
pinscribe.dll on Windows).

Failures the library reports are pinscribe.Error, with .code (its status code, named in
pinscribe.codes: pinscribe.codes.ACCESS_DENIED), .path and
the library's message: IOFailure (also an OSError) for I/O, MisuseError (also a
ValueError) for invalid text, numbers, identifiers or calls out of order. Arguments that
Python cannot convert (a row without coordinates, a colour that is not one) raise
TypeError or ValueError before the library sees them.

Coordinates may be text as people write them: a row's longitude and latitude in any form
of an angle ("13°24'18\"E", "N 52.52"), or, in a mapping row without them, one text under
coordinates, position, location, latlon or coords holding both, as parse_position reads:

    pinscribe.parse_position("40°26′46″N 79°58′56″W")   # (-79.98222..., 40.44611...)
"""

from . import codes
from ._coords import LATITUDE, LONGITUDE, parse_angle, parse_position
from ._document import Document, Folder, open, write_points
from ._native import Error, IOFailure, MisuseError, library_version
from ._pyramid import write_pyramid

__all__ = ["Document", "Error", "Folder", "IOFailure", "LATITUDE", "LONGITUDE", "MisuseError",
           "codes", "library_version", "open", "parse_angle", "parse_position", "write_points",
           "write_pyramid"]
__version__ = "1.0.0"
