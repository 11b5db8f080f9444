#!/usr/bin/env python3
"""Writes python/pinscribe/_columns.py and web/columns.json from cli/table/columns.inc, the one
list of the header names each part of a point is found by, so that the Python package and
the web page find the columns the command finds:

    scripts/gen-columns.py           rewrites each that differs from columns.inc
    scripts/gen-columns.py --check   changes nothing; fails, showing the difference, if one does

Run it after changing columns.inc, and commit what it changed."""

from __future__ import annotations

import difflib
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIST = ROOT / "cli" / "table" / "columns.inc"
MODULE = ROOT / "python" / "pinscribe" / "_columns.py"
PAGE_LIST = ROOT / "web" / "columns.json"

_STRING = r'"[^"\\]*"'
_STRINGS = rf"(?:{_STRING}(?:\s*,\s*{_STRING})*)?"
_GROUP = rf"\(\s*({_STRINGS})\s*\)"
_LINES = {
    "PINSCRIBE_COLUMN": re.compile(rf"PINSCRIBE_COLUMN\(\s*k([A-Z][A-Za-z]*)\s*,\s*{_GROUP}\s*,\s*{_GROUP}\s*\)"),
    "PINSCRIBE_GRID_COLUMN": re.compile(rf"PINSCRIBE_GRID_COLUMN\(\s*k[A-Z][A-Za-z]*\s*,\s*{_GROUP}\s*\)"),
    "PINSCRIBE_UNIT_WORDS": re.compile(rf"PINSCRIBE_UNIT_WORDS\(\s*({_STRINGS})\s*\)"),
}


def _strings(text: str) -> tuple[str, ...]:
    return tuple(re.findall(r'"([^"\\]*)"', text))


def read_list(path: Path = LIST) -> tuple[dict, dict, tuple]:
    """The parts' names and else names, by part ("name", "longitude", ...: the slot's name
    in lower case, in the list's order), and the unit words."""
    names, else_names, units = {}, {}, ()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        kind = line.split("(", 1)[0]
        if not line.startswith("PINSCRIBE_"):
            continue
        match = _LINES[kind].fullmatch(line.strip()) if kind in _LINES else None
        if not match:
            raise SystemExit(f"{path}:{number}: not a line of the forms its comment gives: {line}")
        if kind == "PINSCRIBE_COLUMN":
            part = match[1].lower()
            names[part] = _strings(match[2])
            if match[3]:
                else_names[part] = _strings(match[3])
        elif kind == "PINSCRIBE_UNIT_WORDS":
            units = _strings(match[1])
    return names, else_names, units


def _tuple(words: tuple[str, ...]) -> str:
    return "(" + ", ".join(f'"{word}"' for word in words) + (",)" if len(words) == 1 else ")")


def _mapping(lines: list[str], name: str, parts: dict) -> None:
    lines.append(f"{name} = {{")
    lines += [f'    "{part}": {_tuple(names)},' for part, names in parts.items()]
    lines.append("}")


def module(names: dict, else_names: dict, units: tuple) -> str:
    lines = [
        '"""The header names each part of a point is found by, as the command finds them:',
        "compared folded, as _rows.fold_header_name folds them. Written from cli/table/columns.inc by",
        'scripts/gen-columns.py: change that list, not this file, and run the script."""',
        "",
        "# A part's column is the one whose name is among these; the parts in the order they",
        "# are looked for.",
    ]
    _mapping(lines, "NAMES", names)
    lines += ["", "# Looked for only where none of the part's NAMES is there."]
    _mapping(lines, "ELSE_NAMES", else_names)
    lines += ["", "# Dropped from the end of a name: they say the unit or form of its values.",
              f"UNIT_WORDS = {_tuple(units)}", ""]
    return "\n".join(lines)


def page_list(names: dict, else_names: dict, units: tuple) -> str:
    """The web page's copy (web/columns.js reads it), as JSON."""
    return json.dumps({"names": names, "else_names": else_names, "unit_words": units}, indent=1) + "\n"


def main(argv: list[str]) -> int:
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    parts = read_list()
    status = 0
    for path, new in ((MODULE, module(*parts)), (PAGE_LIST, page_list(*parts))):
        old = path.read_text(encoding="utf-8") if path.exists() else ""
        if new == old:
            continue
        relative = str(path.relative_to(ROOT))
        if check:
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(keepends=True), new.splitlines(keepends=True),
                relative, f"{relative} from cli/table/columns.inc"))
            print(f"{relative} differs from cli/table/columns.inc: run scripts/gen-columns.py", file=sys.stderr)
            status = 1
            continue
        path.write_text(new, encoding="utf-8")
        print(f"wrote {relative}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
