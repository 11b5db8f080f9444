#!/usr/bin/env bash
# Times the pinscribe command on the same points from a CSV table, a GeoJSON file and a
# GeoPackage (the latter two made from the table by ogr2ogr, read through GDAL), with
# the CPU time and peak memory of each run, and what GDAL's own ogr2ogr takes to read
# each file to CSV, for scale.
#   bench/geodata_bench.sh [POINTS]   (default: 1000000)
#   RUNS=N rounds, medians (default 3).  PROGRAM=path times that build of the command.
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
n=${1:-1000000}
runs=${RUNS:-3}

build=${BENCH_BUILD_DIR:-$root/build/cli-bench}
if [[ -z ${PROGRAM:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target pinscribe_cli >/dev/null
fi
program=${PROGRAM:-$build/cli/pinscribe}

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-geodata-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$n" 'BEGIN { srand(11); print "name,lon,lat,kind"
  for (i = 0; i < n; i++) printf "P%d,%.6f,%.6f,k%d\n", i, rand() * 360 - 180, rand() * 170 - 85, i % 7 }' >points.csv
ogr2ogr -f GeoJSON points.geojson points.csv -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat \
  -oo KEEP_GEOM_COLUMNS=NO -a_srs EPSG:4326
ogr2ogr -f GPKG points.gpkg points.csv -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat \
  -oo KEEP_GEOM_COLUMNS=NO -a_srs EPSG:4326 -nln points

# One run: "wall cpu peak_kib".
measure() {
  /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' time.txt
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-34s %10s %10s %12s %10s\n' "$n points" "wall s" "cpu s" "peak MiB" "MB in"
for label in "pinscribe points.csv" "pinscribe points.geojson" "pinscribe points.gpkg" \
             "ogr2ogr points.geojson to CSV" "ogr2ogr points.gpkg to CSV"; do
  file=${label#* }; file=${file%% *}
  walls=() cpus=() peaks=()
  for ((r = 0; r < runs; r++)); do
    if [[ $label == pinscribe* ]]; then
      read -r wall cpu peak < <(measure "$program" "$file" -q -o out.kml)
    else
      read -r wall cpu peak < <(measure ogr2ogr -f CSV /vsistdout/ "$file" -lco GEOMETRY=AS_XY)
    fi
    walls+=("$wall") cpus+=("$cpu") peaks+=("$peak")
  done
  printf '%-34s %10s %10s %12s %10s\n' "$label" "$(printf '%s\n' "${walls[@]}" | median)" \
    "$(printf '%s\n' "${cpus[@]}" | median)" \
    "$(($(printf '%s\n' "${peaks[@]}" | median) / 1024))" "$(($(stat -c %s "$file") / 1000000))"
done
