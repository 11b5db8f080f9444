#!/usr/bin/env python3
"""Writes the status codes of include/pinscribe/errors.inc into every binding, between
its "BEGIN generated" and "END generated" lines, so that no binding lists them by hand:

    bindings/codes.py           rewrites the bindings whose codes differ from errors.inc
    bindings/codes.py --check   changes nothing; fails, showing the difference, if any does

Run it after adding a line to errors.inc, and commit what it changed."""

from __future__ import annotations

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import regenerate  # noqa: E402
ERRORS = ROOT / "include" / "pinscribe" / "errors.inc"
ORIGIN = "from include/pinscribe/errors.inc by bindings/codes.py"

_C_STRING = r'"((?:[^"\\]|\\.)*)"'
_LINE = re.compile(r"^PINSCRIBE_ERROR\(\s*(-?\d+)\s*,\s*([A-Z0-9_]+)\s*,\s*" + _C_STRING +
                   r"\s*,\s*" + _C_STRING + r"\s*\)\s*$")


def read_codes(path: Path = ERRORS) -> list[tuple[int, str, str]]:
    """(code, NAME, text) of every PINSCRIBE_ERROR line, in the file's order."""
    codes = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.startswith("PINSCRIBE_ERROR("):
            continue
        match = _LINE.match(line)
        if not match:
            raise SystemExit(f"{path}:{number}: not a PINSCRIBE_ERROR(code, NAME, \"message\", "
                             f"\"text\") line: {line}")
        code, name, _message, text = match.groups()
        codes.append((int(code), name, text.encode().decode("unicode_escape")))
    return codes


def _pascal_case(name: str) -> str:
    return "".join(word.capitalize() for word in name.split("_"))


def csharp(codes, indent):
    lines = ["// The status codes: 0, I/O failures above 0 (Windows error codes), misuse below 0.",
             "public enum PinScribeStatus", "{", "    Ok = 0,"]
    lines += [f"    {_pascal_case(name)} = {code},  // {text}" for code, name, text in codes]
    lines.append("}")
    return [indent + line for line in lines]


def pascal(codes, indent):
    return [f"{indent}PINSCRIBE_E_{name} = {code};  {{ {text} }}" for code, name, text in codes]


def vba(codes, indent):
    return [f"{indent}Public Const PINSCRIBE_E_{name} As Long = {code}  ' {text}"
            for code, name, text in codes]


def python(codes, indent):
    return [f"{indent}{name} = {code}  # {text}" for code, name, text in codes]


TARGETS = {
    ROOT / "bindings" / "csharp" / "PinScribe.cs": ("//", csharp),
    ROOT / "bindings" / "pascal" / "pinscribe.pas": ("{", pascal),
    ROOT / "bindings" / "vba" / "PinScribe.bas": ("'", vba),
    ROOT / "python" / "pinscribe" / "codes.py": ("#", python),
}


def generated(path: Path, text: str, codes) -> str:
    """text with its generated part made from codes."""
    comment, make = TARGETS[path]
    lines = text.splitlines(keepends=True)
    begin = [i for i, line in enumerate(lines) if line.lstrip().startswith(comment + " BEGIN generated")]
    end = [i for i, line in enumerate(lines) if line.lstrip().startswith(comment + " END generated")]
    if len(begin) != 1 or len(end) != 1 or end[0] < begin[0]:
        raise SystemExit(f"{path}: needs one '{comment} BEGIN generated' line and, after it, one "
                         f"'{comment} END generated' line")
    newline = "\r\n" if lines[begin[0]].endswith("\r\n") else "\n"
    indent = lines[begin[0]][:len(lines[begin[0]]) - len(lines[begin[0]].lstrip())]
    body = [line + newline for line in make(codes, indent)]
    return "".join(lines[:begin[0] + 1] + body + lines[end[0]:])


def main(argv: list[str]) -> int:
    codes = read_codes()
    return regenerate.main(argv, __doc__, ROOT, ORIGIN, list(TARGETS), lambda path, text: generated(path, text, codes),
                           lambda stale: f"the status codes of {len(stale)} binding(s) differ from errors.inc: "
                                         "run bindings/codes.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
