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
"$out/coordinate_fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=8 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
