#!/usr/bin/env bash
# Times the pinscribe command against its peers on tables of random points, side by side
# at each size, with the peak memory of each run.
#   bench/cli_bench.sh [SIZES...]     (default: 10000 100000 1000000 10000000)
#   REPEAT=N runs each N times and keeps the best (default 3 below a million rows, else 1).
# Peers that are not installed are left out: ogr2ogr (gdal-bin), gpsbabel. LIBKML is
# quadratic, so it runs at 10^4 rows only. Not part of the test suite: it prints figures
# and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000 1000000 10000000)

build=${BENCH_BUILD_DIR:-$root/build/cli-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pinscribe_cli >/dev/null
program=$build/cli/pinscribe

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# measure N LABEL OUTPUT COMMAND...: best wall time of the runs, and that run's peak memory.
rows=()
measure() {
  local n=$1 label=$2 output=$3
  shift 3
  local repeat=${REPEAT:-$((n < 1000000 ? 3 : 1))}
  local best="" best_kib="" run seconds kib
  for ((run = 0; run < repeat; run++)); do
    rm -f "$output"
    /usr/bin/time -v -o time.txt "$@" >/dev/null 2>run.err || {
      echo "$label failed at $n rows:" >&2
      tail -n 5 run.err >&2
      return 0
    }
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { k = split($2, p, ":"); s = 0
                for (i = 1; i <= k; i++) s = s * 60 + p[i]; print s }' time.txt)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds best_kib=$kib
    fi
  done
  rows+=("$n|$label|$best|$best_kib|$(stat -c %s "$output")")
}

for n in "${sizes[@]}"; do
  echo "making $n random points..." >&2
  awk -v n="$n" 'BEGIN { srand(42); print "name,lon,lat,kind,value"
    for (i = 0; i < n; i++) printf "Point %d,%.8f,%.8f,k%d,%d\n", i, rand() * 360 - 180, rand() * 180 - 90, i % 7, i }' \
    >in.csv
  measure "$n" "pinscribe --data none" out.kml "$program" in.csv -o out.kml -q --data none
  placemarks=$(grep -c '<Placemark>' out.kml)
  [[ $placemarks == "$n" ]] || { echo "pinscribe wrote $placemarks placemarks of $n" >&2; exit 1; }
  measure "$n" "pinscribe (ExtendedData)" out.kml "$program" in.csv -o out.kml -q
  measure "$n" "pinscribe folders, colours" out.kml "$program" in.csv -o out.kml -q --folder-column kind \
    --colour-by kind
  measure "$n" "pinscribe -o .kmz" out.kmz "$program" in.csv -o out.kmz -q
  measure "$n" "pinscribe --classic" out.kml "$program" in.csv -o out.kml -q --classic
  if command -v ogr2ogr >/dev/null; then
    measure "$n" "ogr2ogr -f KML" out.kml ogr2ogr -f KML out.kml in.csv -oo X_POSSIBLE_NAMES=lon \
      -oo Y_POSSIBLE_NAMES=lat -oo KEEP_GEOM_COLUMNS=NO
    if ((n <= 10000)); then
      measure "$n" "ogr2ogr -f LIBKML" out.kml ogr2ogr -f LIBKML out.kml in.csv -oo X_POSSIBLE_NAMES=lon \
        -oo Y_POSSIBLE_NAMES=lat -oo KEEP_GEOM_COLUMNS=NO
    fi
  fi
  if command -v gpsbabel >/dev/null; then
    measure "$n" "gpsbabel unicsv -> kml" out.kml gpsbabel -i unicsv -f in.csv -o kml -F out.kml
  fi
done

echo
echo "best of ${REPEAT:-3 (1 from 10^6 rows)} runs each; $(nproc) cores; $(uname -r); the library syncs each file it replaces"
printf '%10s  %-26s %9s %9s %9s %9s %13s\n' rows tool seconds "µs/row" "peak MiB" "out MiB" "vs fastest peer"
for entry in "${rows[@]}"; do
  IFS='|' read -r n label seconds kib size <<<"$entry"
  # The fastest peer at this size, for the last column.
  peer=""
  for other in "${rows[@]}"; do
    IFS='|' read -r n2 label2 seconds2 _ _ <<<"$other"
    [[ $n2 == "$n" && $label2 != pinscribe* ]] || continue
    if [[ -z $peer ]] || awk -v a="$seconds2" -v b="$peer" 'BEGIN { exit !(a < b) }'; then peer=$seconds2; fi
  done
  awk -v n="$n" -v l="$label" -v s="$seconds" -v k="$kib" -v b="$size" -v p="$peer" 'BEGIN {
    ratio = (p != "" && s > 0) ? sprintf("%12.1fx", p / s) : sprintf("%13s", "-")
    printf "%10d  %-26s %9.2f %9.2f %9.1f %9.1f %s\n", n, l, s, s * 1e6 / n, k / 1024, b / 1048576, ratio }'
done
