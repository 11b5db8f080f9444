#!/usr/bin/env bash
# Builds the coordinate fuzzer with Clang and runs it for FUZZ_SECONDS (default 30).
# Fails on any crash, sanitizer report or mismatch; the failing input is left beside the
# fuzzer as crash-<hash>. FUZZ_BUILD_DIR overrides where the Clang build goes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target coordinate_fuzzer --parallel

out="$build/fuzz"
mkdir -p "$out/corpus"
# The fuzzer's running commentary goes to a log; on failure its end is shown.
log="$out/fuzz.log"
if ! "$out/coordinate_fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=8 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
