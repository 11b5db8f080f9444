#!/usr/bin/env bash
# Times the pinscribe command against ogr2ogr and GPSBabel on one table of random points,
# with the peak memory of each, and the floor that the library's own writes set.
#   bench/cli_bench.sh [POINTS]        (default 1000000; REPEAT=3 runs each, best kept)
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
points=${1:-1000000}
repeat=${REPEAT:-3}

need=()
command -v gpsbabel >/dev/null || need+=(gpsbabel)
command -v ogr2ogr >/dev/null || need+=(gdal-bin)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=$root/build-cli
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pinscribe_cli >/dev/null
program=$build/cli/pinscribe

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The floor: a host that makes the same placemarks with nothing to read or check.
cat >"$work/floor.cpp" <<'EOF'
#include <pinscribe/pinscribe.h>
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv) {
  long n = std::atol(argv[2]);
  MakeKMLFileBegin(argv[1]);
  MakeKMLHeader("in.csv", "points");
  MakeKMLStyle(0, 0xFFFFFF);
  MakeKMLDataBegin("Points");
  char name[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "Point %ld", i);
    MakeKMLPoint(name, "smL0", -180 + 360.0 * i / n, -90 + 180.0 * i / n);
  }
  MakeKMLDataEnd();
  MakeKMLFileEnd();
}
EOF
c++ -O2 -std=c++20 -I"$root/include" "$work/floor.cpp" -L"$build" -lpinscribe \
  -Wl,-rpath,"$build" -o "$work/floor"

echo "making $points random points..."
awk -v n="$points" 'BEGIN { srand(42); print "name,lon,lat"
  for (i = 0; i < n; i++) printf "Point %d,%.8f,%.8f\n", i, rand() * 360 - 180, rand() * 180 - 90 }' \
  >"$work/in.csv"
cd "$work"

# measure LABEL COMMAND...: best wall time of $repeat runs, and the peak memory of that run.
results=()
measure() {
  local label=$1
  shift
  local best="" best_kib="" run seconds kib
  for ((run = 0; run < repeat; run++)); do
    rm -f out.kml
    /usr/bin/time -v -o time.txt "$@" >/dev/null 2>run.err || {
      echo "$label failed:" >&2
      cat run.err >&2
      exit 1
    }
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
                for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' time.txt)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds best_kib=$kib
    fi
  done
  local size
  size=$(stat -c %s out.kml)
  results+=("$label|$best|$best_kib|$size")
}

measure "pinscribe (file: check, then write)" "$program" in.csv -o out.kml
placemarks=$(grep -c '<Placemark>' out.kml)
[[ $placemarks == "$points" ]] || { echo "pinscribe wrote $placemarks placemarks of $points" >&2; exit 1; }
measure "pinscribe --description (one pass)" "$program" in.csv -o out.kml --description "$points points"
measure "library floor (no input)" "$work/floor" out.kml "$points"
measure "ogr2ogr -f KML" ogr2ogr -f KML out.kml in.csv -oo X_POSSIBLE_NAMES=lon \
  -oo Y_POSSIBLE_NAMES=lat -oo KEEP_GEOM_COLUMNS=NO
measure "gpsbabel unicsv -> kml" gpsbabel -i unicsv -f in.csv -o kml -F out.kml

echo
echo "$points points, best of $repeat runs each ($(nproc) cores; $(uname -r))"
printf '%-38s %9s %10s %10s %10s %12s\n' tool seconds "µs/point" "peak MiB" "out MiB" "vs pinscribe"
first=""
for entry in "${results[@]}"; do
  IFS='|' read -r label seconds kib size <<<"$entry"
  [[ -n $first ]] || first=$seconds
  awk -v l="$label" -v s="$seconds" -v k="$kib" -v b="$size" -v n="$points" -v f="$first" 'BEGIN {
    printf "%-38s %9.2f %10.2f %10.1f %10.1f %11.2fx\n", l, s, s * 1e6 / n, k / 1024, b / 1048576, s / f }'
done
