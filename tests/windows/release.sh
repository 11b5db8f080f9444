#!/usr/bin/env bash
# Tests the Windows zip as a user gets it, unpacked into a folder with non-ASCII letters
# in its path, under wine:
#   tests/windows/release.sh ZIP [NATIVE_PINSCRIBE]
# the files it must hold; pinscribe.exe on the sample (from and to non-ASCII paths, to a
# file and to a pipe, the very bytes the native command writes when NATIVE_PINSCRIBE is
# given), its exit status for a bad row and a missing folder, UTF-8 in its messages, no
# DLL needed beside it; pinscribe.dll's exports and imports; a MinGW C host linked with
# libpinscribe.dll.a; pinscribe.lib naming every export of pinscribe.def, and a host
# linked with it by lld-link. Ends with "N passed, N failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zip=$(realpath "$1")
native=${2:+$(realpath "$2")}
wine=/usr/lib/wine/wine64
triple=x86_64-w64-mingw32
[[ -x $wine ]] || { echo "no $wine: apt-get install wine64" >&2; exit 1; }
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all
wineserver=$(dirname "$wine")/wineserver
cleanup() { timeout 30 "$wineserver" -k 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok: $what"
  else
    failed=$((failed + 1)); echo "FAILED: $what"
  fi
}
run() { "$here/wine.sh" "$wine" "$@"; }

folder="$work/Ünterlagen ü"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder" || { echo "cannot unpack $zip" >&2; exit 1; }
bundle=$(echo "$folder"/pinscribe-*-win64)
version=${bundle##*/pinscribe-}
version=${version%-win64}

expected="README.txt
bindings/README.md
bindings/csharp/Example.cs
bindings/csharp/PinScribe.cs
bindings/pascal/example.pas
bindings/pascal/operations.pas
bindings/pascal/pinscribe.pas
examples/cities.csv
include/pinscribe/coords.h
include/pinscribe/errors.inc
include/pinscribe/pinscribe.h
include/pinscribe/writer.h
libpinscribe.dll.a
pinscribe.def
pinscribe.dll
pinscribe.exe
pinscribe.lib"
listed=$(cd "$bundle" && find . -type f ! -path './python/*' | sed 's|^\./||' | LC_ALL=C sort)
check "the zip holds what the README lists" [ "$listed" == "$expected" ]
check "the zip holds the Python package" [ -f "$bundle/python/pinscribe/__init__.py" ]

# The prefix is booted through wine.sh, so that its server cannot override permissions.
timeout 300 "$here/wine.sh" "$wine" wineboot -i >"$work/boot.log" 2>&1 ||
  { cat "$work/boot.log"; echo "wineboot failed" >&2; exit 1; }

check "pinscribe.dll exports and imports" "$here/check_dll.sh" "$triple-objdump" "$bundle/pinscribe.dll"
imports() { "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
foreign=$(imports "$bundle/pinscribe.exe" | grep -viE '^(kernel32|msvcrt|ucrtbase|user32|advapi32|shell32|api-ms-win-[a-z0-9-]+)\.dll$')
check "pinscribe.exe needs only Windows' own DLLs (${foreign:-none else})" [ -z "$foreign" ]

# The command, from the unpacked folder, on paths given as a user types them.
cd "$bundle" || exit 1
mkdir -p "Städte ü"
cp "$root/examples/cities.csv" "Städte ü/cities ü.csv"
run ./pinscribe.exe --quiet 'Städte ü\cities ü.csv' -o 'Städte ü\Karte ü.kml'
check "the sample converted between non-ASCII paths (exit $?)" [ -s "Städte ü/Karte ü.kml" ]
rows=$(($(grep -c . "$root/examples/cities.csv") - 1))
check "a placemark for each of the $rows rows" [ "$(grep -c '<Placemark' 'Städte ü/Karte ü.kml')" == "$rows" ]
check "non-ASCII names kept" grep -q '<name>Zürich</name>' 'Städte ü/Karte ü.kml'
check "nothing but the file left beside it" [ "$(ls 'Städte ü' | wc -l)" == 2 ]
run ./pinscribe.exe --quiet 'Städte ü\cities ü.csv' | cat >"$work/piped.kml"
check "to a pipe, the same bytes as to a file" cmp -s "$work/piped.kml" "Städte ü/Karte ü.kml"
if [[ -n $native ]]; then
  "$native" --quiet "Städte ü/cities ü.csv" -o "$work/native.kml"
  check "the same bytes as the native command" cmp -s "$work/native.kml" "Städte ü/Karte ü.kml"
fi

# -o naming the input is refused, by the file's identity; another existing file is not.
run ./pinscribe.exe --quiet 'Städte ü\cities ü.csv' -o 'Städte ü/../Städte ü\cities ü.csv' 2>/dev/null
status=$?
check "-o naming the input: exit 2 (got $status)" [ "$status" == 2 ]
run ./pinscribe.exe --quiet 'Städte ü\cities ü.csv' -o 'Städte ü\Karte ü.kml'
check "an earlier file replaced (exit $?)" cmp -s "$work/piped.kml" "Städte ü/Karte ü.kml"

# A folder per continent: each folder's rows set aside in a temporary file of their own;
# from a file, from standard input redirected from it, and from a pipe, spooled first.
folders=(--quiet --folder-column continent --colour-by continent)
run ./pinscribe.exe "${folders[@]}" 'Städte ü\cities ü.csv' -o "Städte ü/folders.kml"
check "a folder per continent (exit $?)" [ "$(grep -c '<Folder>' 'Städte ü/folders.kml')" == 6 ]
run ./pinscribe.exe "${folders[@]}" --name 'cities ü.csv' <"Städte ü/cities ü.csv" >"$work/folders-stdin.kml"
check "the same folders from standard input" cmp -s "$work/folders-stdin.kml" "Städte ü/folders.kml"
cat "Städte ü/cities ü.csv" | run ./pinscribe.exe "${folders[@]}" --name 'cities ü.csv' | cat >"$work/folders-piped.kml"
check "the same folders from a pipe to a pipe" cmp -s "$work/folders-piped.kml" "Städte ü/folders.kml"
if [[ -n $native ]]; then
  "$native" "${folders[@]}" "Städte ü/cities ü.csv" -o "$work/native-folders.kml"
  check "the same folders as the native command" cmp -s "$work/native-folders.kml" "Städte ü/folders.kml"
fi
rm -f "Städte ü/folders.kml"

# --encoding through Windows' code pages, and UTF-16 found by its byte-order mark.
printf 'name,lat,lon\nK\xf6ln,50.94,6.96\n' >"Städte ü/cp1252.csv"
run ./pinscribe.exe --quiet --encoding cp1252 'Städte ü\cp1252.csv' -o "Städte ü/cp1252.kml"
check "--encoding cp1252 (exit $?)" grep -q '<name>Köln</name>' "Städte ü/cp1252.kml"
iconv -f UTF-8 -t UTF-16 "$root/examples/cities.csv" >"Städte ü/utf16.csv"
run ./pinscribe.exe --quiet --name 'cities ü.csv' 'Städte ü\utf16.csv' -o "Städte ü/utf16.kml"
check "UTF-16 with a byte-order mark, as UTF-8 (exit $?)" cmp -s "Städte ü/utf16.kml" "Städte ü/Karte ü.kml"
run ./pinscribe.exe --quiet --encoding no-such-encoding 'Städte ü\cp1252.csv' -o "$work/x.kml" 2>/dev/null
status=$?
check "an unknown encoding: exit 2 (got $status)" [ "$status" == 2 ]

printf 'name,lat,lon\nGood,1,2\nBad ü,north,2\n' >"Städte ü/bad.csv"
run ./pinscribe.exe --quiet 'Städte ü\bad.csv' -o "$work/bad.kml" 2>"$work/bad.err"
status=$?
check "a bad row: exit 3 (got $status)" [ "$status" == 3 ]
run ./pinscribe.exe --quiet 'Städte ü\cities ü.csv' -o 'Fehlt ü\x.kml' 2>"$work/missing.err"
status=$?
check "a missing folder: exit 1 (got $status)" [ "$status" == 1 ]
check "the message names the folder in UTF-8: $(head -c 200 "$work/missing.err")" \
  grep -q 'Fehlt ü' "$work/missing.err"
run ./pinscribe.exe --version >"$work/version.out" 2>&1
check "pinscribe.exe --version says $version" grep -q "$version" "$work/version.out"

# A MinGW host linked with the import library, run beside the DLL. Its arguments come in
# the ANSI code page (it has no manifest of pinscribe.exe's): an ASCII name.
"$triple-gcc-posix" -std=c11 -Wall -Werror -I include "$root/tests/install/c_host.c" \
  -L . -lpinscribe -static-libgcc -o mingw_host.exe
run ./mingw_host.exe mingw_host.kml
check "a MinGW C host linked with libpinscribe.dll.a (exit $?)" grep -q '<name>Rome</name>' mingw_host.kml

# pinscribe.lib: an import library of pinscribe.dll naming each export of the .def file.
def_names=$(sed -n 's/^  \([A-Za-z_]*\) @[0-9]*$/\1/p' pinscribe.def | LC_ALL=C sort)
lib_names=$(llvm-readobj pinscribe.lib | sed -n 's/^Symbol: __imp_//p' | LC_ALL=C sort)
check "pinscribe.lib imports every export from pinscribe.dll" \
  [ "$lib_names" == "$def_names" -a "$(llvm-readobj pinscribe.lib | grep -c '^File: pinscribe.dll')" == "$(wc -l <<<"$def_names")" ]
clang --target=x86_64-pc-windows-msvc -ffreestanding -O2 -Wall -Werror -I include \
  -DPINSCRIBE_EXPECTED_VERSION="\"$version\"" -c "$here/msvc_host.c" -o "$work/msvc_host.obj" &&
  lld-link /nologo /entry:entry /subsystem:console /nodefaultlib /out:msvc_host.exe \
    "$work/msvc_host.obj" pinscribe.lib
run ./msvc_host.exe
check "a host linked with pinscribe.lib by lld-link (exit $?)" grep -q '<name>Rome</name>' 'msvc host ü.kml'

echo "$passed passed, $failed failed"
((failed == 0 && passed > 0))
