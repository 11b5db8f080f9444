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
            with pytest.raises(ValueError, match=f"^no {part}: looked for the keys "):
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


def _written(tmp_path, rows, **keywords):
    pinscribe.write_points(tmp_path / "rows.kml", rows, name="Rows", **keywords)
    return (tmp_path / "rows.kml").read_bytes()


def _called(tmp_path, *points):
    with pinscribe.open(tmp_path / "calls.kml", name="Rows") as doc:
        for args, kwargs in points:
            doc.point(*args, **kwargs)
    return (tmp_path / "calls.kml").read_bytes()


def test_column_keywords_name_the_keys_as_the_command_options_name_columns(tmp_path):
    # Other names, in any case; "none" makes a part's key data.
    rows = [{"Site": "Spring", "E_deg": 13.25, "N_deg": 52.5, "seen": "2024-05-01",
             "time": "2024-06-01", "id": "s1"}]
    keywords = dict(name_column="site", lon_column="E_deg", lat_column="N_deg",
                    time_column="seen")
    assert _written(tmp_path, rows, **keywords) == _called(
        tmp_path, ((13.25, 52.5, "Spring"), dict(when="2024-05-01",
                                                 data=[("time", "2024-06-01"), ("id", "s1")])))
    assert _written(tmp_path, rows, **{**keywords, "time_column": "none"}) == _called(
        tmp_path, ((13.25, 52.5, "Spring"), dict(data=[("seen", "2024-05-01"),
                                                       ("time", "2024-06-01"), ("id", "s1")])))


def test_pyramid_takes_the_column_keywords_too(tmp_path):
    rows = [{"Site": f"S{i}", "E": i * 0.1, "N": 50 + i * 0.1} for i in range(5)]
    assert pinscribe.write_pyramid(tmp_path / "p.kmz", rows, name_column="Site", lon_column="E",
                                   lat_column="N") == 5
    with pytest.raises(ValueError, match=r"rows\[0\]: no longitude: looked for the keys lon, lng"):
        pinscribe.write_pyramid(tmp_path / "q.kmz", rows, name_column="Site")
    assert not (tmp_path / "q.kmz").exists()


def test_a_date_beside_a_time_of_day_is_its_date(tmp_path):
    # gpsbabel's CSV, as csv.DictReader gives it.
    rows = [{"No": "1", "Latitude": "52.52", "Longitude": "13.405", "Date": "2024/05/31",
             "Time": "07:20:55"}]
    assert _written(tmp_path, rows) == _called(
        tmp_path, ((13.405, 52.52), dict(when="2024-05-31T07:20:55", data=[("No", "1")])))
    # Alone, a date is the time.
    assert _written(tmp_path, [{"lat": 1, "lon": 2, "Date": "2024-05-31"}]) == _called(
        tmp_path, ((2, 1), dict(when="2024-05-31")))


def test_empty_and_nan_values_are_left_out_as_the_command_leaves_empty_cells_out(tmp_path):
    rows = [{"name": "", "lat": 1, "lon": 2, "depth": float("nan"), "note": "  ", "kind": "a",
             "time": None}]
    assert _written(tmp_path, rows) == _called(tmp_path, ((2, 1), dict(data=[("kind", "a")])))


@pytest.mark.parametrize("keywords, message", [
    ({}, r"rows\[0\]: no latitude: looked for the keys lat, latitude, y, decimalLatitude "
         r"\(in any case, spacing or unit suffix\), or both in one under coordinates, "
         r".*; name the key with lat_column="),
    ({"lat_column": "north"}, r"lat_column='north': the row has no key 'north'; its keys are "
                              r"'Name', 'lon', 'height'"),
    ({"latitude_column": "h"}, r"unexpected keyword argument 'latitude_column'"),
])
def test_a_missing_key_names_the_keys_looked_for(tmp_path, keywords, message):
    with pytest.raises((ValueError, TypeError), match=message):
        pinscribe.write_points(tmp_path / "m.kml", [{"Name": "A", "lon": 1, "height": 2}],
                               **keywords)
    assert not (tmp_path / "m.kml").exists()
