"""same_document.py A.kml B.kml: exits 0 when the two documents hold the same elements,
attributes and texts in the same order, whatever white space lies between elements
(the layout), and prints the first difference otherwise. Python's own XML parser; a
KMZ's doc.kml is read from the archive."""
import sys
import xml.etree.ElementTree as ET
import zipfile


def walk(element, path="", out=None):
    """Every element in document order: its path, attributes and text, with the white
    space that only lays elements out (text of an element with children) left out."""
    if out is None:
        out = []
    text = element.text or ""
    if len(element) > 0 and text.strip() == "":
        text = ""
    here = path + "/" + element.tag
    out.append((here, sorted(element.attrib.items()), text))
    for child in element:
        if (child.tail or "").strip():
            out.append((here + "/#tail", [], child.tail))
        walk(child, here, out)
    return out


def root(path):
    if zipfile.is_zipfile(path):
        return ET.fromstring(zipfile.ZipFile(path).read("doc.kml"))
    return ET.parse(path).getroot()


def main():
    a, b = (walk(root(path)) for path in sys.argv[1:3])
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            print(f"element {i} differs: {x!r} against {y!r}", file=sys.stderr)
            return 1
    if len(a) != len(b):
        print(f"{len(a)} elements against {len(b)}", file=sys.stderr)
        return 1
    print(f"{len(a)} elements alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
