"""write_pyramid: the tiles a Region-aware reader sees (the simulator of tests/pyramid),
KMZ, the flat cut, ranks, and nothing left behind on a failure."""

import math
import os
import pathlib
import random
import subprocess
import sys
import warnings
import xml.etree.ElementTree as ET
import zipfile

import pytest

import pinscribe
from conftest import ROOT

SIMULATOR = ROOT / "tests" / "pyramid" / "simulate_reader.py"
KML = "{http://www.opengis.net/kml/2.2}"


def table(n, seed=3):
    """Rows named r0.., most in two towns, some anywhere, a population for a rank."""
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        if i % 3 == 0:
            lon, lat = rng.uniform(-180, 180), rng.uniform(-90, 90)
        else:
            lon, lat = rng.choice([(13.4, 52.5), (-74.0, 40.7)])
            lon, lat = lon + rng.uniform(-0.1, 0.1), lat + rng.uniform(-0.1, 0.1)
        rows.append({"name": f"r{i}", "lon": lon, "lat": lat, "rank": rng.randrange(10**6)})
    return rows


def simulate(path, rows, *options):
    return subprocess.run([sys.executable, str(SIMULATOR), str(path), "--rows", str(rows), *options],
                          capture_output=True, text=True)


@pytest.mark.parametrize("name, options", [("pyr", {}), ("pyr.kmz", {}), ("pyr.bin", {"kmz": True})])
def test_every_row_is_in_one_tile_and_drawn_zoomed_in(tmp_path, name, options):
    rows = table(3000)
    assert pinscribe.write_pyramid(tmp_path / name, rows, rank="rank", tile_points=40,
                                   styles={"dot": {"color": "#FF8000"}}, style="dot",
                                   **options) == 3000
    result = simulate(tmp_path / name, 3000, "--tile-points", "40", "--ranked", "--world-limit", "840")
    assert result.returncode == 0, result.stdout + result.stderr
    if name != "pyr":
        with zipfile.ZipFile(tmp_path / name) as kmz:
            assert kmz.namelist()[0] == "doc.kml"


def test_flat_cut_is_exactly_n_rows_with_the_highest_ranked(tmp_path):
    rows = table(2000)
    for n in (1, 300, 5000):
        out = tmp_path / f"cut{n}.kml"
        pinscribe.write_pyramid(out, rows, rank="rank", tile_points=50, max_points=n)
        names = [p.findtext(KML + "name") for p in ET.parse(out).iter(KML + "Placemark")]
        assert len(names) == min(n, len(rows))
        assert max(rows, key=lambda r: r["rank"])["name"] in names


def test_ranks_from_a_function_and_rows_without_one_last(tmp_path):
    rows = table(200)
    rows[7]["rank"] = "unknown"
    with pytest.warns(UserWarning, match=r"1 row has no number to rank by \(rank: 'unknown' of rows\[7\]"):
        pinscribe.write_pyramid(tmp_path / "cut.kml", rows, rank=lambda r: r["rank"], max_points=199)
    names = {p.findtext(KML + "name") for p in ET.parse(tmp_path / "cut.kml").iter(KML + "Placemark")}
    assert "r7" not in names and len(names) == 199


# A text ranks as the command reads a cell: "12,500" is no number without a decimal comma
# (not 12.5, not 12500), nor are the forms only float() takes; such rows go last, noted.
@pytest.mark.parametrize("value, ranked", [
    ("12,500", False), ("1_000", False), ("nan", False), ("Infinity", False), ("0x10", False),
    ("\u0661\u0662", False), (" 12 ", True), ("+1e3", True), (".5", True), (12.5, True), (7, True),
])
def test_rank_texts_are_numbers_only_as_the_command_reads_them(tmp_path, value, ranked):
    rows = [{"name": "big", "lon": 1, "lat": 1, "rank": value},
            {"name": "mid", "lon": 2, "lat": 2, "rank": 0.1}]
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        pinscribe.write_pyramid(tmp_path / "cut.kml", rows, rank="rank", max_points=1)
    names = [p.findtext(KML + "name") for p in ET.parse(tmp_path / "cut.kml").iter(KML + "Placemark")]
    assert names == (["big"] if ranked else ["mid"])
    assert [str(w.message) for w in seen if "no number to rank by" in str(w.message)] == \
        ([] if ranked else [f"1 row has no number to rank by (rank: {value!r} of rows[0] is not a "
                            "number): placed after the ranked ones"])


# Every numeric argument is checked before the call, in its own name: ctypes would wrap
# -1 into a size_t (max_points=-1 wrote the whole table as one flat file).
@pytest.mark.parametrize("argument, value, error", [
    ("max_points", -1, ValueError), ("tile_points", -1, ValueError),
    ("tile_points", 2 ** 32, ValueError), ("max_depth", 31, ValueError),
    ("max_depth", -1, ValueError), ("min_lod_pixels", -1.0, ValueError),
    ("min_lod_pixels", math.nan, ValueError), ("threads", -1, ValueError),
    ("batch_size", 0, ValueError), ("max_points", 2.5, TypeError), ("tile_points", True, TypeError),
])
def test_pyramid_arguments_out_of_range_are_refused_by_name(tmp_path, argument, value, error):
    with pytest.raises(error, match=rf"^{argument} is "):
        pinscribe.write_pyramid(tmp_path / "pyr", table(10), **{argument: value})
    assert list(tmp_path.iterdir()) == []


def test_kmz_and_folder_both_are_refused_by_name(tmp_path):
    with pytest.raises(ValueError, match=r"^kmz=True and folder=True: a pyramid is one KMZ or a folder"):
        pinscribe.write_pyramid(tmp_path / "pyr.kmz", table(10), kmz=True, folder=True)
    assert list(tmp_path.iterdir()) == []


def test_an_axis_and_a_batch_size_out_of_range_are_refused_by_name(tmp_path):
    with pytest.raises(ValueError, match=r"^axis is LATITUDE \(1\) or LONGITUDE \(2\), not 3"):
        pinscribe.parse_angle("12", 3)
    with pytest.raises(ValueError, match=r"^batch_size is 1 to "):
        with pinscribe.open(tmp_path / "b.kml") as doc:
            doc.points(table(3), batch_size=0)


@pytest.mark.parametrize("argument, value", [
    ("buffer_size", -1), ("buffer_size", 511), ("buffer_size", 2 ** 30 + 1), ("decimals", 9),
    ("decimals", -1), ("threads", 65), ("threads", -1), ("level", 10), ("level", -1),
])
def test_document_arguments_out_of_range_are_refused_by_name(tmp_path, argument, value):
    with pytest.raises(ValueError, match=rf"^{argument} is "):
        pinscribe.open(tmp_path / "a.kml", **{argument: value})
    assert list(tmp_path.iterdir()) == []


def test_misuse_and_bad_rows_leave_nothing(tmp_path, codes):
    with pytest.raises(pinscribe.MisuseError) as refused:
        pinscribe.write_pyramid(tmp_path / "one.kml", table(10))
    assert refused.value.code == codes["PYRAMID_NOT_KML"][0]
    rows = table(50) + [{"name": "no place"}]
    with pytest.raises((TypeError, ValueError), match=r"rows\[50\]"):
        pinscribe.write_pyramid(tmp_path / "pyr", rows)
    rows = table(50) + [{"name": "far", "lon": 200, "lat": 0}]
    with pytest.raises(pinscribe.MisuseError) as outside:
        pinscribe.write_pyramid(tmp_path / "pyr", rows)
    assert outside.value.code == codes["INVALID_NUMBER"][0] and outside.value.row == 50
    assert list(tmp_path.iterdir()) == []


# A symbolic link as the output is written through, as the library and the command write:
# the file or folder it points to is replaced, the link kept.
@pytest.mark.parametrize("name", ["pyr", "pyr.kmz", "cut.kml"])
def test_a_link_is_written_through_and_kept(tmp_path, name):
    (tmp_path / "real").mkdir()
    link = tmp_path / f"link-{name}"
    link.symlink_to(pathlib.Path("real") / name)
    for _ in range(2):  # nothing there yet, then an earlier one
        pinscribe.write_pyramid(link, table(60), tile_points=10,
                                max_points=30 if name.endswith(".kml") else 0)
    assert link.is_symlink() and os.readlink(link) == str(pathlib.Path("real") / name)
    pointed = tmp_path / "real" / name
    assert (pointed / "doc.kml").is_file() if name == "pyr" else pointed.is_file()
    assert sorted(p.name for p in (tmp_path / "real").iterdir()) == [name]
