#!/usr/bin/env bash
# Times the pinscribe_* writer on whole files of placemarks: in one process against the
# floor (its own bytes in bare 64 KiB write(2)s) and the eight operations; then, each run a
# process of its own, KMZ against gzip -1 and -6 of the same KML, and the peak memory of
# KML and KMZ at 10^4, 10^5 and 10^6 placemarks.
#   bench/writer_bench.sh [POINTS]   (default 1000000; RUNS=5 of each, medians kept)
#   BUILD_DIR (default build/bench) is configured as Release; BENCH_DIR (default /tmp)
#   holds the files while it runs.
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
points=${1:-1000000}
runs=${RUNS:-5}
build=${BUILD_DIR:-$PWD/build/bench}

for tool in /usr/bin/time gzip; do
  command -v "$tool" >/dev/null || { echo "writer_bench.sh needs $tool" >&2; exit 1; }
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPINSCRIBE_BUILD_TESTS=OFF \
  -DPINSCRIBE_BUILD_BENCH=ON -DPINSCRIBE_BUILD_CLI=OFF -DPINSCRIBE_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target writer_bench --parallel 2 >/dev/null
bench=$build/bench/writer_bench

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-writer-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== in one process ($(nproc) cores; $(uname -r))"
"$bench" table "$work" "$points" "$runs"

# timed OUT COMMAND...: runs the command as a process of its own and appends
# "seconds peak_KiB" to the file OUT.
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt" >>"$out"
}
# median FILE COLUMN
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

"$bench" kml "$work/in.kml" "$points" >/dev/null  # the bytes gzip is given
rm -f "$work"/*.times
for ((run = 0; run < runs; run++)); do
  rm -f "$work/out.kmz" "$work/out.gz"
  timed "$work/kmz.times" "$bench" kmz "$work/out.kmz" "$points"
  timed "$work/gzip1.times" sh -c 'exec gzip -1 -c "$1" >"$2"' sh "$work/in.kml" "$work/out1.gz"
  timed "$work/gzip6.times" sh -c 'exec gzip -6 -c "$1" >"$2"' sh "$work/in.kml" "$work/out6.gz"
done
kml_size=$(stat -c %s "$work/in.kml")
kmz_time=$(median "$work/kmz.times" 1)
echo
echo "== KMZ, each run a process: $points placemarks, KML of $((kml_size / 1048576)) MiB; median of $runs"
printf '%-40s %9s %9s %10s %9s\n' "" seconds "ns/pm" "out MiB" "x writer"
for entry in "writer to .kmz (makes the KML too)|kmz|out.kmz" "gzip -1 of the KML|gzip1|out1.gz" \
  "gzip -6 of the KML|gzip6|out6.gz"; do
  IFS='|' read -r label name file <<<"$entry"
  awk -v l="$label" -v s="$(median "$work/$name.times" 1)" -v b="$(stat -c %s "$work/$file")" \
    -v n="$points" -v w="$kmz_time" 'BEGIN {
    printf "%-40s %9.2f %9.1f %10.2f %9.2f\n", l, s, s * 1e9 / n, b / 1048576, s / w }'
done
rm -f "$work"/in.kml "$work"/out*

echo
echo "== peak memory (maximum resident set size), each run a process"
printf '%10s %12s %12s\n' placemarks "KML KiB" "KMZ KiB"
for n in 10000 100000 1000000; do
  rm -f "$work"/mem.*
  timed "$work/mem.kml" "$bench" kml "$work/mem.kml.out" "$n"
  timed "$work/mem.kmz" "$bench" kmz "$work/mem.kmz.out" "$n"
  printf '%10d %12d %12d\n' "$n" "$(awk '{ print $2 }' "$work/mem.kml")" \
    "$(awk '{ print $2 }' "$work/mem.kmz")"
done
