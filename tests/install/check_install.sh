#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds two hosts against it, each through
# find_package(PinScribe) and through pkg-config: the C++ example of the eight operations
# and a C11 host of the pinscribe_* API.
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example_host.cpp
c_host=$here/c_host.c
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

headers=$prefix/include/pinscribe
found=$(cd "$headers" && echo *)
[[ $found == "coords.h errors.inc pinscribe.h writer.h" ]] ||
  { echo "headers in $headers: $found; want coords.h errors.inc pinscribe.h writer.h"; exit 1; }
library=$(find "$prefix" -name 'libpinscribe.so.1.0.0')
libdir=$(dirname "$library")
[[ $(readlink "$libdir/libpinscribe.so.1") == libpinscribe.so.1.0.0 ]] || { echo "no SONAME link"; exit 1; }
[[ $(readlink "$libdir/libpinscribe.so") == libpinscribe.so.1 ]] || { echo "no development link"; exit 1; }

cmake -S "$here/host" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE_SOURCE="$example" -DC_HOST_SOURCE="$c_host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host" "$work/cmake.kml"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# The two ways the README gives a host to find the library at run time: LD_LIBRARY_PATH
# here, the rpath from pkg-config's libdir for the C host below.
# shellcheck disable=SC2046
c++ -std=c++17 "$example" $(pkg-config --cflags --libs pinscribe) -o "$work/pc-host"
LD_LIBRARY_PATH=$libdir "$work/pc-host" "$work/pc.kml"
cmp "$work/cmake.kml" "$work/pc.kml"
grep -q '<name>Rome</name>' "$work/pc.kml"

# Strict C11, warnings as errors: writer.h and errors.inc must be clean C for any host.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -pedantic-errors -Werror "$c_host" $(pkg-config --cflags --libs pinscribe) \
  -Wl,-rpath,"$(pkg-config --variable=libdir pinscribe)" -o "$work/pc-c-host"
for host in "$work/pc-c-host" "$work/cmake-host/c_host"; do
  out=$work/$(basename "$host").kml
  "$host" "$out" || { echo "$host failed (exit $?)"; exit 1; }
  [[ -s $out ]] || { echo "$host left no $out"; exit 1; }
  grep -q '<name>Rome</name>' "$out" || { echo "$out has no placemark"; exit 1; }
done
cmp "$work/pc-c-host.kml" "$work/c_host.kml"

echo "installed: $headers/{errors.inc,pinscribe.h,writer.h}, $libdir/libpinscribe.so*," \
  "$(find "$prefix" -name PinScribeConfig.cmake), $PKG_CONFIG_PATH/pinscribe.pc"
