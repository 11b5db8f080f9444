#!/usr/bin/env python3
"""Writes what the command's documents say of its options from the one list of them,
cli/options.inc, between each document's "BEGIN generated KEY" and "END generated KEY"
lines: the manual page's OPTIONS (and each column's names under COLUMNS, from the alias
table of columns.cpp), the bash completion's lists, and cli/README.md's table of options.
--help is written from the same list by CLI11, when the command runs.

    scripts/gen-surface.py           rewrites the documents that differ
    scripts/gen-surface.py --check   changes nothing; fails, showing the difference, if any differs

Run it after changing options.inc, and commit what it changed."""

from __future__ import annotations

import importlib
import re
import sys
from dataclasses import dataclass
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import regenerate  # noqa: E402

vocabulary = importlib.import_module("gen-columns")

ROOT = Path(__file__).resolve().parent.parent
CLI = ROOT / "cli"
MANUAL = CLI / "pinscribe.1"
COMPLETION = CLI / "completion" / "pinscribe.bash"
README = CLI / "README.md"


def source(name: str) -> Path:
    """The one file of that name among the command's sources, in whatever folder of cli/."""
    found = sorted(CLI.rglob(name))
    if len(found) != 1:
        raise SystemExit(f"gen-surface: expected one {name} under cli/, found {len(found)}")
    return found[0]


# C++ as far as options.inc and the alias table are written in it.
_TOKEN = re.compile(r"""
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | R"(?P<delim>[^()\\\s]{0,16})\((?P<raw>.*?)\)(?P=delim)"
  | "(?P<string>(?:[^"\\\n]|\\.)*)"
  | '(?:[^'\\\n]|\\.)+'
  | (?P<word>[A-Za-z_]\w*|\d+(?:\.\d+)?)
  | (?P<punct>::|\S)
""", re.VERBOSE | re.DOTALL)

_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "?": "?"}


def tokens(text: str, path: Path) -> list[tuple[str, str]]:
    """(kind, text) of each token: "str" for a string literal (its value), else "code"."""
    found, at = [], 0
    while at < len(text):
        match = _TOKEN.match(text, at)
        if not match:
            line = text.count("\n", 0, at) + 1
            raise SystemExit(f"{path}:{line}: cannot read {text[at:at + 30]!r}")
        at = match.end()
        if match["space"] is not None:
            continue
        if match["raw"] is not None:
            found.append(("str", match["raw"]))
        elif match["string"] is not None:
            found.append(("str", re.sub(r"\\(.)", lambda m: _ESCAPES.get(m[1], m[0]), match["string"])))
        else:
            found.append(("code", match[0]))
    return found


def arguments(toks: list[tuple[str, str]], at: int) -> tuple[list[list[tuple[str, str]]], int]:
    """The arguments of the call whose "(" is toks[at], and the index after its ")"."""
    args, current, depth = [], [], 0
    for i in range(at, len(toks)):
        kind, text = toks[i]
        if kind == "code" and text in "([{":
            depth += 1
            if depth == 1:
                continue
        elif kind == "code" and text in ")]}":
            depth -= 1
            if depth == 0:
                args.append(current)
                return args, i + 1
        elif kind == "code" and text == "," and depth == 1:
            args.append(current)
            current = []
            continue
        current.append(toks[i])
    raise SystemExit("gen-surface: a call without its ')'")


def string_of(arg: list[tuple[str, str]], what: str) -> str:
    if not arg or any(kind != "str" for kind, _ in arg):
        raise SystemExit(f"gen-surface: {what} must be a string: {' '.join(t for _, t in arg)}")
    return "".join(text for _, text in arg)


def code_of(arg: list[tuple[str, str]]) -> str:
    return "".join(text if kind == "code" else '"' + text + '"' for kind, text in arg)


@dataclass
class Value:
    kind: str  # flag, text, range, positive, choices, words, file, output, column, column_list, ...
    words: list[str]
    shown: bool


_VALUE = re.compile(r'^Value::(\w+)\((.*?)\)((?:\.shown\(\))?)$')
_KINDS = {"flag", "text", "range", "positive", "choices", "words", "file", "output", "column", "column_list",
          "column_unit", "encoding"}


def value_of(arg: list[tuple[str, str]], names: str) -> Value:
    match = _VALUE.match(code_of(arg))
    if not match or match[1] not in _KINDS:
        raise SystemExit(f"gen-surface: {names}: not a Value::kind(...): {code_of(arg)}")
    strings = [text for kind, text in arg if kind == "str"]
    words = strings[0].split() if strings else []
    if match[1] in ("choices", "words", "column_list") and not words:
        raise SystemExit(f"gen-surface: {names}: Value::{match[1]} needs its words")
    return Value(match[1], words, bool(match[3]))


@dataclass
class Option:
    names: list[str]  # "-o", "--output"
    arg: str
    value: Value
    group: str
    help: str
    manual: str
    readme: str
    example: str

    @property
    def positional(self) -> bool:
        return not self.names[0].startswith("-")


@dataclass
class Table:
    groups: list[tuple[str, str, str]]  # id, title, roff after the group's options
    options: list[Option]  # in --help's order
    not_classic: list[str]

    def in_manual_order(self) -> list[Option]:
        """The options that the manual and the README list, group by group."""
        return [o for gid, _, _ in self.groups for o in self.options if o.group == gid and not o.positional]


def read_table(path: Path) -> Table:
    toks = tokens(path.read_text(encoding="utf-8"), path)
    groups, options, not_classic = [], [], []
    i = 0
    while i < len(toks):
        kind, text = toks[i]
        if kind != "code" or not text.startswith("PINSCRIBE_"):
            raise SystemExit(f"{path}: expected a PINSCRIBE_ line, not {text!r}")
        args, i = arguments(toks, i + 1)
        if text == "PINSCRIBE_GROUP" and len(args) == 3:
            groups.append((code_of(args[0]), string_of(args[1], "a group's title"), string_of(args[2], "after")))
        elif text == "PINSCRIBE_NOT_CLASSIC":
            not_classic = [string_of(arg, "an option") for arg in args]
        elif text == "PINSCRIBE_BUILTIN" and len(args) == 7:
            names = string_of(args[0], "names")
            options.append(Option(names.split(","), "", Value("flag", [], False), code_of(args[2]),
                                  *(string_of(arg, names) for arg in args[3:])))
        elif text == "PINSCRIBE_OPTION" and len(args) == 9:
            names = string_of(args[0], "names")
            options.append(Option(names.split(","), string_of(args[2], names), value_of(args[3], names),
                                  code_of(args[4]), *(string_of(arg, names) for arg in args[5:])))
        else:
            raise SystemExit(f"{path}: {text} with {len(args)} arguments")
    table = Table(groups, options, not_classic)
    check_table(table, path)
    return table


def check_table(table: Table, path: Path) -> None:
    ids = [gid for gid, _, _ in table.groups]
    every = [name for option in table.options for name in option.names]
    problems = [f"{name} is named twice" for name in sorted(set(every)) if every.count(name) > 1]
    problems += [f"--classic refuses {name}, which is no option" for name in table.not_classic if name not in every]
    for option in table.options:
        name = option.names[-1]
        if option.group not in ids:
            problems.append(f"{name}: no PINSCRIBE_GROUP {option.group}")
        if (option.arg == "") != (option.value.kind == "flag"):
            problems.append(f"{name}: a flag, and only a flag, has no value's name")
        if option.positional and (option.manual or option.readme):
            problems.append(f"{name}: the positional input is told of outside OPTIONS")
        if "'" in "".join(option.value.words):
            problems.append(f"{name}: a word with a quote")
    listed = table.in_manual_order()
    for texts, what in (([o.manual for o in listed], "manual"), ([o.readme for o in listed], "readme")):
        if listed and not texts[-1]:
            problems.append(f"{listed[-1].names[-1]}: the last option has no {what} text to share")
    for gid in ids:
        last = [o for o in listed if o.group == gid][-1:]
        if not last:
            problems.append(f"group {gid} has no option")
        elif not last[0].manual:
            problems.append(f"{last[0].names[-1]}: the last of group {gid} has no manual paragraph to share")
    if problems:
        raise SystemExit(f"{path}:\n  " + "\n  ".join(problems))


def read_column_aliases(path: Path) -> list[tuple[str, str, list[str], list[str]]]:
    """(what, option, names, else names) of each column of kColumnAliases, in its order: the
    part and its option from columns.cpp's rows, its names from the one list, columns.inc."""
    toks = tokens(path.read_text(encoding="utf-8"), path)
    start = next((i for i in range(len(toks) - 3)
                  if toks[i][1] == "kColumnAliases" and [t for _, t in toks[i + 1:i + 4]] == ["=", "{", "{"]), None)
    if start is None:
        raise SystemExit(f"{path}: no kColumnAliases = {{{{...}}}}")
    names, else_names, _ = vocabulary.read_list(source("columns.inc"))
    rows, _ = arguments(toks, start + 3)
    aliases = []
    for row in (row for row in rows if row):  # a trailing comma leaves an empty one
        # alias(slot, what, option, required, classic, help)
        fields, _ = arguments(row, next(k for k, (_, text) in enumerate(row) if text == "("))
        if len(fields) != 6:
            raise SystemExit(f"{path}: a row of kColumnAliases with {len(fields)} fields, not 6")
        part = "".join(text for _, text in fields[0]).removeprefix("k").lower()
        if part not in names:
            raise SystemExit(f"{path}: {part!r} is not a part of columns.inc")
        aliases.append((string_of(fields[1], "what"), string_of(fields[2], "option"),
                        list(names[part]), list(else_names.get(part, ()))))
    return aliases


# The manual page.

def roff_name(name: str) -> str:
    return ("\\%" if name.startswith("--") else "") + name.replace("-", "\\-")


def roff_text(text: str) -> str:
    return text.replace("\\", "\\e").replace("-", "\\-")


def manual_head(option: Option) -> str:
    if option.value.kind == "choices":
        value = " " + "|".join(f"\\fB{roff_text(w)}\\fR" for w in option.value.words)
    else:
        value = f" \\fI{roff_text(option.arg)}\\fR" if option.arg else ""
    return ", ".join(f"\\fB{roff_name(name)}\\fR{value}" for name in option.names)


def manual_options(table: Table) -> list[str]:
    not_classic = ", ".join(f"\\fB{roff_name(name)}\\fR" for name in table.not_classic)
    lines = []
    for gid, title, after in table.groups:
        lines.append(f'.SS "{title}"' if " " in title else f".SS {title}")
        heads = []
        for option in (o for o in table.in_manual_order() if o.group == gid):
            heads.append(manual_head(option))
            if not option.manual:
                continue
            lines += [".TP", heads[0]] + [line for head in heads[1:] for line in (".TQ", head)]
            lines += option.manual.replace("@not-classic@", not_classic).split("\n")
            heads = []
        if after:
            lines += after.split("\n")
    return lines


def manual_column(what: str, option: str, names: list[str], else_names: list[str]) -> list[str]:
    words = [f'"{w}"' if " " in w else w for w in names]
    line = ".BR " + ' ", " '.join(words)
    if else_names:
        line += ' "; else " ' + ' ", " '.join(else_names)
    return [".TP", f".B {what}", line, f".RB ( {roff_name(option)} )."]


# The bash completion.

_COMPLETION_KINDS = {"text": "text", "range": "text", "positive": "text", "choices": "words", "words": "words",
                     "file": "file", "output": "output", "column": "column", "column_list": "columns",
                     "column_unit": "column-unit", "encoding": "encoding"}


def wrapped(start: str, items: list[str], end: str, width: int = 92) -> list[str]:
    """start, the items and end, in lines of at most width where the items allow."""
    lines, line = [], start + items[0]
    for item in items[1:]:
        if len(line) + 1 + len(item) > width:
            lines.append(line)
            line = "  " + item
        else:
            line += " " + item
    return lines + [line + end]


def completion(table: Table) -> list[str]:
    options = [o for o in table.options if not o.positional]
    takes = [(name, o) for o in options if o.value.kind != "flag" for name in o.names]
    lines = ["# Every option, as --help lists them."]
    lines += wrapped("_pinscribe_options=(", [name for o in options for name in o.names], ")")
    lines += ["# What the value of each option that takes one is: output (a KML or KMZ file, or a",
              "# folder), file, column, columns (the words or a list of columns), column-unit,",
              "# encoding, words, or text (nothing to offer). The other options are flags."]
    lines += wrapped("declare -gA _pinscribe_value=(",
                     [f"[{name}]={_COMPLETION_KINDS[o.value.kind]}" for name, o in takes], ")")
    lines += ["# The words offered for the value of an option of words or columns."]
    lines += wrapped("declare -gA _pinscribe_words=(",
                     [f"[{name}]='{' '.join(o.value.words)}'" for name, o in takes if o.value.words], ")")
    return lines


# The README.

def readme_cell(text: str) -> str:
    return text.replace("|", "\\|").replace("\n", " ")


def readme_head(option: Option) -> str:
    if option.value.kind == "choices":
        value = " " + "|".join(option.value.words)
    else:
        value = f" {option.arg}" if option.arg else ""
    return ", ".join(readme_cell(f"`{name}{value}`") for name in option.names)


def readme_options(table: Table) -> list[str]:
    not_classic = ", ".join(f"`{name}`" for name in table.not_classic)
    lines = ["| option | what it does | example |", "|---|---|---|"]
    heads = []
    for option in table.in_manual_order():
        heads.append(readme_head(option))
        if not option.readme:
            continue
        text = readme_cell(option.readme.replace("@not-classic@", not_classic))
        lines.append(f"| {', '.join(heads)} | {text} | {readme_cell(option.example)} |")
        heads = []
    return lines


# The documents, and their generated parts.

def blocks(table: Table) -> dict[Path, dict[str, list[str]]]:
    columns = {f"column-{what}": manual_column(what, option, names, else_names)
               for what, option, names, else_names in read_column_aliases(source("columns.cpp"))}
    return {
        MANUAL: {"options": manual_options(table), **columns},
        COMPLETION: {"completion": completion(table)},
        README: {"options": readme_options(table)},
    }


_MARK = re.compile(r"\b(BEGIN|END) generated ([\w-]+)")


def generated(path: Path, text: str, parts: dict[str, list[str]]) -> str:
    """text with the lines between each BEGIN and END generated KEY made anew."""
    out, key, seen = [], None, []
    for number, line in enumerate(text.splitlines(keepends=True), 1):
        mark = _MARK.search(line)
        if key is None:
            out.append(line)
            if mark and mark[1] == "BEGIN":
                key = mark[2]
                if key not in parts:
                    raise SystemExit(f"{path}:{number}: nothing is generated as {key}")
                out += [body + "\n" for body in parts[key]]
                seen.append(key)
        elif mark and mark[1] == "END":
            if mark[2] != key:
                raise SystemExit(f"{path}:{number}: END generated {mark[2]} inside {key}")
            out.append(line)
            key = None
    missing = [k for k in parts if k not in seen]
    if key is not None or missing or len(seen) != len(set(seen)):
        raise SystemExit(f"{path}: needs one 'BEGIN generated KEY' line and, after it, one 'END generated KEY' "
                         f"line for each of {', '.join(parts)} (missing: {', '.join(missing) or 'an END'})")
    return "".join(out)


def main(argv: list[str]) -> int:
    table_path = source("options.inc")
    table = table_path.relative_to(ROOT)
    parts = blocks(read_table(table_path))
    return regenerate.main(argv, __doc__, ROOT, f"from {table} by scripts/gen-surface.py", list(parts),
                           lambda path, text: generated(path, text, parts[path]),
                           lambda stale: f"{', '.join(str(p.relative_to(ROOT)) for p in stale)}: not as {table} "
                                         "says; run scripts/gen-surface.py and commit what it writes")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
