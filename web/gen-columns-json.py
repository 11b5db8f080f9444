#!/usr/bin/env python3
"""Writes web/columns.json from cli/table/columns.inc (through scripts/gen-columns.py's
reader), so that the page finds the columns the command finds:

    web/gen-columns-json.py           rewrites web/columns.json if it differs
    web/gen-columns-json.py --check   changes nothing; fails, showing the difference, if it does

Run it after changing columns.inc, and commit what it changed."""

from __future__ import annotations

import difflib
import importlib.util
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "web" / "columns.json"

spec = importlib.util.spec_from_file_location("gen_columns", ROOT / "scripts" / "gen-columns.py")
gen_columns = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen_columns)


def text() -> str:
    names, else_names, units = gen_columns.read_list()
    return json.dumps({"names": names, "else_names": else_names, "unit_words": units}, indent=1) + "\n"


def main() -> int:
    new = text()
    old = OUT.read_text(encoding="utf-8") if OUT.exists() else ""
    if "--check" in sys.argv[1:]:
        if old == new:
            return 0
        sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), new.splitlines(True),
                                                   str(OUT), "from cli/table/columns.inc"))
        print(f"{OUT.relative_to(ROOT)} is not what cli/table/columns.inc gives: run web/gen-columns-json.py")
        return 1
    if old != new:
        OUT.write_text(new, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
