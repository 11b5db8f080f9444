"""A mapping row's keys are taken as the command takes a header's columns: case by case
from the table that the command's test reads too (tests/cli/data/column_cases.txt)."""

import pytest
from conftest import ROOT

import pinscribe
from pinscribe import _rows

CASES = ROOT / "tests" / "cli" / "data" / "column_cases.txt"

# Parts the command takes that Python keeps as ExtendedData: it writes no colour or id.
KEPT_AS_DATA = {"colour", "id"}


def _cells(line):
    return [cell.strip() for cell in line.split("|")]


def _cases():
    lines = [(number, line) for number, line in
             enumerate(CASES.read_text(encoding="utf-8").splitlines(), 1)
             if line.strip() and not line.startswith("#")]
    assert len(lines) % 2 == 0, "the last case has no line of parts"
    for (number, header), (_, parts) in zip(lines[::2], lines[1::2]):
        refused = parts.startswith(("refused:", "ambiguous:"))
        yield pytest.param(_cells(header), parts.strip() if refused else _cells(parts),
                           id=f"line {number}: {header.strip()}")


@pytest.mark.parametrize("keys, parts", _cases())
def test_keys_give_the_parts_the_command_takes_the_columns_for(keys, parts):
    if isinstance(parts, str):
        kind, part = parts.split(": ")
        row = dict.fromkeys(keys, "1")
        if kind == "ambiguous":
            with pytest.raises(ValueError, match="are the same column"):
                _rows.normalize(row)
        else:  # the row has no such coordinate, and no position of both
            with pytest.raises(ValueError, match=f"^no {part}$"):
                _rows.Batch([_rows.normalize(row)], None, 0)
        return
    assert len(parts) == len(keys), "a part for each cell"
    expected = ["-" if part in KEPT_AS_DATA else part for part in parts]
    taken = {key: part for part, key in _rows.pick_columns(tuple(keys)).items()}
    assert [taken.get(key, "-") for key in keys] == expected


def test_a_table_of_other_names_writes_what_its_point_calls_write(tmp_path):
    # Once nameless, without a longitude, its time and altitude data.
    row = {"station": "Spring", "LAT_DD": 52.5, "longitude_deg": 13.25,
           "Elevation (m)": 34, "Date": "2024-05-01", "Colour": "red", "ID": "s1"}
    with pinscribe.open(tmp_path / "rows.kml") as doc:
        doc.points([row])
    with pinscribe.open(tmp_path / "calls.kml") as doc:
        doc.point(13.25, 52.5, "Spring", altitude=34, when="2024-05-01",
                  data=[("Colour", "red"), ("ID", "s1")])
    assert (tmp_path / "rows.kml").read_bytes() == (tmp_path / "calls.kml").read_bytes()


def test_a_position_takes_the_place_of_a_lone_coordinate(tmp_path):
    # The command reads the latitude as data where there is no longitude beside it.
    row = {"lat": "north", "coords": "52.5 13.25", "alt": 7}
    with pinscribe.open(tmp_path / "rows.kml") as doc:
        doc.points([row])
    with pinscribe.open(tmp_path / "calls.kml") as doc:
        doc.point(13.25, 52.5, altitude=7, data=[("lat", "north")])
    assert (tmp_path / "rows.kml").read_bytes() == (tmp_path / "calls.kml").read_bytes()
