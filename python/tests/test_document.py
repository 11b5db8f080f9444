"""The documents the binding writes: the C API's very bytes, every row shape, KMZ, and a
file that is replaced only by a document that was closed."""

import gc
import math
import os
import subprocess
import sys
import zipfile
from collections import namedtuple
from datetime import date, datetime, timedelta, timezone

import pytest

import pinscribe
from golden_document import write_golden


def test_the_golden_document_is_the_c_api_s_bytes(tmp_path, golden):
    write_golden(tmp_path / "writer.kml", buffer_size=512)
    assert (tmp_path / "writer.kml").read_bytes() == golden


@pytest.mark.parametrize("name, options", [("writer.kmz", {}), ("writer.bin", {"kmz": True}),
                                           ("WRITER.KMZ", {})])
def test_kmz_holds_the_same_document(tmp_path, golden, name, options):
    write_golden(tmp_path / name, **options)
    with zipfile.ZipFile(tmp_path / name) as kmz:
        assert kmz.testzip() is None
        assert kmz.namelist() == ["doc.kml"]
        assert kmz.read("doc.kml") == golden


def test_kmz_level_trades_bytes_and_threads_keep_them(tmp_path):
    def write(name, **options):
        with pinscribe.open(tmp_path / name, "Many", **options) as doc:
            for i in range(20000):
                doc.point(i % 360 - 180 + i * 1e-6, i % 170 - 85, f"Point {i * 7919 % 100003}")
        return (tmp_path / name).read_bytes()

    kml = write("many.kml")
    archives = {level: write(f"l{level}.kmz", level=level, threads=1) for level in (1, 6, 9)}
    assert write("l1-many.kmz", level=1, threads=4) == archives[1]
    assert write("default.kmz") == archives[6]
    for level, archive in archives.items():
        with zipfile.ZipFile(tmp_path / f"l{level}.kmz") as kmz:
            assert kmz.read("doc.kml") == kml
    assert len(archives[1]) > len(archives[6]) > len(archives[9])
    for bad in ({"level": 10}, {"level": -1}, {"threads": 65}):
        with pytest.raises(pinscribe.MisuseError):
            write("bad.kmz", **bad)


class Site:
    """Any object with a __geo_interface__, as shapely, pygeoif or geopandas give."""

    def __init__(self, geo):
        self.__geo_interface__ = geo


Well = namedtuple("Well", "name lon lat depth")

# Each row of doc.points, and the doc.point call that writes the same placemark.
ROWS = [
    ((1.5, 2.5), dict(lon=1.5, lat=2.5)),
    ([1.5, 2.5, "Well 1"], dict(lon=1.5, lat=2.5, name="Well 1")),
    ({"name": "A & B", "lon": "3.25", "lat": "-4", "desc": "<dry>", "style": "red",
      "ele": "12.5", "date": date(2020, 1, 2), "Depth": 40, "note": None},
     dict(lon=3.25, lat=-4, name="A & B", description="<dry>", style="red", altitude=12.5,
          when=date(2020, 1, 2), data=[("Depth", 40)])),  # an empty value left out
    ({"lng": 7, "LAT": 8, "Time": "2021-03", "altitude": ""},
     dict(lon=7, lat=8, when="2021-03")),
    ({"Longitude": 9, "y": 10, "timestamp": datetime(2021, 3, 4, 5, 6, 7, tzinfo=timezone.utc),
      "Description": "Desc"},
     dict(lon=9, lat=10, when="2021-03-04T05:06:07Z", description="Desc")),
    ({"X": -1, "latitude": -2, "When": "1999", "Elevation": 3, "alt_note": "kept"},
     dict(lon=-1, lat=-2, when="1999", altitude=3, data={"alt_note": "kept"})),
    ({"x": 0.5, "Y": 0.25, "alt": -7},
     dict(lon=0.5, lat=0.25, altitude=-7)),
    (Site({"type": "Point", "coordinates": (11, 12, 13)}),
     dict(lon=11, lat=12, altitude=13)),
    (Site({"type": "Feature", "geometry": {"type": "Point", "coordinates": [14, 15]},
           "properties": {"name": "Spring", "kind": "spring", "style": "blue"}}),
     dict(lon=14, lat=15, name="Spring", style="blue", data={"kind": "spring"})),
    ({"type": "Feature", "geometry": {"type": "Point", "coordinates": [16, 17]},
      "properties": None},
     dict(lon=16, lat=17)),
    (Well("Named", 18, 19, 5), dict(lon=18, lat=19, name="Named", data={"depth": 5})),
    ({"name": "Zürich — 日本語 😀", "lon": 8.5, "lat": 47.4, "Straße": "Ünter"},
     dict(lon=8.5, lat=47.4, name="Zürich — 日本語 😀", data={"Straße": "Ünter"})),
    ((1e-9, -0.0, 42), dict(lon=1e-9, lat=-0.0, name="42")),
]


def _expected(tmp_path, rows, point_options):
    with pinscribe.open(tmp_path / "expected.kml", name="Rows") as doc:
        for kwargs in rows:
            kwargs = dict(kwargs)
            doc.point(kwargs.pop("lon"), kwargs.pop("lat"), **point_options, **kwargs)
    return (tmp_path / "expected.kml").read_bytes()


def test_every_row_shape_writes_what_a_point_call_writes(tmp_path):
    path = tmp_path / "rows.kml"
    with pinscribe.open(path, name="Rows") as doc:
        # batches of 4: rows of different shapes share a batch, and batches follow
        assert doc.points([row for row, _ in ROWS], style="dflt", altitude_mode="absolute",
                          batch_size=4) == len(ROWS)
    calls = [{"style": "dflt", **kwargs} for _, kwargs in ROWS]
    assert path.read_bytes() == _expected(tmp_path, calls, {"altitude_mode": "absolute"})
    text = path.read_text(encoding="utf-8")
    for fragment in ["<name>A &amp; B</name>", "<description>&lt;dry&gt;</description>",
                     "<styleUrl>#red</styleUrl>", '<Data name="Depth"><value>40</value></Data>',
                     "<when>2020-01-02</when>", "<name>Zürich — 日本語 😀</name>",
                     "<coordinates>3.25,-4,12.5</coordinates>",
                     "<coordinates>0,0</coordinates>", "<name>42</name>"]:
        assert fragment in text
    assert 'name="note"' not in text  # empty, as the command leaves an empty cell out
    assert text.count("<styleUrl>#dflt</styleUrl>") == len(ROWS) - 2
    assert text.count("<altitudeMode>absolute</altitudeMode>") == 4


def test_rows_are_read_as_they_come(tmp_path):
    taken = []

    def rows():
        for i in range(5000):
            taken.append(i)
            yield (i / 100, i / 200, f"P{i}")

    with pinscribe.open(tmp_path / "stream.kml") as doc:
        assert doc.points(rows(), batch_size=1000) == 5000
        assert doc.points(iter([])) == 0
    assert taken == list(range(5000))
    assert (tmp_path / "stream.kml").read_text().count("<Placemark>") == 5000


@pytest.mark.parametrize("when, text", [
    (datetime(2024, 5, 1, 12, 30, tzinfo=timezone.utc), "2024-05-01T12:30:00Z"),
    (datetime(2024, 5, 1, 12, 30, 5, 250000, tzinfo=timezone(timedelta(hours=-3, minutes=-30))),
     "2024-05-01T12:30:05.250000-03:30"),
    (datetime(2024, 5, 1, 23, 59, 59), "2024-05-01T23:59:59"),  # naive: local, no offset
    (date(1999, 12, 31), "1999-12-31"),
    (datetime(1, 1, 1, tzinfo=timezone(timedelta(hours=14))), "0001-01-01T00:00:00+14:00"),
    ("2024-05", "2024-05"),
    (1999, "1999"),
])
def test_when_is_iso_8601(tmp_path, when, text):
    with pinscribe.open(tmp_path / "when.kml") as doc:
        doc.point(1, 2, when=when)
        doc.points([{"lon": 1, "lat": 2, "when": when}])
    assert (tmp_path / "when.kml").read_text().count(f"<when>{text}</when>") == 2


@pytest.mark.parametrize("colour, kml", [("#FF0000", "FF0000FF"), ("#00ff0080", "8000FF00"),
                                         (0x7F00FF00, "7F00FF00"), (0xFFFFFFFF, "FFFFFFFF")])
def test_colours_are_written_as_kml_has_them(tmp_path, colour, kml):
    with pinscribe.open(tmp_path / "style.kml") as doc:
        assert doc.style("s", color=colour, label_color=colour) == "s"
    assert (tmp_path / "style.kml").read_text().count(f"<color>{kml}</color>") == 2


def test_markup_flags_and_raw_kml(tmp_path):
    with pinscribe.open(tmp_path / "raw.kml", description="<i>doc</i>", raw_markup=True) as doc:
        doc.raw("    <!-- the host's own -->")
        doc.point(1, 2, description="<b>bold</b> & more")
    text = (tmp_path / "raw.kml").read_text()
    assert "\n    <!-- the host's own -->\n" in text
    assert "<![CDATA[<b>bold</b> & more]]>" in text and "<![CDATA[<i>doc</i>]]>" in text


def test_write_points_in_one_call(tmp_path):
    rows = [(1, 2, "a"), {"lon": 3, "lat": 4, "name": "b", "style": "blue"}]
    assert pinscribe.write_points(tmp_path / "one.kmz", rows, name="One", folder="Points",
                                  styles={"red": {"color": "#FF0000"}, "blue": {"scale": 2}},
                                  style="red") == 2
    with pinscribe.open(tmp_path / "expected.kmz", name="One") as doc:
        doc.style("red", color="#FF0000")
        doc.style("blue", scale=2)
        with doc.folder("Points"):
            doc.point(1, 2, "a", style="red")
            doc.point(3, 4, "b", style="blue")
    read = [zipfile.ZipFile(tmp_path / n).read("doc.kml") for n in ("one.kmz", "expected.kmz")]
    assert read[0] == read[1]


@pytest.mark.parametrize("decimals, coordinates", [
    (0, "13.405,52.52,-0.5"), (8, "13.405,52.52,-0.5"), (2, "13.4,52.52,-0.5"), (1, "13.4,52.5,-0.5")])
def test_decimals_cut_coordinates_without_trailing_zeros(tmp_path, decimals, coordinates):
    # 13.405 is 13.40499999... as a double: cut at two decimals, it goes down.
    pinscribe.write_points(tmp_path / "d.kml", [{"lon": 13.405, "lat": 52.52, "alt": -0.5}], decimals=decimals)
    assert f"<coordinates>{coordinates}</coordinates>" in (tmp_path / "d.kml").read_text()


@pytest.mark.parametrize("decimals", [-1, 9])
def test_decimals_out_of_range_are_refused(tmp_path, decimals):
    with pytest.raises(ValueError):
        pinscribe.open(tmp_path / "d.kml", decimals=decimals)
    assert not (tmp_path / "d.kml").exists()


def test_a_pandas_frame_is_rows_with_its_column_names(tmp_path):
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({
        "name": ["a", None, "c"], "Lon": [1.0, 2.0, 3.0], "lat": [4, 5, 6],
        "alt": [1.5, math.nan, 2.5],
        "when": [pd.Timestamp("2024-01-02T03:04:05Z"), pd.NaT, pd.Timestamp("2024-01-03")],
        "depth": [10, None, 30]})
    assert pinscribe.write_points(tmp_path / "frame.kml", frame, name="Frame") == 3
    with pinscribe.open(tmp_path / "expected.kml", name="Frame") as doc:
        doc.point(1, 4, "a", altitude=1.5, when="2024-01-02T03:04:05Z", data={"depth": "10.0"})
        doc.point(2, 5)  # its missing cells left out, as the command leaves them out
        doc.point(3, 6, "c", altitude=2.5, when="2024-01-03T00:00:00", data={"depth": "30.0"})
    assert (tmp_path / "frame.kml").read_bytes() == (tmp_path / "expected.kml").read_bytes()


def test_standard_output_is_file_descriptor_1(tmp_path):
    script = ("import pinscribe\n"
              "with pinscribe.open(None, name='Out') as doc:\n"
              "    doc.point(1, 2, 'P')\n")
    env = dict(os.environ, PYTHONPATH=str(pinscribe.__path__[0] + "/.."))
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                         check=True).stdout
    with pinscribe.open(tmp_path / "out.kml", name="Out") as doc:
        doc.point(1, 2, "P")
    assert out == (tmp_path / "out.kml").read_bytes()


def test_closing_replaces_and_leaving_by_an_exception_keeps_the_earlier_file(tmp_path):
    target = tmp_path / "sites.kml"
    target.write_bytes(b"earlier")
    for failure in [RuntimeError("the host's own"), KeyboardInterrupt()]:
        with pytest.raises(type(failure)):
            with pinscribe.open(target, name="New") as doc:
                doc.points([(1, 2)] * 3000)
                assert target.read_bytes() == b"earlier"
                raise failure
        assert doc.closed
        assert target.read_bytes() == b"earlier"
        assert os.listdir(tmp_path) == ["sites.kml"]

    with pytest.raises(pinscribe.MisuseError):
        with pinscribe.open(target, name="New") as doc:
            doc.point(1, 2)
            doc.point(math.nan, 2)
    assert target.read_bytes() == b"earlier"

    with pinscribe.open(target, name="New") as doc:
        doc.point(1, 2)
    assert target.read_bytes().startswith(b'<?xml version="1.0"')
    assert os.listdir(tmp_path) == ["sites.kml"]


def test_a_document_never_closed_is_discarded(tmp_path):
    target = tmp_path / "sites.kml"
    target.write_bytes(b"earlier")
    doc = pinscribe.open(target, name="Forgotten")
    doc.point(1, 2)
    with pytest.warns(ResourceWarning, match="neither closed nor discarded"):
        del doc
        gc.collect()
    assert target.read_bytes() == b"earlier"
    assert os.listdir(tmp_path) == ["sites.kml"]


def test_close_and_discard_are_final_and_may_be_repeated(tmp_path):
    doc = pinscribe.open(tmp_path / "a.kml")
    assert not doc.closed and "open" in repr(doc)
    doc.close()
    doc.close()
    doc.discard()
    assert doc.closed and (tmp_path / "a.kml").exists()
    doc = pinscribe.open(tmp_path / "b.kml")
    doc.discard()
    doc.close()
    assert not (tmp_path / "b.kml").exists()


def test_a_label_scale_of_0_is_written_and_none_writes_no_label_style(tmp_path):
    with pinscribe.open(tmp_path / "labels.kml") as doc:
        doc.style("hidden", label_scale=0)
        doc.style("plain")
    text = (tmp_path / "labels.kml").read_text()
    hidden, plain = text.split('<Style id="plain">')
    assert "<LabelStyle>\n        <scale>0</scale>\n      </LabelStyle>" in hidden
    assert "LabelStyle" not in plain


def test_a_link_is_written_through_and_kept(tmp_path):
    """A symbolic link as the output: the file it points to is replaced, the link kept."""
    (tmp_path / "real").mkdir()
    (tmp_path / "real" / "a.kml").write_text("earlier")
    link = tmp_path / "a.kml"
    link.symlink_to("real/a.kml")
    pinscribe.write_points(link, [{"name": "A", "lon": 1, "lat": 2}])
    assert link.is_symlink() and os.readlink(link) == "real/a.kml"
    assert "<name>A</name>" in (tmp_path / "real" / "a.kml").read_text()
    assert sorted(p.name for p in (tmp_path / "real").iterdir()) == ["a.kml"]
