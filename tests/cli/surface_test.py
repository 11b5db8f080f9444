#!/usr/bin/env python3
"""The command's surface, as a user meets it, agrees with itself: --help, the manual
page, the bash completion and cli/README.md name the same options, with the same values,
the same choices and the same column names; the completion offers what each option
takes; the command's messages name only options it has. surface_test.py PROGRAM."""

from __future__ import annotations

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
MANUAL = ROOT / "cli" / "pinscribe.1"
COMPLETION = ROOT / "cli" / "completion" / "pinscribe.bash"
README = ROOT / "cli" / "README.md"
PROGRAM = ""


def run_help() -> str:
    return subprocess.run([PROGRAM, "--help"], check=True, capture_output=True, text=True).stdout


def help_options(text: str) -> dict[str, tuple[bool, list[str]]]:
    """Each option of --help: whether it takes a value, and its choices if it has some."""
    options, section = {}, ""
    for line in text.splitlines():
        if line and not line.startswith(" "):
            section = line
            continue
        match = re.match(r"^  ((?:-[\w-]+,)*-[\w-]+)(?: ([A-Z]\S*))?", line)
        if section == "Options:" and match:
            choices = re.search(r":\{([^}]*)\}", match[2] or "")
            for name in match[1].split(","):
                options[name] = (match[2] is not None, choices[1].split(",") if choices else [])
    return options


def help_line(text: str, option: str) -> str:
    """The option's line of --help, and the next one, where a long name puts its text."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        match = re.match(r"^  ((?:-[\w-]+,)*-[\w-]+)", line)
        if match and option in match[1].split(","):
            return " ".join(lines[i:i + 2])
    raise AssertionError(f"--help has no {option}")


def help_columns(text: str) -> dict[str, list[str]]:
    """The header names of each column, as --help's list under Input: has them."""
    body = text[text.index("\nInput:"):text.index("\nEvery other column")]
    return {m[1]: m[2].split(", ") for m in re.finditer(r"^  (\w+) +(\S.*?)(?: {2,}.*)?$", body, re.M)}


def unroff(text: str) -> str:
    return re.sub(r"\\f[BIRP]", "", text).replace("\\%", "").replace("\\-", "-").replace("\\e", "\\")


def unroff_line(line: str) -> str:
    """A line of text, or a font macro's words as it sets them (.BI -o " FILE": -o FILE)."""
    line = unroff(line)
    return "".join(shlex.split(line)[1:]) if line.startswith(".") else line


def section(text: str, name: str) -> list[str]:
    lines = text.splitlines()
    start = lines.index(f".SH {name}") + 1
    end = next(i for i in range(start, len(lines)) if lines[i].startswith(".SH "))
    return lines[start:end]


def manual_options() -> dict[str, tuple[bool, list[str]]]:
    """Each option that heads a paragraph of the manual's OPTIONS: whether its head shows a
    value, and the choices it shows."""
    lines = section(MANUAL.read_text(encoding="utf-8"), "OPTIONS")
    options = {}
    for head in (unroff_line(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line in (".TP", ".TQ")):
        for part in head.split(", "):
            match = re.fullmatch(r"(-[\w-]+)(?: (\S+))?", part)
            if not match:
                raise AssertionError(f"the manual's head {head!r} is not OPTION [VALUE], ...")
            value = match[2]
            options[match[1]] = (value is not None, value.split("|") if value and "|" in value else [])
    return options


def manual_columns() -> dict[str, tuple[list[str], str]]:
    """Each column of the manual's COLUMNS: its header names and the option that names another."""
    lines = section(MANUAL.read_text(encoding="utf-8"), "COLUMNS")
    columns = {}
    for i, line in enumerate(lines[:-3]):
        if line == ".TP" and lines[i + 1].startswith(".B ") and lines[i + 3].startswith(".RB ( "):
            words = shlex.split(lines[i + 2])
            if words[0] not in (".B", ".BR"):
                raise AssertionError(f"the names of the column {lines[i + 1]} are not bold: {lines[i + 2]}")
            names = words[1::2]  # .BR alternates: the names bold, the commas between them roman
            columns[lines[i + 1][3:]] = (names, unroff(lines[i + 3].split()[2]))
    return columns


def bash(script: str, cwd: str | None = None) -> str:
    result = subprocess.run(["bash", "-c", f"source {shlex.quote(str(COMPLETION))}\n{script}"], cwd=cwd,
                            capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        raise AssertionError(f"bash: {result.returncode}: {result.stderr}")
    return result.stdout


def completion_options() -> tuple[list[str], dict[str, str], dict[str, list[str]]]:
    """The completion's options, what the value of each that takes one is, and its words."""
    out = bash('printf "%s\\n" "${_pinscribe_options[@]}"; echo ---\n'
               'for k in "${!_pinscribe_value[@]}"; do printf "%s %s\\n" "$k" "${_pinscribe_value[$k]}"; done\n'
               'echo ---\n'
               'for k in "${!_pinscribe_words[@]}"; do printf "%s %s\\n" "$k" "${_pinscribe_words[$k]}"; done')
    names, values, words = out.split("---\n")
    return (names.split(), dict(line.split(" ", 1) for line in values.splitlines()),
            {k: v.split() for k, v in (line.split(" ", 1) for line in words.splitlines())})


def readme_options() -> list[str]:
    """The options of cli/README.md's table under Options, in their order."""
    text = README.read_text(encoding="utf-8")
    body = text[text.index("\n## Options\n"):]
    body = body[:body.index("\n## ", 1)]
    names = []
    for row in (line for line in body.splitlines() if line.startswith("| ")):
        first = re.split(r"(?<!\\)\|", row)[1]
        names += re.findall(r"`(-[\w-]+)", first)
    return names


class Surface(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.help = run_help()
        cls.options = help_options(cls.help)

    def test_every_surface_names_the_options_of_help(self):
        self.assertGreater(len(self.options), 40)
        names = set(self.options)
        self.assertEqual(set(manual_options()), names, "the manual's OPTIONS")
        listed, _, _ = completion_options()
        self.assertEqual(sorted(listed), sorted(names), "the completion's _pinscribe_options")
        readme = readme_options()
        self.assertEqual(sorted(readme), sorted(names), "cli/README.md's table of options")

    def test_an_option_takes_a_value_and_its_choices_alike_everywhere(self):
        manual = manual_options()
        _, values, words = completion_options()
        for name, (takes, choices) in self.options.items():
            with self.subTest(option=name):
                self.assertEqual(manual[name][0], takes, "the manual's head shows a value")
                self.assertEqual(name in values, takes, "the completion reads the next word as its value")
                if choices:
                    self.assertEqual(manual[name][1], choices, "the manual's choices")
                    self.assertEqual(words.get(name), choices, "the completion's words")
                    self.assertEqual(values[name], "words")
                else:
                    self.assertEqual(manual[name][1], [], "the manual shows choices that --help has not")

    def test_the_manual_lists_each_column_under_the_names_of_help(self):
        columns = manual_columns()
        self.assertEqual(sorted(columns), sorted(help_columns(self.help)))
        for what, names in help_columns(self.help).items():
            with self.subTest(column=what):
                manual_names, option = columns[what]
                self.assertEqual(manual_names, names)
                # The option the manual names for it is the one whose --help line says it reads it.
                self.assertIn(f"column of the {what} ", help_line(self.help, option))

    def test_the_manual_page_formats_without_a_warning(self):
        if not shutil.which("groff"):
            self.skipTest("no groff")
        result = subprocess.run(["groff", "-man", "-ww", "-z", str(MANUAL)], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_the_command_names_only_options_it_has(self):
        # A message, a comment or a document of the command's sources that names an option
        # --help does not know names a renamed or removed one.
        texts = re.compile(r'//([^\n]*)|/\*(.*?)\*/|R"(\w*)\((.*?)\)\3"|\'(?:[^\'\\\n]|\\.)\'|"((?:[^"\\\n]|\\.)*)"',
                           re.S)
        unknown = []
        sources = [p for p in (ROOT / "cli").rglob("*") if p.suffix in (".cpp", ".h", ".inc")]
        for path in sources:
            for match in texts.finditer(path.read_text(encoding="utf-8")):
                text = unroff("".join(part for part in match.group(1, 2, 4, 5) if part))
                for name in re.findall(r"(?<![\w-])--[a-z][\w-]*", text):
                    if name not in self.options and f"iconv {name}" not in text:
                        unknown.append(f"{path.relative_to(ROOT)}: {name}")
        self.assertGreater(len(sources), 10)
        self.assertEqual(unknown, [])


# (words after "pinscribe", the word completed being the last; what is offered). TABLE is
# the table of the case's folder, whose header is name,lon,lat,pop.
COMPLETIONS = [
    (["--altitude-mode", "r"], ["relativeToGround"]),
    (["--altitude-mode", "=", ""], ["clampToGround", "relativeToGround", "absolute"]),
    (["--show-coordinates=d"], ["dms", "ddm", "decimal"]),
    (["--delimiter", ""], ["tab", "\\;", "\\|", ",", "whitespace"]),
    (["TABLE", "--rank-by", "p"], ["pop"]),
    (["TABLE", "--colour-column", "n"], ["name"]),
    (["TABLE", "--data", "a"], ["all"]),
    (["TABLE", "--data", "name,l"], ["name,lon", "name,lat"]),
    (["TABLE", "--unit", "p"], ["pop="]),
    # The value of an option is not the input, whose header the column options offer.
    (["TABLE", "--kmz-level", "3", "--name-column", "n"], ["name"]),
    (["TABLE", "--tile-points", "5", "--max-points", "9", "--rank-by", "p"], ["pop"]),
    (["--kmz-level", "3", "tab"], ["table.csv"]),
    (["--kmz-level", ""], []),
    (["--legend", "tab"], ["table.csv"]),
    (["-o", ""], ["out", "old.kml", "old.KMZ"]),
    (["--ver"], ["--version", "--verbose"]),
    (["--bogus", "=", ""], []),
]


class Completion(unittest.TestCase):
    maxDiff = None

    def complete(self, folder: str, words: list[str]) -> list[str]:
        words = ["pinscribe"] + [os.path.join(folder, "table.csv") if w == "TABLE" else w for w in words]
        script = (f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}\n"
                  "compopt() { :; }\n_pinscribe; printf '%s\\n' \"${COMPREPLY[@]}\"")
        return [line for line in bash(script, cwd=folder).splitlines() if line]

    def test_each_option_offers_what_it_takes(self):
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "table.csv").write_text("name,lon,lat,pop\nA,1,2,3\n")
            for name in ("old.kml", "old.KMZ", "notes.txt"):
                Path(folder, name).write_text("")
            os.mkdir(os.path.join(folder, "out"))
            for words, offered in COMPLETIONS:
                with self.subTest(words=" ".join(words)):
                    self.assertEqual(sorted(self.complete(folder, words)), sorted(offered))

    def test_free_text_and_numbers_offer_nothing(self):
        # Not the files of the folder, as a word that is no option's value would.
        _, values, _ = completion_options()
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "table.csv").write_text("name,lon,lat\n")
            for name in sorted(n for n, kind in values.items() if kind == "text"):
                with self.subTest(option=name):
                    self.assertEqual(self.complete(folder, [name, ""]), [])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
