"""write_points' paths, typed data, legend on screen and live wrapper, read back by value,
against the command's KML for the same table, and write_pyramid's refusals of them."""

import csv
import io
import os
import re
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ET
import zipfile
import zlib

import pytest

import pinscribe

K = "{http://www.opengis.net/kml/2.2}"
GX = "{http://www.google.com/kml/ext/2.2}"

TABLE = """name,lon,lat,time,vehicle,depth,ok,seen
A,1.5,2.5,2024-05-01T10:00:02Z,v1,3,true,2024-05-01
B,2,3,2024-05-01T10:00:01Z,v1,4.5,false,2024-05-02
C,3,4,,v2,,true,2024-05-03
D,4,5,,v2,7,false,
E,5,6,,v3,8,true,2024-05-04
F,6,7,,v2,-2,false,2024-05-05
"""


def rows():
    return list(csv.DictReader(io.StringIO(TABLE)))


def read(path):
    data = open(path, "rb").read()
    if str(path).endswith(".kmz"):
        with zipfile.ZipFile(path) as kmz:
            data = kmz.read("doc.kml")
    return ET.fromstring(data)


def paths(root):
    """Each path placemark of the folder Tracks: (name, style, kind, [(lon, lat)], [when])."""
    folder = next(f for f in root.iter(K + "Folder") if f.findtext(K + "name") == "Tracks")
    out = []
    for p in folder.iter(K + "Placemark"):
        line, track = p.find(K + "LineString"), p.find(GX + "Track")
        if line is not None:
            coords = [tuple(map(float, c.split(",")[:2])) for c in line.findtext(K + "coordinates").split()]
            out.append((p.findtext(K + "name"), p.findtext(K + "styleUrl"), "LineString", coords, []))
        else:
            coords = [tuple(map(float, c.text.split()[:2])) for c in track.iter(GX + "coord")]
            whens = [w.text for w in track.iter(K + "when")]
            out.append((p.findtext(K + "name"), p.findtext(K + "styleUrl"), "Track", coords, whens))
    return out


def points(root):
    return [p for p in root.iter(K + "Placemark") if p.find(K + "Point") is not None]


STYLES = {"L0": {"color": "#FFFFFF", "scale": 0.5}}


@pytest.mark.skipif(not os.environ.get("PINSCRIBE_COMMAND"), reason="the command is not built")
def test_the_command_and_write_points_write_the_same_kml(tmp_path):
    """The same table and options: the same bytes, but for the StyleMap the command pairs
    every style with (write_points has no keyword for one; its points name the style)."""
    (tmp_path / "cmd").mkdir()
    (tmp_path / "py").mkdir()
    table = tmp_path / "fleet.csv"
    table.write_text(TABLE)
    subprocess.run([os.environ["PINSCRIBE_COMMAND"], "-q", "--track-by", "vehicle", "--track-width", "5",
                    "--typed-data", "--refresh", "30", "--no-look-at", "--name", "Fleet", str(table), "-o",
                    str(tmp_path / "cmd" / "fleet.kml")], check=True)
    with pytest.warns(UserWarning, match=r"^track_by: 1 value has one point only, and no path$"):
        count = pinscribe.write_points(tmp_path / "py" / "fleet.kml", rows(), name="Fleet",
                                       description="6 points", expanded=True, folder="Points",
                                       styles=STYLES, style="L0", track_by="vehicle", track_width=5,
                                       typed_data=True, refresh=30)
    assert count == 6
    command = (tmp_path / "cmd" / "fleet.kml").read_text()
    command = re.sub(r"    <StyleMap id=\"smL0\">.*?</StyleMap>\n", "", command, flags=re.S)
    assert command.replace("#smL0", "#L0") == (tmp_path / "py" / "fleet.kml").read_text()
    assert (tmp_path / "cmd" / "fleet-live.kml").read_bytes() == (tmp_path / "py" / "fleet-live.kml").read_bytes()


def test_one_path_per_value_in_order_a_track_where_every_point_has_a_time(tmp_path):
    table = rows() + [{"name": "G", "lon": "9", "lat": "9", "vehicle": ""}]  # no value: no path
    with pytest.warns(UserWarning, match="1 value has one point only"):
        pinscribe.write_points(tmp_path / "t.kml", table, styles=STYLES, style="L0", track_by="VEHICLE")
    root = read(tmp_path / "t.kml")
    assert paths(root) == [
        ("v1", "#L0", "Track", [(2, 3), (1.5, 2.5)], ["2024-05-01T10:00:01Z", "2024-05-01T10:00:02Z"]),
        ("v2", "#L0", "LineString", [(3, 4), (4, 5), (6, 7)], []),
    ]
    assert len(points(root)) == 7
    style = root.find(f"{K}Document/{K}Style")
    assert (style.findtext(f"{K}LineStyle/{K}width"), style.findtext(f"{K}LineStyle/{K}color")) == ("3", "FFFFFFFF")


def test_a_track_goes_by_the_instants_of_its_times_across_zones_and_fractions(tmp_path):
    times = ["2024-05-01T10:00:00+02:00", "2024-05-01T09:30:00Z", "2024-05-01T09:00:00.5Z",
             "2024-05-01T09:00:00Z", "2024-05-01T03:59:00-05:00"]
    table = [{"name": str(k), "lon": str(k), "lat": "1", "time": t, "car": "a"} for k, t in enumerate(times)]
    pinscribe.write_points(tmp_path / "z.kml", table, track_by="car", track_only=True)
    ((_, _, kind, coords, whens),) = paths(read(tmp_path / "z.kml"))
    assert kind == "Track"
    assert [lon for lon, _ in coords] == [0, 4, 3, 2, 1]
    assert whens == [times[k] for k in (0, 4, 3, 2, 1)]


def test_a_track_of_many_points_has_a_when_per_coord_and_paths_keep_heights(tmp_path):
    timed = [{"lon": i / 100, "lat": 1, "alt": i, "time": f"2024-01-01T00:{i // 60:02}:{i % 60:02}Z", "id": "t"}
             for i in reversed(range(1500))]
    pinscribe.write_points(tmp_path / "t.kmz", timed, track_by="id", track_only=True,
                           altitude_mode="absolute")
    root = read(tmp_path / "t.kmz")
    assert points(root) == []
    tracks = list(root.iter(GX + "Track"))
    assert len(tracks) == 2  # up to 1024 points each, in one gx:MultiTrack
    whens = [w.text for t in tracks for w in t.iter(K + "when")]
    coords = [c.text for t in tracks for c in t.iter(GX + "coord")]
    assert len(whens) == len(coords) == 1500 and whens == sorted(whens)
    assert coords[0] == "0 1 0" and coords[-1] == "14.99 1 1499"
    line = [{"lon": i, "lat": 0, "alt": 10 * i, "car": "a"} for i in range(3)]
    pinscribe.write_points(tmp_path / "l.kml", line, track_by="car", track_only=True,
                           altitude_mode="relativeToGround", track_width=2.5)
    root = read(tmp_path / "l.kml")
    placemark = next(root.iter(K + "Placemark"))
    assert placemark.findtext(f"{K}styleUrl") == "#tracks"
    assert placemark.findtext(f"{K}LineString/{K}altitudeMode") == "relativeToGround"
    assert placemark.findtext(f"{K}LineString/{K}coordinates").split() == ["0,0,0", "1,0,10", "2,0,20"]
    assert root.findtext(f"{K}Document/{K}Style/{K}LineStyle/{K}width") == "2.5"


def test_track_only_still_checks_every_row(tmp_path):
    bad = [{"lon": 1, "lat": 1, "v": "a"}, {"lon": 1, "lat": 95, "v": "a"}]
    with pytest.raises(pinscribe.MisuseError) as caught:
        pinscribe.write_points(tmp_path / "t.kml", bad, track_by="v", track_only=True)
    assert caught.value.row == 1
    assert not (tmp_path / "t.kml").exists()


@pytest.mark.skipif(shutil.which("ogrinfo") is None, reason="GDAL's ogrinfo is not installed")
def test_typed_data_is_what_gdal_reads(tmp_path):
    table = [dict(r, flag=r["ok"] == "true", count=i, ratio=i / 2) for i, r in enumerate(rows())]
    pinscribe.write_points(tmp_path / "t.kml", table, folder="Sites", typed_data=True)
    root = read(tmp_path / "t.kml")
    fields = {f.get("name"): (f.get("type"), f.findtext(K + "displayName"))
              for f in root.iter(K + "SimpleField")}
    assert fields == {"vehicle": ("string", None), "depth": ("double", None), "ok": ("bool", None),
                      "seen": ("string", "seen (YYYY-MM-DD)"), "flag": ("bool", None),
                      "count": ("int", None), "ratio": ("double", None)}
    first = {d.get("name"): d.text for d in next(root.iter(K + "SchemaData"))}
    assert first == {"vehicle": "v1", "depth": "3", "ok": "1", "seen": "2024-05-01", "flag": "1",
                     "count": "0", "ratio": "0.0"}
    out = subprocess.run(["ogrinfo", "-ro", "-so", "-al", str(tmp_path / "t.kml")], capture_output=True,
                         text=True, check=True).stdout
    types = dict(re.findall(r"^(\w+): (\w+)", out, re.M))
    assert (types["depth"], types["count"], types["ratio"], types["vehicle"]) == ("Real", "Integer", "Real", "String")


def test_the_legend_image_is_packed_and_shown_in_its_corner(tmp_path):
    png = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + bytes(13) + struct.pack(">I", zlib.crc32(b"IHDR" + bytes(13)))
    for corner, xy in (("bottom-left", ("0", "0")), ("top-right", ("1", "1"))):
        path = tmp_path / f"{corner}.kmz"
        pinscribe.write_points(path, rows(), legend_image=png, legend_corner=corner)
        with zipfile.ZipFile(path) as kmz:
            assert kmz.namelist().count("files/legend.png") == 1
            assert kmz.read("files/legend.png") == png
        overlay = read(path).find(f"{K}Document/{K}ScreenOverlay")
        assert overlay.findtext(f"{K}Icon/{K}href") == "files/legend.png"
        assert (overlay.find(K + "overlayXY").get("x"), overlay.find(K + "overlayXY").get("y")) == xy
    pinscribe.write_points(tmp_path / "none.kmz", rows(), legend_image=png, legend_corner="none")
    assert read(tmp_path / "none.kmz").find(f"{K}Document/{K}ScreenOverlay") is None


@pytest.mark.parametrize("output, href", [("feed.kmz", "feed.kmz"), ("feed", "feed")])
def test_the_live_wrapper_links_to_the_output_on_its_interval(tmp_path, output, href):
    pinscribe.write_points(tmp_path / output, rows(), kmz=True, name="Feed", refresh=45)
    link = read(tmp_path / "feed-live.kml").find(f"{K}Document/{K}NetworkLink")
    assert link.findtext(K + "name") == "Feed"
    assert [link.findtext(f"{K}Link/{K}{e}") for e in ("href", "refreshMode", "refreshInterval")] == \
        [href, "onInterval", "45"]
    pinscribe.write_pyramid(tmp_path / "tiles", rows(), refresh=10)
    assert read(tmp_path / "tiles-live.kml").findtext(f".//{K}href") == "tiles/doc.kml"


@pytest.mark.parametrize("keywords, error, message", [
    ({"track_width": 5}, ValueError, "track_width is for the paths of track_by: give it"),
    ({"track_only": True}, ValueError, "track_only is for the paths of track_by: give it"),
    ({"track_by": "vehicle", "track_width": 0}, pinscribe.MisuseError, "track_width is a width in pixels above 0"),
    ({"track_by": "vehicle", "track_width": float("nan")}, pinscribe.MisuseError, "track_width is 0.0 to inf"),
    ({"track_by": "truck"}, ValueError, r"rows\[0\]: track_by='truck': the row has no key 'truck'"),
    ({"refresh": 0}, pinscribe.MisuseError, "refresh is 1 to"),
    ({"refresh": 1.5}, TypeError, "refresh is a number"),
    ({"legend_image": b"GIF89a"}, ValueError, "legend_image is the bytes of a PNG image"),
    ({"legend_image": b"\x89PNG\r\n\x1a\n"}, ValueError, r"legend_image is shown from inside a KMZ .*write a \.kmz"),
    ({"legend_corner": "middle"}, ValueError, "legend_corner is 'bottom-left'"),
])
def test_write_points_refuses_what_it_cannot_write(tmp_path, keywords, error, message):
    with pytest.raises(error, match=message):
        pinscribe.write_points(tmp_path / "t.kml", rows(), **keywords)
    assert not (tmp_path / "t.kml").exists()


def test_refusals_naming_the_rows_and_the_output(tmp_path):
    with pytest.raises(TypeError, match=r"rows\[0\]: track_by='v' needs rows with keys"):
        pinscribe.write_points(tmp_path / "t.kml", [(1, 2)], track_by="v")
    with pytest.raises(ValueError, match="refresh writes a link to the output beside it"):
        pinscribe.write_points(None, rows(), refresh=5)
    assert not (tmp_path / "t.kml").exists()


@pytest.mark.parametrize("keyword, value", [("track_by", "vehicle"), ("track_width", 4), ("track_only", True),
                                            ("typed_data", True), ("legend_image", b"\x89PNG\r\n\x1a\n"),
                                            ("legend_corner", "top-left")])
def test_write_pyramid_refuses_what_its_tiles_have_no_place_for(tmp_path, keyword, value):
    with pytest.raises(ValueError, match=f"^{keyword} is for one flat document: write_pyramid cannot write it"):
        pinscribe.write_pyramid(tmp_path / "p.kmz", rows(), **{keyword: value})
    assert not (tmp_path / "p.kmz").exists()
