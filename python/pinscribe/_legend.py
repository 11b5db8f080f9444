"""legend_image: a legend the host drew, shown on screen over the map from inside a KMZ: the
image packed as files/legend.png and a ScreenOverlay in a corner, where the command puts the
legend it draws itself."""

from __future__ import annotations

import ctypes
from typing import Any

from . import _native as n
from ._rows import encode

IMAGE = "files/legend.png"
# The overlay's x and y for each corner, as the command's --legend-corner.
CORNERS = {"bottom-left": (0.0, 0.0), "top-left": (0.0, 1.0), "top-right": (1.0, 1.0),
           "bottom-right": (1.0, 0.0), "none": None}
_PNG = b"\x89PNG\r\n\x1a\n"


def check_legend(image: Any, corner: Any, kmz: bool) -> bytes | None:
    """The image's bytes, or None for no legend on screen; a legend that cannot be shown
    raises before anything is opened."""
    if corner not in CORNERS:
        raise ValueError(f"legend_corner is {', '.join(map(repr, CORNERS))}, not {corner!r}")
    if image is None:
        return None
    if not isinstance(image, (bytes, bytearray, memoryview)):
        raise TypeError(f"legend_image is the bytes of a PNG image, not {type(image).__name__}")
    image = bytes(image)
    if not image.startswith(_PNG):
        raise ValueError("legend_image is the bytes of a PNG image: these do not begin as a PNG's do")
    if corner == "none":
        return None
    if not kmz:
        raise ValueError(f"legend_image is shown from inside a KMZ ({IMAGE}): write a .kmz path, "
                         "or give kmz=True")
    return image


def write_legend(document: Any, image: bytes, corner: str) -> None:
    """The image into the KMZ and its overlay, after the styles and the schema."""
    x, y = CORNERS[corner]
    document._call(n.lib.pinscribe_add_entry, encode(IMAGE), image, len(image))
    overlay = n.ScreenOverlay(ctypes.sizeof(n.ScreenOverlay), encode("Legend"), encode(IMAGE), x, y, 0, 0)
    document._call(n.lib.pinscribe_add_screen_overlay, ctypes.byref(overlay))
