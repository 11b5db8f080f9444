"""refresh: beside the output FILE a small FILE-live.kml whose NetworkLink reloads FILE on an
interval, as the command's --refresh writes it."""

from __future__ import annotations

import os
from typing import Any
from xml.sax.saxutils import escape

from . import _native as n


def check_refresh(refresh: Any, path: Any) -> None:
    """A refresh that cannot be written raises before anything is opened."""
    if refresh is None:
        return
    n.check_ranges(refresh=(refresh, 1, 2 ** 63 - 1))
    shown = None if path is None else os.fsdecode(path)
    if not shown or shown == "-" or shown.startswith("/dev/"):
        raise ValueError("refresh writes a link to the output beside it: give the path of a file")


def live_path(path: Any) -> str:
    """FILE-live.kml for FILE.kml, FILE.kmz or FILE."""
    shown = os.fsdecode(path).rstrip("/" + os.sep) or os.fsdecode(path)
    folder, base = os.path.split(shown)
    stem = base[:base.rfind(".")] if "." in base else base
    return os.path.join(folder, stem + "-live.kml")


def write_live(path: Any, name: str | None, seconds: int, inner: str | None = None) -> str:
    """Writes the wrapper of the output at path; returns its path. name: the output
    document's (None: its file name); inner: the file the link opens inside a folder
    output (a pyramid's doc.kml)."""
    from ._document import open  # the wrapper is one more document

    href = os.path.basename(os.fsdecode(path).rstrip("/" + os.sep))
    name = href if name is None else name
    if inner is not None:
        href = f"{href}/{inner}"
    live = live_path(path)
    with open(live, f"{name} (live)", expanded=True) as doc:
        doc.raw(f"    <NetworkLink>\n      <name>{escape(name)}</name>\n      <Link>\n"
                f"        <href>{escape(href)}</href>\n        <refreshMode>onInterval</refreshMode>\n"
                f"        <refreshInterval>{seconds}</refreshInterval>\n      </Link>\n"
                "    </NetworkLink>")
    return live
