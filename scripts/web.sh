#!/usr/bin/env bash
# The web page (web/): the pinscribe command compiled to WebAssembly behind one static page.
#   scripts/web.sh build     builds the page into WEB_BUILD_DIR/site (build/web/site)
#   scripts/web.sh serve     serves that folder on 127.0.0.1 only (PORT, 8127 unless set)
#   scripts/web.sh test [NATIVE]   builds it, then runs the page's tests in headless
#                            Chromium against the native command (build/dev/cli/pinscribe);
#                            WEB_SCREENSHOT=docs/web-page.png also takes the README's picture
#   scripts/web.sh bench [NATIVE]  10^6 rows (ROWS) to KML and KMZ in the page and natively
#                            (ONLY=pyramid: the lines that match)
# The command and the library are the tree's own sources, configured with emcmake and
# cmake/emscripten.cmake. What they link besides: libdeflate and zlib (KMZ's deflate and
# CRC, the very ones the native command uses, so that a KMZ's bytes are the same), libcsv
# and GeographicLib (UTM, UPS and MGRS), built with emcc from their Debian source packages, fetched by
# apt-get source from a deb-src list of this script's own; CLI11 is header-only. PROJ
# is not built in (its database would be the page's largest file by far): --crs says so.
# OpenLayers, the country outlines and esbuild come from npm, into web/node_modules.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-build}
build=$(realpath -m "${WEB_BUILD_DIR:-build/web}")
site=$build/site
deps=$build/deps
jobs=${WEB_JOBS:-$(nproc)}
# Debian's emscripten runs its tools with Debian's node modules (acorn).
export NODE_PATH=/usr/share/nodejs

need() {
  local missing=() tool
  for tool in "$@"; do command -v "${tool%%=*}" >/dev/null || missing+=("${tool#*=}"); done
  ((${#missing[@]} == 0)) || { echo "missing tools; apt-get install ${missing[*]}" >&2; exit 1; }
}

# debian_source PACKAGE: its Debian source package unpacked in $deps/src/PACKAGE.
debian_source() {
  local package=$1 work=$deps/src apt_dir=$deps/src/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
  local suite
  suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian ${suite:-bookworm} main" >"$apt_dir/sources.list"
  local apt=(apt-get -qq -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
    -o APT::Sandbox::User=root)
  [[ -f $apt_dir/updated ]] || { "${apt[@]}" update && touch "$apt_dir/updated"; }
  # The files are checked against the hashes of the signed Sources index as they come.
  (cd "$work" && "${apt[@]}" source --download-only "$package" >/dev/null)
  rm -rf "${work:?}/$package"
  dpkg-source --no-check -x "$(ls "$work/${package}"_*.dsc | tail -n 1)" "$work/$package" >/dev/null
}

# zlib, libdeflate and libcsv as WebAssembly archives under $deps/lib, their headers in
# $deps/include.
dependencies() {
  [[ -f $deps/lib/libz.a && -f $deps/lib/libdeflate.a && -f $deps/lib/libcsv.a &&
     -f $deps/lib/libGeographicLib.a && -f $deps/include/CLI/CLI.hpp ]] && return 0
  need apt-get=apt dpkg-source=dpkg-dev emcc=emscripten emar=emscripten
  mkdir -p "$deps/src" "$deps/lib" "$deps/include"
  debian_source zlib
  (cd "$deps/src/zlib" && CHOST= CC=emcc AR=emar RANLIB=emranlib CFLAGS="-O2" \
    ./configure --static --prefix="$deps" >/dev/null && emmake make -j "$jobs" libz.a >/dev/null)
  cp "$deps/src/zlib/libz.a" "$deps/lib/"
  cp "$deps/src/zlib/zlib.h" "$deps/src/zlib/zconf.h" "$deps/include/"
  # libdeflate's C files, each built for no CPU's own instructions (theirs compile to nothing).
  debian_source libdeflate
  local objects=() c
  for c in "$deps/src/libdeflate"/lib/*.c "$deps/src/libdeflate"/lib/*/*.c; do
    emcc -O2 -c "$c" -I"$deps/src/libdeflate" -o "$c.o"
    objects+=("$c.o")
  done
  emar rcs "$deps/lib/libdeflate.a" "${objects[@]}"
  cp "$deps/src/libdeflate/libdeflate.h" "$deps/include/"
  debian_source libcsv
  emcc -O2 -std=c99 -c "$deps/src/libcsv/libcsv.c" -o "$deps/src/libcsv.o"
  emar rcs "$deps/lib/libcsv.a" "$deps/src/libcsv.o"
  cp "$deps/src/libcsv/csv.h" "$deps/include/"
  # GeographicLib (UTM, UPS and MGRS in the library), with its own CMake.
  debian_source geographiclib
  emcmake cmake -S "$deps/src/geographiclib" -B "$deps/src/geographiclib-build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_INSTALL_PREFIX="$deps" \
    -DBUILD_SHARED_LIBS=OFF -DGEOGRAPHICLIB_LIB_TYPE=STATIC -DBUILD_DOCUMENTATION=OFF \
    -DBUILD_MANPAGES=OFF -DBUILD_BOTH_LIBS=OFF -DGEOGRAPHICLIB_DOCUMENTATION=OFF -DEXAMPLEDIR= \
    >"$deps/geographiclib.configure.log" 2>&1 || { cat "$deps/geographiclib.configure.log" >&2; exit 1; }
  cmake --build "$deps/src/geographiclib-build" -j "$jobs" --target GeographicLib_STATIC >/dev/null 2>&1 ||
    cmake --build "$deps/src/geographiclib-build" -j "$jobs" >/dev/null
  cp "$(find "$deps/src/geographiclib-build" -name 'libGeographicLib*.a' | head -n 1)" "$deps/lib/libGeographicLib.a"
  mkdir -p "$deps/include/GeographicLib"
  cp "$deps/src/geographiclib/include/GeographicLib/"*.hpp "$deps/include/GeographicLib/"
  cp "$deps/src/geographiclib-build/include/GeographicLib/Config.h" "$deps/include/GeographicLib/"
  # CLI11, header-only, where its CMake package names no /usr/include, whose C headers
  # are glibc's and not emscripten's.
  cp -r /usr/include/CLI "$deps/include/"
  mkdir -p "$deps/share/cmake"
  cp -r /usr/share/cmake/CLI11 "$deps/share/cmake/"
}

# The command as pinscribe.js and pinscribe.wasm, from the tree's own CMake lists.
engine() {
  need cmake=cmake ninja=ninja-build emcmake=emscripten
  # The toolchain file's flags are read into a build folder's cache once: a folder older
  # than the file is configured afresh.
  [[ $build/engine/CMakeCache.txt -nt cmake/emscripten.cmake ]] || rm -rf "$build/engine"
  emcmake cmake -S "$root" -B "$build/engine" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/emscripten.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-O2 \
    -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_EXAMPLES=OFF -DPINSCRIBE_BUILD_BENCH=OFF \
    -DPINSCRIBE_BUILD_FUZZERS=OFF -DPINSCRIBE_GEOGRAPHICLIB=ON \
    -DGEOGRAPHICLIB_LIBRARY="$deps/lib/libGeographicLib.a" -DGEOGRAPHICLIB_INCLUDE_DIR="$deps/include" \
    -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include" -DPINSCRIBE_LIBDEFLATE=ON \
    -DLIBDEFLATE_LIBRARY="$deps/lib/libdeflate.a" -DLIBDEFLATE_INCLUDE_DIR="$deps/include" \
    -DLIBCSV_LIBRARY="$deps/lib/libcsv.a" -DLIBCSV_INCLUDE_DIR="$deps/include" \
    -DCLI11_DIR="$deps/share/cmake/CLI11" >"$build/engine.configure.log" 2>&1 ||
    { cat "$build/engine.configure.log" >&2; exit 1; }
  cmake --build "$build/engine" -j "$jobs" --target pinscribe_cli
}

# The page: web/'s files, the engine, and the bundle of OpenLayers and the outlines.
page() {
  need node=nodejs npm=npm
  # npm ci again whenever the lock file changed since the last.
  (cd web && { [[ node_modules/.package-lock.json -nt package-lock.json ]] ||
    npm ci --no-audit --no-fund --loglevel=error >/dev/null; })
  rm -rf "$site"
  mkdir -p "$site"
  cp web/index.html web/style.css web/worker.js web/pinscribe.js "$site/"
  cp "$build/engine/cli/pinscribe.js" "$site/engine.js"
  cp "$build/engine/cli/pinscribe.wasm" "$site/engine.wasm"
  web/node_modules/.bin/esbuild web/page.js --bundle --minify --format=esm --loader:.json=json \
    --outfile="$site/page.bundle.js" --log-level=warning
  cp LICENSE "$site/LICENSE.txt"
  cp web/NOTICE.txt "$site/"
  cp examples/cities.csv "$site/"
}

case $what in
  build)
    mkdir -p "$build"
    dependencies
    engine
    page
    echo "the page: $site (scripts/web.sh serve)"
    ;;
  serve)
    [[ -f $site/index.html ]] || { echo "no page in $site; run scripts/web.sh build first" >&2; exit 1; }
    exec python3 web/serve.py "$site" "${PORT:-8127}"
    ;;
  test)
    native=$(realpath -m "${2:-build/dev/cli/pinscribe}")
    [[ -x $native ]] || { echo "no native command at $native (scripts/web.sh test NATIVE)" >&2; exit 1; }
    "$0" build
    node web/test/run.mjs "$site" "$native" ${WEB_SCREENSHOT:+--screenshot "$WEB_SCREENSHOT"}
    ;;
  bench)
    native=$(realpath -m "${2:-build/dev/cli/pinscribe}")
    [[ -f $site/index.html ]] || "$0" build
    node bench/web_convert.mjs "$site" "$native" "${ROWS:-1000000}" "${ONLY:-}"
    ;;
  *) echo "usage: $0 [build|serve|test|bench]" >&2; exit 2 ;;
esac
