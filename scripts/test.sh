#!/usr/bin/env bash
# Builds and runs every test: a release build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the coordinate fuzzer, and the Windows DLL under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== sanitizers"
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DPINSCRIBE_SANITIZE=ON
echo "== release"
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== fuzzer"
scripts/fuzz.sh
echo "== windows"
scripts/test-windows.sh
