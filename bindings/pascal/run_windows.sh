#!/usr/bin/env bash
# The Pascal unit for 64-bit Windows, under wine, against the cross-built DLL:
#   run_windows.sh WORK_DIR DLL REFERENCE_HOST_EXE WINE WINE_SH
# The example (the C API by name) and operations.pas (the eight operations by ordinal)
# must each write the file the C host writes, byte for byte. Debian packs no Free Pascal
# units for Windows: the RTL is compiled here from its sources, system first, the rest as
# the programs need them. Exits 77 (skipped) without fpc or those sources.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 dll=$2 reference=$3 wine=$4 wine_sh=$5
command -v fpc >/dev/null || { echo "no fpc (Debian: fp-compiler): skipped"; exit 77; }
rtl=/usr/share/fpcsrc/$(fpc -iV)/rtl
[[ -f $rtl/win64/system.pp ]] || { echo "no $rtl (Debian: fpc-source): skipped"; exit 77; }

# Runs a compiler quietly, showing what it said only when it fails: the RTL's sources
# draw warnings of their own.
quiet() {
  local said
  said=$("$@" 2>&1) || { echo "$said" >&2; return 1; }
}

rm -rf "$work"
mkdir -p "$work/units"
includes=()
for dir in inc x86_64 win win64 win/wininc objpas objpas/sysutils objpas/classes; do
  includes+=(-Fi"$rtl/$dir")
done
units=()
for dir in inc win win64 objpas objpas/sysutils x86_64; do
  units+=(-Fu"$rtl/$dir")
done
# -n: none of /etc/fpc.cfg, whose unit paths are Linux's.
quiet fpc -n -Twin64 -Us -Sg -FE"$work/units" "${includes[@]}" "$rtl/win64/system.pp"
for program in example operations; do
  quiet fpc -n -Twin64 -FE"$work" -FU"$work/units" -Fu"$work/units" "${includes[@]}" \
    "${units[@]}" -Fu"$here" "$here/$program.pas"
done
cp "$dll" "$reference" "$work/"
cd "$work"
ref=$(basename "$reference")

"$wine_sh" "$wine" "$ref" reference.kml
"$wine_sh" "$wine" example.exe example.kml | tee example.out
cmp reference.kml example.kml || { diff -u reference.kml example.kml; exit 1; }
grep -q '^could not write: error 3: ' example.out ||
  { echo "the missing folder was not reported"; exit 1; }
echo "example: the C host's file, byte for byte"

"$wine_sh" "$wine" "$ref" --operations reference-operations.kml
"$wine_sh" "$wine" operations.exe operations.kml
cmp reference-operations.kml operations.kml ||
  { diff -u reference-operations.kml operations.kml; exit 1; }
echo "operations by ordinal: the C host's file, byte for byte"
