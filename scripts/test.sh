#!/usr/bin/env bash
# Builds and runs every test: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the suite in a release build, the tests labelled "threads"
# under ThreadSanitizer, the library alone installed and used by a C and a C++ host, the
# fuzzers, the Windows DLL under wine, 64-bit and 32-bit, and the web page in headless
# Chromium. Ends with one line of what ran and passed, or says which step failed and
# exits non-zero.
# TEST_BUILD_ROOT overrides where the build folders go (build).
set -euo pipefail
cd "$(dirname "$0")/.."
step=setup
summary=()
on_exit() {
  local rc=$?
  ((rc == 0)) || echo "FAILED: $step (exit $rc); the steps after it did not run" >&2
}
trap on_exit EXIT
scripts/install-deps.sh test
jobs=$(nproc)
root=${TEST_BUILD_ROOT:-build}
logs=$root/test-logs
mkdir -p "$logs"

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# "passed/total" from ctest's closing lines; skipped and disabled tests are not passed.
counts() {
  local log=$1 line failed total skipped
  line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || { echo "no ctest summary in $log" >&2; return 1; }
  failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  skipped=$(grep -cE '\((Skipped|Disabled)\)$' "$log" || true)
  echo -n "$((total - failed - skipped))/$total"
  ((skipped == 0)) || echo -n " ($skipped not run)"
  echo
}

# run_tests NAME DIR [ctest arguments]: a suite that finds no test fails too. ctest runs
# under the command in run_under, if any.
run_under=()
run_tests() {
  local name=$1 dir=$2
  local log=$logs/${name// /-}.log
  shift 2
  "${run_under[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 --no-tests=error "$@" |
    tee "$log"
  summary+=("$name $(counts "$log")")
}

step=sanitizers
echo "== $step"
configure_and_build "$root/sanitize" -DCMAKE_BUILD_TYPE=Debug -DPINSCRIBE_SANITIZE=ON \
  -DPINSCRIBE_BUILD_TESTS=ON
run_tests "$step" "$root/sanitize"

step=release
echo "== $step"
configure_and_build "$root/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINSCRIBE_SANITIZE=OFF \
  -DPINSCRIBE_BUILD_TESTS=ON
run_tests "$step" "$root/release"

step="thread sanitizer"
echo "== $step"
configure_and_build "$root/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINSCRIBE_SANITIZE=thread \
  -DPINSCRIBE_BUILD_TESTS=ON -DPINSCRIBE_BUILD_BENCH=OFF
# GCC 12's ThreadSanitizer cannot map its shadow memory under the wider address
# randomisation of newer kernels; without randomisation it can.
(($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)) && run_under=(setarch "$(uname -m)" -R)
# The signal test is left to the other suites: ThreadSanitizer runs a signal's handler
# only at points of its own in the thread that took it, and now and then never does.
run_tests "$step" "$root/tsan" -L threads -E '^WriterThreads\.SignalsReachTheHostsThreadsOnly$'
run_under=()

# Nothing but a compiler, CMake and zlib: the find_package calls of the tests, the
# command and the benchmarks are disabled, so that one of them still reached fails here.
step="library alone"
echo "== $step"
configure_and_build "$root/minimal" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_CLI=OFF -DPINSCRIBE_GEOGRAPHICLIB=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
tests/install/check_install.sh "$root/minimal" "$root/minimal/install-check"
summary+=("library alone installed")

step=fuzzers
echo "== $step"
FUZZ_BUILD_DIR=$(realpath -m "$root/fuzz") scripts/fuzz.sh | tee "$logs/fuzzers.log"
summary+=("$(tail -n 1 "$logs/fuzzers.log")")

step=windows
echo "== $step"
BUILD_DIR="$root/windows" scripts/test-windows.sh | tee "$logs/windows.log"
summary+=("windows $(counts "$logs/windows.log")")

step="windows 32-bit"
echo "== $step"
BUILD_DIR="$root/windows32" scripts/test-windows.sh win32 | tee "$logs/windows32.log"
summary+=("windows 32-bit $(counts "$logs/windows32.log")")

# The command compiled to WebAssembly behind its page, in headless Chromium: each
# download byte for byte the release build's command's.
step=web
echo "== $step"
WEB_BUILD_DIR="$root/web" WEB_JOBS="$jobs" scripts/web.sh test "$root/release/cli/pinscribe" |
  tee "$logs/web.log"
summary+=("$(tail -n 1 "$logs/web.log")")

step="release artefacts"
echo "== $step"
# Into a folder of the run's own: dist/ keeps what release.sh put there.
RELEASE_BUILD_ROOT="$root/dist" RELEASE_DIST="$root/dist/artefacts" scripts/test-release.sh |
  tee "$logs/release-artefacts.log"
summary+=("$(tail -n 1 "$logs/release-artefacts.log")")

step=summary
line=$(printf '%s, ' "${summary[@]}")
echo "all passed: ${line%, }"
