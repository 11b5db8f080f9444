#!/usr/bin/env bash
# The C# binding under mono, against the built library:
#   run.sh WORK_DIR LIBRARY REFERENCE_HOST
# Compiles PinScribe.cs into PinScribe.dll (with its dllmap), the example and the
# binding's test against it; the example's file must equal the C host's byte for byte.
# Exits 77 (skipped) without mcs or mono.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 library=$2 reference=$3
for tool in mcs mono; do
  command -v "$tool" >/dev/null || { echo "no $tool (Debian: mono-mcs): skipped"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/lib"
# Only the SONAME's file, as on a system without the development package: found through
# the dllmap alone.
ln -s "$(realpath "$library")" "$work/lib/libpinscribe.so.1"
cd "$work"
mcs -nologo -warnaserror -target:library -out:PinScribe.dll "$here/PinScribe.cs"
cp "$here/PinScribe.dll.config" .
mcs -nologo -warnaserror -r:PinScribe.dll -out:Example.exe "$here/Example.cs"
mcs -nologo -warnaserror -r:PinScribe.dll -out:BindingTest.exe "$here/BindingTest.cs"
export LD_LIBRARY_PATH=$work/lib LC_ALL=C

"$reference" reference.kml
mono Example.exe example.kml | tee example.out
cmp reference.kml example.kml || { diff -u reference.kml example.kml; exit 1; }
grep -q '^could not write: error 3: ' example.out ||
  { echo "the missing folder was not reported"; exit 1; }
grep -q '^carried on' example.out || { echo "the example did not carry on"; exit 1; }
echo "example: the C host's file, byte for byte"

mono BindingTest.exe checks
