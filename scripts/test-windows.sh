#!/usr/bin/env bash
# Cross-builds pinscribe.dll with MinGW-w64 and tests it under wine: the Windows host of
# tests/windows and the DLL's export and import tables. Needs scripts/install-deps.sh.
#   scripts/test-windows.sh                  builds in build/windows
#   BUILD_DIR=/elsewhere scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build/windows}
# Debian's wine64 puts its loader here, not on PATH.
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || { echo "no $wine: run scripts/install-deps.sh" >&2; exit 1; }

# The toolchain file counts only on the first run: later ones would warn it went unused.
# The command's Windows build needs a MinGW libcsv: scripts/release.sh makes and tests it.
# GeographicLib, for the grids, comes cross-built from scripts/mingw-deps.sh.
deps=$build_dir/mingw-deps
scripts/mingw-deps.sh "$deps" >/dev/null
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPINSCRIBE_BUILD_CLI=OFF -DPINSCRIBE_WINE="$wine" --no-warn-unused-cli \
  -DGEOGRAPHICLIB_LIBRARY="$(realpath "$deps/lib/libGeographicLib.a")" \
  -DGEOGRAPHICLIB_INCLUDE_DIR="$(realpath "$deps/include")" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# The tests run in this prefix too (tests/windows/CMakeLists.txt), never in ~/.wine.
mkdir -p "$build_dir/wine"
export WINEPREFIX
WINEPREFIX=$(realpath "$build_dir/wine")
export WINEDEBUG=-all
wineserver=$(dirname "$wine")/wineserver
# A wine server of this prefix left by a plain wine run would let root write read-only
# files (tests/windows/wine.sh): wait for it to go, and start a fresh one through wine.sh.
timeout 30 "$wineserver" -w || true
trap 'timeout 30 "$wineserver" -w || true' EXIT
# The first start fills the prefix (some seconds); later ones find it ready. It reports
# what a 64-bit-only wine lacks (the 32-bit rundll32), harmless here: its words go to a
# log, shown only when it fails.
boot_log=$build_dir/wine-boot.log
if ! timeout 300 tests/windows/wine.sh "$wine" wineboot -i >"$boot_log" 2>&1; then
  cat "$boot_log" >&2
  echo "wineboot failed: $boot_log" >&2
  exit 1
fi

# Verbose, so that the log shows what ran under wine and not just that something passed.
ctest --test-dir "$build_dir" -V --timeout 300
