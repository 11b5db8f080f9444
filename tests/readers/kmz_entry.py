#!/usr/bin/python3
"""Checks a KMZ with Python's zipfile and writes its one entry, doc.kml, to standard
output.

    kmz_entry.py FILE

Exit status 1, with the reason on standard error, unless FILE is a ZIP archive holding
exactly doc.kml, deflated, whose CRC and sizes check out."""
import sys
import zipfile


def main():
    path = sys.argv[1]
    if not zipfile.is_zipfile(path):
        print("%s is not a ZIP archive" % path, file=sys.stderr)
        return 1
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if names != ["doc.kml"]:
            print("entries %r, expected ['doc.kml']" % names, file=sys.stderr)
            return 1
        info = z.getinfo("doc.kml")
        if info.compress_type != zipfile.ZIP_DEFLATED:
            print("doc.kml is stored with method %d, not deflated" % info.compress_type,
                  file=sys.stderr)
            return 1
        bad = z.testzip()
        if bad is not None:
            print("%s fails its CRC" % bad, file=sys.stderr)
            return 1
        data = z.read("doc.kml")
        if len(data) != info.file_size:
            print("doc.kml is %d bytes, the directory says %d" % (len(data), info.file_size),
                  file=sys.stderr)
            return 1
    sys.stdout.buffer.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
