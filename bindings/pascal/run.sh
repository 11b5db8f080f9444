#!/usr/bin/env bash
# The Pascal unit under Free Pascal, against the built library:
#   run.sh WORK_DIR LIBRARY REFERENCE_HOST
# Compiles the example; its file must equal the C host's byte for byte, and the missing
# folder it tries last must come back as code 3 without ending it. Exits 77 (skipped)
# without fpc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 library=$2 reference=$3
command -v fpc >/dev/null || { echo "no fpc (Debian: fp-compiler): skipped"; exit 77; }

rm -rf "$work"
mkdir -p "$work/lib"
# libpinscribe.so for the link, libpinscribe.so.1 (the SONAME) to run.
ln -s "$(realpath "$library")" "$work/lib/libpinscribe.so"
ln -s "$(realpath "$library")" "$work/lib/libpinscribe.so.1"
cd "$work"
fpc -v0 -vew -Sew -Fu"$here" -Fl"$work/lib" -FE"$work" -FU"$work" "$here/example.pas"
export LD_LIBRARY_PATH=$work/lib LC_ALL=C

"$reference" reference.kml
./example example.kml | tee example.out
cmp reference.kml example.kml || { diff -u reference.kml example.kml; exit 1; }
grep -q '^could not write: error 3: ' example.out ||
  { echo "the missing folder was not reported"; exit 1; }
grep -q '^carried on' example.out || { echo "the example did not carry on"; exit 1; }
echo "example: the C host's file, byte for byte"
