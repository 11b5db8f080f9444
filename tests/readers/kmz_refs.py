#!/usr/bin/python3
"""Lists what the documents of a KMZ refer to relatively, and checks each is in it.

    kmz_refs.py FILE.kmz

Reads every .kml entry: icon hrefs, and the src of images in descriptions. Prints one
line per reference: the document's entry, the reference, the entry it resolves to (from
the document's own folder), tab-separated. Exit status 1, with the reason on standard
error, for a reference to no entry, an absolute local path, an entry named twice, or an
entry beside the documents that nothing refers to."""
import html
import posixpath
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

KML = "{http://www.opengis.net/kml/2.2}"


def is_url(text):
    return re.match(r"^[A-Za-z][A-Za-z0-9+.-]*://", text) or text.startswith(("data:", "#"))


def main():
    problems = []
    with zipfile.ZipFile(sys.argv[1]) as z:
        names = z.namelist()
        if len(names) != len(set(names)):
            problems.append("entries named twice: %s" % sorted(n for n in names if names.count(n) > 1))
        used = set()
        for name in names:
            if not name.endswith(".kml"):
                continue
            root = ET.fromstring(z.read(name))
            refs = [e.text.strip() for e in root.iter(KML + "href") if e.text]
            for d in root.iter(KML + "description"):
                refs += re.findall(r'<img[^>]* src="([^"]*)"', d.text or "")
            for ref in refs:
                ref = html.unescape(ref)
                if is_url(ref) or ref.endswith(".kml"):
                    continue
                if ref.startswith("/") or re.match(r"^[A-Za-z]:", ref):
                    problems.append("%s refers to a local path: %s" % (name, ref))
                    continue
                target = posixpath.normpath(posixpath.join(posixpath.dirname(name), ref))
                if target not in names:
                    problems.append("%s refers to %s, which the archive lacks" % (name, ref))
                used.add(target)
                print("%s\t%s\t%s" % (name, ref, target))
        for name in names:
            if not name.endswith(".kml") and name not in used:
                problems.append("nothing refers to %s" % name)
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
