"""What the project's generators share: each writes parts of files from one list, and
with --check changes nothing but shows how the files differ from what it would write."""

from __future__ import annotations

import difflib
import sys
from pathlib import Path
from typing import Callable


def read_text(path: Path) -> str:
    # newline="": a file keeps its line ends (the VBA module its CR LF, which the VBA editor needs).
    with open(path, encoding="utf-8", newline="") as file:
        return file.read()


def main(argv: list[str], usage: str, root: Path, origin: str, targets: list[Path],
         made: Callable[[Path, str], str], stale_message: Callable[[list[Path]], str]) -> int:
    """The generator's command: each of targets rewritten as made(path, its text) has it,
    or with --check left as it is, the difference shown and stale_message printed."""
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(usage, file=sys.stderr)
        return 2
    texts = {path: read_text(path) for path in targets}
    documents = {path: (old, made(path, old)) for path, old in texts.items()}
    stale = [path for path, (old, new) in documents.items() if new != old]
    for path in stale:
        old, new = documents[path]
        name = str(path.relative_to(root))
        if check:
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(keepends=True), new.splitlines(keepends=True), name, f"{name} {origin}"))
        else:
            with open(path, "w", encoding="utf-8", newline="") as file:
                file.write(new)
            print(f"wrote {name}")
    if check and stale:
        print(stale_message(stale), file=sys.stderr)
        return 1
    return 0
