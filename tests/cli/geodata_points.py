"""Compares the placemarks of a KML file with the points GDAL's own ogr2ogr reads from
the same geodata file, written as CSV in WGS 84 (-lco GEOMETRY=AS_XYZ or AS_XY):

    geodata_points.py KML WANT.csv [--name FIELD] [--time FIELD] [--height FIELD]

Point by point, in order: the name is the FIELD's value, the longitude and latitude agree
within 1e-6 degrees (the command writes 7 decimals by default), the height with --height (Z for the geometry's own), and
the TimeStamp's instant is the time field's."""
import argparse
import csv
import datetime
import sys

from lxml import etree

NS = {"k": "http://www.opengis.net/kml/2.2"}


def instant(text):
    text = text.strip().replace("/", "-").replace(" ", "T")
    if text.endswith("+00"):
        text = text[:-3] + "+00:00"
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kml")
    parser.add_argument("want")
    parser.add_argument("--name")
    parser.add_argument("--time")
    parser.add_argument("--height")
    a = parser.parse_args()
    with open(a.want, newline="", encoding="utf-8") as f:
        want = list(csv.DictReader(f))
    got = list(etree.parse(a.kml).iterfind(".//k:Placemark", NS))
    bad = []
    if len(got) != len(want):
        bad.append(f"{len(got)} placemarks, GDAL reads {len(want)} points")
    for k, (p, w) in enumerate(zip(got, want), 1):
        lon, lat, *rest = (float(v) for v in p.findtext(".//k:coordinates", namespaces=NS).split(","))
        if abs(lon - float(w["X"])) > 1e-6 or abs(lat - float(w["Y"])) > 1e-6:
            bad.append(f"point {k}: {lon} {lat}, GDAL: {w['X']} {w['Y']}")
        if a.height and (not rest or abs(rest[0] - float(w[a.height])) > 1e-6):
            bad.append(f"point {k}: height {rest}, GDAL: {w[a.height]}")
        if a.name is not None and p.findtext("k:name", "", NS) != w[a.name]:
            bad.append(f"point {k}: name {p.findtext('k:name', '', NS)!r}, GDAL: {w[a.name]!r}")
        if a.time is not None:
            when = p.findtext(".//k:when", None, NS)
            if when is None or instant(when) != instant(w[a.time]):
                bad.append(f"point {k}: time {when}, GDAL: {w[a.time]}")
    for line in bad[:10]:
        print(f"{a.kml}: {line}", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
