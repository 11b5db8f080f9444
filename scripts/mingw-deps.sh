#!/usr/bin/env bash
# Makes the command's two dependencies ready for the MinGW-w64 cross build, under PREFIX:
#   libcsv   Debian has no MinGW build of it: its Debian source package is fetched with
#            apt-get source (from a deb-src list of this script's own, so the machine's
#            apt setup is left alone) and built into PREFIX/lib/libcsv.a
#   CLI11    header-only: Debian's headers and CMake package, put under PREFIX so that
#            the cross build finds them without /usr/include, whose C headers are glibc's
#   GeographicLib  (UTM, UPS and MGRS in the library) from its Debian source package as
#            libcsv, built with its own CMake into PREFIX/lib/libGeographicLib.a
#   scripts/mingw-deps.sh PREFIX [TRIPLE]    (TRIPLE: x86_64-w64-mingw32)
set -euo pipefail
prefix=$(realpath -m "$1")
triple=${2:-x86_64-w64-mingw32}
work=$prefix/src
[[ -f $prefix/lib/libcsv.a && -f $prefix/include/CLI/CLI.hpp &&
   -f $prefix/lib/libGeographicLib.a ]] && exit 0
mkdir -p "$work" "$prefix/lib" "$prefix/include"

apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
  "http://deb.debian.org/debian ${suite:-bookworm} main" >"$apt_dir/sources.list"
apt=(apt-get -qq -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
  -o APT::Sandbox::User=root)
"${apt[@]}" update
# The files are checked against the hashes of the signed Sources index as they come.
(cd "$work" && "${apt[@]}" source --download-only libcsv >/dev/null)
dsc=$(ls "$work"/libcsv_*.dsc)
rm -rf "$work/libcsv"
dpkg-source --no-check -x "$dsc" "$work/libcsv" >/dev/null

"$triple-gcc-posix" -O2 -std=c99 -c "$work/libcsv/libcsv.c" -o "$work/libcsv.o"
"$triple-gcc-ar-posix" rcs "$prefix/lib/libcsv.a" "$work/libcsv.o"
cp "$work/libcsv/csv.h" "$prefix/include/"

cp -r /usr/include/CLI "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
(cd "$work" && "${apt[@]}" source --download-only geographiclib >/dev/null)
geo_dsc=$(ls "$work"/geographiclib_*.dsc)
rm -rf "$work/geographiclib" "$work/geographiclib-build"
dpkg-source --no-check -x "$geo_dsc" "$work/geographiclib" >/dev/null
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$work/geographiclib" -B "$work/geographiclib-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-${triple%%-*}.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DGEOGRAPHICLIB_LIB_TYPE=STATIC \
  -DBUILD_DOCUMENTATION=OFF -DBUILD_MANPAGES=OFF -DBUILD_BOTH_LIBS=OFF \
  -DGEOGRAPHICLIB_DOCUMENTATION=OFF -DEXAMPLEDIR= -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
cmake --build "$work/geographiclib-build" --target GeographicLib_STATIC >/dev/null 2>&1 ||
  cmake --build "$work/geographiclib-build" >/dev/null
cp "$(find "$work/geographiclib-build" -name 'libGeographicLib*.a' | head -n 1)" \
  "$prefix/lib/libGeographicLib.a"
mkdir -p "$prefix/include/GeographicLib"
cp "$work/geographiclib/include/GeographicLib/"*.hpp "$prefix/include/GeographicLib/"
cp "$work/geographiclib-build/include/GeographicLib/Config.h" "$prefix/include/GeographicLib/"

echo "libcsv $(basename "$dsc" .dsc | cut -d_ -f2), CLI11 and GeographicLib" \
  "$(basename "$geo_dsc" .dsc | cut -d_ -f2) for $triple in $prefix"
