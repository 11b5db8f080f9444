#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang and runs each for FUZZ_SECONDS (default 30).
#   scripts/fuzz.sh                      every fuzzer of the list below
#   scripts/fuzz.sh document_fuzzer      only those named
# A fuzzer whose target fuzz/CMakeLists.txt does not define (yet) is skipped with a note.
# Fails on any crash, sanitizer report or mismatch; the failing input is left beside the
# fuzzer as crash-<hash>. FUZZ_BUILD_DIR overrides where the Clang build goes. The last
# line says what ran.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds=${FUZZ_SECONDS:-30}

# Each fuzzer with its own libFuzzer options.
declare -A options=(
  [coordinate_fuzzer]="-max_len=8"   # one double
  [document_fuzzer]=""
  [table_fuzzer]="-max_len=1024"   # a small table
  [coords_fuzzer]="-max_len=64"    # one coordinate text
)
if (($#)); then
  fuzzers=("$@")
else
  fuzzers=(coordinate_fuzzer document_fuzzer table_fuzzer coords_fuzzer)
fi

# The library and its fuzzers only: no tests. The command is configured, for the list of
# its rooms that the table fuzzer compiles into itself, but only the fuzzers are built.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_CLI=ON -DPINSCRIBE_BUILD_EXAMPLES=OFF \
  -DPINSCRIBE_BUILD_BENCH=OFF -DPINSCRIBE_BUILD_FUZZERS=ON >/dev/null
targets=$(cmake --build "$build" --target help)

out="$build/fuzz"
ran=()
skipped=()
for name in "${fuzzers[@]}"; do
  if ! grep -Eq "^(\.\.\. )?$name(:|$)" <<<"$targets"; then
    echo "== $name: no such target in fuzz/CMakeLists.txt yet, skipped"
    skipped+=("$name")
    continue
  fi
  echo "== $name, ${seconds}s"
  cmake --build "$build" --target "$name" --parallel
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  # Seeds kept in the repository, if any, are read but never written.
  seeds=()
  [[ -d $root/fuzz/corpus/$name ]] && seeds=("$root/fuzz/corpus/$name")
  # The fuzzer's running commentary goes to a log; on failure its end is shown.
  log="$out/$name.log"
  # shellcheck disable=SC2086
  if ! "$out/$name" -max_total_time="$seconds" ${options[$name]:-} \
    -artifact_prefix="$out/" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzer $name FAILED: see $log" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
  ran+=("$name")
done

((${#ran[@]})) || { echo "no fuzzer ran" >&2; exit 1; }
summary="fuzzers ${#ran[@]}x${seconds}s (${ran[*]}"
((${#skipped[@]})) && summary+="; not built yet: ${skipped[*]}"
echo "$summary)"
