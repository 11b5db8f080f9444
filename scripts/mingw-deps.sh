#!/usr/bin/env bash
# Makes the command's two dependencies ready for the MinGW-w64 cross build, under PREFIX:
#   libcsv   Debian has no MinGW build of it: its Debian source package is fetched with
#            apt-get source (from a deb-src list of this script's own, so the machine's
#            apt setup is left alone) and built into PREFIX/lib/libcsv.a
#   CLI11    header-only: Debian's headers and CMake package, put under PREFIX so that
#            the cross build finds them without /usr/include, whose C headers are glibc's
#   scripts/mingw-deps.sh PREFIX [TRIPLE]    (TRIPLE: x86_64-w64-mingw32)
set -euo pipefail
prefix=$(realpath -m "$1")
triple=${2:-x86_64-w64-mingw32}
work=$prefix/src
[[ -f $prefix/lib/libcsv.a && -f $prefix/include/CLI/CLI.hpp ]] && exit 0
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
echo "libcsv $(basename "$dsc" .dsc | cut -d_ -f2) and CLI11 for $triple in $prefix"
