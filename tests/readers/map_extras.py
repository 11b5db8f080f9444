#!/usr/bin/python3
"""Reads back what --track-by, --typed-data, --legend-corner and --refresh wrote.

    map_extras.py paths FILE       each path: its name, kind and points, a line each
    map_extras.py png FILE         a KMZ's files/legend.png: its PNG header's width, height
    map_extras.py gx-aside FILE    doc.kml with its gx: tracks cut out, to standard output

A KMZ's doc.kml is read from the archive."""
import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET

KML = "{http://www.opengis.net/kml/2.2}"
GX = "{http://www.google.com/kml/ext/2.2}"


def document(path):
    if zipfile.is_zipfile(path):
        return zipfile.ZipFile(path).read("doc.kml").decode()
    return open(path, encoding="utf-8").read()


def paths(path):
    root = ET.fromstring(document(path))
    for p in root.iter(KML + "Placemark"):
        name = p.findtext(KML + "name")
        line = p.find(KML + "LineString")
        track = p.find(GX + "Track")
        if line is not None:
            print(name, "LineString", line.findtext(KML + "coordinates").strip())
        elif track is not None:
            whens = [w.text for w in track.findall(KML + "when")]
            coords = [c.text for c in track.findall(GX + "coord")]
            if len(whens) != len(coords):
                sys.exit("%s: %d when, %d gx:coord" % (name, len(whens), len(coords)))
            print(name, "Track", " ".join("%s@%s" % (c.replace(" ", ","), w) for c, w in zip(coords, whens)))


def png(path):
    data = zipfile.ZipFile(path).read("files/legend.png")
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit("files/legend.png is not a PNG")
    print("%d %d" % struct.unpack(">II", data[16:24]))


def gx_aside(path):
    text = re.sub(r"\s*<gx:(MultiTrack|Track)\b.*?</gx:\1>", "", document(path), flags=re.S)
    sys.stdout.write(text)


{"paths": paths, "png": png, "gx-aside": gx_aside}[sys.argv[1]](sys.argv[2])
