"""What other readers make of the files: GDAL's ogrinfo and fastkml read back every
name, text, coordinate, time and data value as written."""

import re
import shutil
import subprocess
import warnings
from datetime import datetime, timezone

import pytest

import pinscribe

WELLS = [
    dict(lon=13.405, lat=52.52, name="Zürich & <Co>", style="red", description="a < b",
         altitude=34.5, altitude_mode="absolute",
         when=datetime(2024, 5, 1, 6, 30, tzinfo=timezone.utc),
         data={"depth": 120, "owner": "Ünter \"quoted\""}),
    dict(lon=1.5, lat=-2.25, name="two"),
    dict(lon=-180, lat=90, name="日本語 — 😀"),
]


def write(path):
    with pinscribe.open(path, name="Round trip") as doc:
        doc.style("red", color="#FF0000")
        with doc.folder("Wells"):
            doc.point(**WELLS[0])
            doc.points([(w["lon"], w["lat"], w["name"]) for w in WELLS[1:]])
        with doc.folder("Springs"):
            doc.points([{"lon": 0.1, "lat": 0.2, "name": "spring"}])


def ogrinfo(path) -> dict:
    """Layer -> features, each a dict of its fields and its geometry (WKT)."""
    out = subprocess.run(["ogrinfo", "-ro", "-al", "-q", str(path)], capture_output=True,
                         text=True, check=True).stdout
    layers: dict = {}
    feature: dict = {}
    for line in out.splitlines():
        if m := re.match(r"OGRFeature\((.*)\):\d+$", line):
            feature = {}
            layers.setdefault(m[1], []).append(feature)
        elif m := re.match(r"  (\w+) \(\w+\) = (.*)$", line):
            feature[m[1]] = m[2]
        elif m := re.match(r"  (POINT.*)$", line):
            feature["geometry"] = m[1]
    return layers


@pytest.mark.skipif(shutil.which("ogrinfo") is None, reason="GDAL's ogrinfo is not installed")
@pytest.mark.parametrize("name", ["wells.kml", "wells.kmz"])
def test_ogrinfo_reads_back_what_was_written(tmp_path, name):
    write(tmp_path / name)
    layers = ogrinfo(tmp_path / name)
    assert list(layers) == ["Wells", "Springs"]
    first, second, third = layers["Wells"]
    assert (first["Name"], first["description"], first["geometry"]) == (
        "Zürich & <Co>", "a < b", "POINT Z (13.405 52.52 34.5)")
    assert (first["depth"], first["owner"]) == ("120", 'Ünter "quoted"')
    assert first["timestamp"] == "2024/05/01 06:30:00+00"
    assert first["altitudeMode"] == "absolute"
    assert (second["Name"], second["geometry"]) == ("two", "POINT (1.5 -2.25)")
    assert (third["Name"], third["geometry"]) == ("日本語 — 😀", "POINT (-180 90)")
    assert [f["Name"] for f in layers["Springs"]] == ["spring"]


def test_fastkml_reads_back_what_was_written(tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # it warns that lxml is missing
        fastkml = pytest.importorskip("fastkml.kml")
    write(tmp_path / "wells.kml")
    document = fastkml.KML()
    document.from_string((tmp_path / "wells.kml").read_bytes())
    (doc,) = document.features()
    assert doc.name == "Round trip"
    assert [s.id for s in doc.styles()] == ["red"]
    wells, springs = doc.features()
    assert (wells.name, springs.name) == ("Wells", "Springs")
    read = list(wells.features())
    assert [p.name for p in read] == [w["name"] for w in WELLS]
    assert [p.geometry.coords[0] for p in read] == [
        (13.405, 52.52, 34.5), (1.5, -2.25), (-180.0, 90.0)]
    assert (read[0].description, read[0].styleUrl) == ("a < b", "#red")
    assert read[0].timeStamp == datetime(2024, 5, 1, 6, 30, tzinfo=timezone.utc)
    assert [(d.name, d.value) for d in read[0].extended_data.elements] == [
        ("depth", "120"), ("owner", 'Ünter "quoted"')]
    assert [p.name for p in springs.features()] == ["spring"]
