#!/usr/bin/python3
"""Reads a KML or KMZ file as a KML reader sees it, and prints it as JSON or compares it
with an expected document.

    read_kml.py [--reader etree|fastkml] FILE [EXPECTED.json]

The JSON of a document:
    {"document": {"name": ..., "description": ...},
     "containers": [{"path": [folder names, outermost first], "placemarks": [...]}]}
one container per document or folder that holds placemarks, each placemark
    {"name", "description", "snippet", "style", "when", "altitude_mode": str or null,
     "coordinates": [lon, lat] or [lon, lat, alt], "data": [[name, value], ...]}
An element that is not there is null; an empty Data value is "".

etree is the plain XML parser of the standard library and sees every text exactly.
fastkml is a KML library: it lists folders before placemarks and keeps times and
altitude modes in its own terms, so those two are not compared for it.
Exit status: 0 equal (or printed), 1 different, 2 unreadable.
"""
import argparse
import json
import math
import sys
import zipfile
import xml.etree.ElementTree as ET

KML = "{http://www.opengis.net/kml/2.2}"
FIELDS = ["name", "description", "snippet", "style", "when", "altitude_mode",
          "coordinates", "data"]
NOT_READ = {"etree": set(), "fastkml": {"when", "altitude_mode"}}


def document_bytes(path):
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            return z.read("doc.kml")
    with open(path, "rb") as f:
        return f.read()


def coordinates(text):
    return [float(x) for x in text.strip().split(",")]


# ---- etree ----

def etree_text(element, tag):
    child = element.find(KML + tag)
    if child is None:
        return None
    return child.text or ""


def etree_placemark(p):
    point = p.find(KML + "Point")
    when = p.find(KML + "TimeStamp/" + KML + "when")
    data = []
    for d in p.findall(KML + "ExtendedData/" + KML + "Data"):
        value = d.find(KML + "value")
        data.append([d.get("name"), (value.text or "") if value is not None else None])
    return {
        "name": etree_text(p, "name"),
        "description": etree_text(p, "description"),
        "snippet": etree_text(p, "Snippet"),
        "style": etree_text(p, "styleUrl"),
        "when": when.text if when is not None else None,
        "altitude_mode": etree_text(point, "altitudeMode"),
        "coordinates": coordinates(etree_text(point, "coordinates")),
        "data": data,
    }


def etree_read(raw):
    root = ET.fromstring(raw)
    document = root.find(KML + "Document")
    containers = []

    def walk(container, path):
        placemarks = [etree_placemark(p) for p in container.findall(KML + "Placemark")]
        if placemarks:
            containers.append({"path": path, "placemarks": placemarks})
        for folder in container.findall(KML + "Folder"):
            walk(folder, path + [etree_text(folder, "name")])

    walk(document, [])
    return {"document": {"name": etree_text(document, "name"),
                         "description": etree_text(document, "description")},
            "containers": containers}


# ---- fastkml ----

def fastkml_read(raw):
    from fastkml import kml

    k = kml.KML()
    k.from_string(raw)
    document = next(iter(k.features()))
    containers = []

    def placemark(p):
        snippet = p.snippet
        if isinstance(snippet, dict):
            snippet = snippet.get("text")
        data = []
        if p.extended_data is not None:
            data = [[d.name, d.value if d.value is not None else ""]
                    for d in p.extended_data.elements]
        return {
            "name": p.name,
            "description": p.description,
            "snippet": snippet,
            "style": p.styleUrl,
            "coordinates": list(p.geometry.coords[0]),
            "data": data,
        }

    def walk(container, path):
        placemarks = []
        for f in container.features():
            if type(f).__name__ == "Placemark":
                placemarks.append(placemark(f))
        if placemarks:
            containers.append({"path": path, "placemarks": placemarks})
        for f in container.features():
            if type(f).__name__ == "Folder":
                walk(f, path + [f.name])

    walk(document, [])
    return {"document": {"name": document.name, "description": document.description},
            "containers": containers}


# ---- comparison ----

def differences(reader, got, expected):
    out = []
    for key in ("name", "description"):
        if got["document"][key] != expected["document"][key]:
            out.append("document %s: %r, expected %r"
                       % (key, got["document"][key], expected["document"][key]))
    by_path = {json.dumps(c["path"]): c["placemarks"] for c in got["containers"]}
    wanted = {json.dumps(c["path"]): c["placemarks"] for c in expected["containers"]}
    if sorted(by_path) != sorted(wanted):
        out.append("containers %s, expected %s" % (sorted(by_path), sorted(wanted)))
    for path, placemarks in wanted.items():
        found = by_path.get(path, [])
        if len(found) != len(placemarks):
            out.append("%s: %d placemarks, expected %d" % (path, len(found), len(placemarks)))
            continue
        for i, (g, e) in enumerate(zip(found, placemarks)):
            for field in FIELDS:
                if field in NOT_READ[reader]:
                    continue
                if field == "coordinates":
                    same = len(g[field]) == len(e[field]) and all(
                        math.isclose(a, b, rel_tol=0, abs_tol=5.1e-9)
                        for a, b in zip(g[field], e[field]))
                else:
                    same = g[field] == e[field]
                if not same:
                    out.append("%s placemark %d %s: %r, expected %r"
                               % (path, i, field, g[field], e[field]))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reader", choices=["etree", "fastkml"], default="etree")
    parser.add_argument("file")
    parser.add_argument("expected", nargs="?")
    args = parser.parse_args()
    try:
        raw = document_bytes(args.file)
        got = (etree_read if args.reader == "etree" else fastkml_read)(raw)
    except Exception as e:  # whatever the reader raises: the file is unreadable to it
        print("%s cannot read %s: %r" % (args.reader, args.file, e))
        return 2
    if args.expected is None:
        json.dump(got, sys.stdout, indent=1, ensure_ascii=False)
        print()
        return 0
    with open(args.expected, encoding="utf-8") as f:
        expected = json.load(f)
    found = differences(args.reader, got, expected)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
