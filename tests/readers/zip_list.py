#!/usr/bin/python3
"""Checks every entry of a ZIP archive with Python's zipfile and lists them.

    zip_list.py FILE

Prints one line per entry, in the archive's order: name, size and CRC-32 (8 hex digits),
separated by tabs. Exit status 1, with the reason on standard error, unless every entry
is deflated and reads back whole with the CRC and size its directory records."""
import sys
import zipfile
import zlib


def main():
    path = sys.argv[1]
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.compress_type != zipfile.ZIP_DEFLATED:
                print("%s is stored with method %d" % (info.filename, info.compress_type),
                      file=sys.stderr)
                return 1
            size = 0
            crc = 0
            # Read in pieces: an entry may be larger than memory; zipfile checks the CRC
            # at the end of the stream and raises BadZipFile if it differs.
            with z.open(info) as entry:
                while True:
                    piece = entry.read(1 << 24)
                    if not piece:
                        break
                    size += len(piece)
                    crc = zlib.crc32(piece, crc)
            if size != info.file_size or crc != info.CRC:
                print("%s: %d bytes, CRC %08x; the directory says %d, %08x"
                      % (info.filename, size, crc, info.file_size, info.CRC), file=sys.stderr)
                return 1
            print("%s\t%d\t%08x" % (info.filename, size, crc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
