#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the example host against it twice:
# through find_package(PinScribe) and through pkg-config.
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example_host.cpp
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

header=$prefix/include/pinscribe/pinscribe.h
library=$(find "$prefix" -name 'libpinscribe.so.1.0.0')
libdir=$(dirname "$library")
[[ -f $header ]] || { echo "no header at $header"; exit 1; }
[[ $(readlink "$libdir/libpinscribe.so.1") == libpinscribe.so.1.0.0 ]] || { echo "no SONAME link"; exit 1; }
[[ $(readlink "$libdir/libpinscribe.so") == libpinscribe.so.1 ]] || { echo "no development link"; exit 1; }

cmake -S "$here/host" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host" "$work/cmake.kml"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 "$example" $(pkg-config --cflags --libs pinscribe) -o "$work/pc-host"
LD_LIBRARY_PATH=$libdir "$work/pc-host" "$work/pc.kml"

cmp "$work/cmake.kml" "$work/pc.kml"
grep -q '<name>Rome</name>' "$work/pc.kml"
echo "installed: $header, $libdir/libpinscribe.so*, $(find "$prefix" -name PinScribeConfig.cmake), $PKG_CONFIG_PATH/pinscribe.pc"
