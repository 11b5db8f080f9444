#!/usr/bin/env bash
# Rows per second of the command with coordinates in other forms than decimal degrees,
# against the same points in decimal: degrees-minutes-seconds and degrees-decimal-minutes
# columns, hemisphere letters, an ISO 6709 position column, UTM eastings and northings.
# The aim is DMS within 1.3x of decimal.
#   bench/cli_coords_bench.sh [ROWS]      (default 1000000)
#   REPEAT=N keeps the best of N runs each (default 3).
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
n=${1:-1000000}
repeat=${REPEAT:-3}

build=${BENCH_BUILD_DIR:-$root/build/cli-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pinscribe_cli >/dev/null
program=$build/cli/pinscribe

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-coords-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making $n random points in each form..." >&2
# One set of points, written in every form; UTM points lie in zone 33N.
awk -v n="$n" 'function dms(v, pos, neg,   a, d, m, s) {
      a = v < 0 ? -v : v; d = int(a); m = int((a - d) * 60); s = ((a - d) * 60 - m) * 60
      if (s >= 59.995) s = 59.99
      return sprintf("%d°%02d'\''%05.2f\"%s", d, m, s, v < 0 ? neg : pos) }
    function ddm(v, pos, neg,   a, d) {
      a = v < 0 ? -v : v; d = int(a)
      return sprintf("%d°%06.3f'\''%s", d, (a - d) * 60 > 59.9994 ? 59.999 : (a - d) * 60, v < 0 ? neg : pos) }
    function csv(s) { gsub(/"/, "\"\"", s); return "\"" s "\"" }
    function iso(v, width,   a, s) { s = v < 0 ? "-" : "+"; a = v < 0 ? -v : v; return s sprintf("%0" width ".5f", a) }
    BEGIN { srand(42)
      print "name,lat,lon" > "decimal.csv"; print "name,lat,lon" > "dms.csv"; print "name,lat,lon" > "ddm.csv"
      print "name,lat,lon" > "primes.csv"
      print "name,lat,lon" > "letters.csv"; print "name,position" > "iso6709.csv"
      print "name,easting,northing" > "utm.csv"
      for (i = 0; i < n; i++) {
        lat = rand() * 170 - 85; lon = rand() * 360 - 180
        printf "P%d,%.6f,%.6f\n", i, lat, lon > "decimal.csv"
        printf "P%d,%s,%s\n", i, csv(dms(lat, "N", "S")), csv(dms(lon, "E", "W")) > "dms.csv"
        a = dms(lat, "N", "S"); b = dms(lon, "E", "W"); gsub(/'\''/, "′", a); gsub(/"/, "″", a)
        gsub(/'\''/, "′", b); gsub(/"/, "″", b)
        printf "P%d,%s,%s\n", i, a, b > "primes.csv"
        printf "P%d,%s,%s\n", i, csv(ddm(lat, "N", "S")), csv(ddm(lon, "E", "W")) > "ddm.csv"
        printf "P%d,%.6f%s,%.6f%s\n", i, lat < 0 ? -lat : lat, lat < 0 ? "S" : "N", lon < 0 ? -lon : lon, lon < 0 ? "W" : "E" > "letters.csv"
        printf "P%d,%s%s/\n", i, iso(lat, 8), iso(lon, 9) > "iso6709.csv"
        printf "P%d,%.2f,%.2f\n", i, 200000 + rand() * 600000, rand() * 9000000 > "utm.csv" } }'

# best SECONDS of the runs of a command.
best() {
  local b="" t0 t1 s
  for ((run = 0; run < repeat; run++)); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>run.err || { echo "failed: $*" >&2; tail -n 3 run.err >&2; exit 1; }
    t1=$(date +%s.%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z $b ]] || awk -v a="$s" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$s; fi
  done
  echo "$b"
}

common=(-q --data none --description bench -o out.kml)
declare -A seconds
# The quotes of ' and " make CSV cells quoted, which costs the reader too: primes need none.
forms=(decimal dms primes ddm letters iso6709 utm)
for form in "${forms[@]}"; do
  extra=()
  [[ $form == utm ]] && extra=(--utm-zone 33N)
  seconds[$form]=$(best "$program" "$form.csv" "${common[@]}" "${extra[@]}")
  placemarks=$(grep -c '<Placemark>' out.kml)
  [[ $placemarks == "$n" ]] || { echo "$form: wrote $placemarks placemarks of $n" >&2; exit 1; }
done

echo
echo "$n rows, best of $repeat runs each; $(nproc) cores; $(uname -r)"
printf '%-30s %9s %12s %10s\n' form seconds "rows/s" "vs decimal"
for form in "${forms[@]}"; do
  case $form in
    decimal) label="decimal degrees" ;; dms) label="DMS 52°31'12.34\"N (quoted)" ;;
    primes) label="DMS 52°31′12.34″N" ;; ddm) label="DDM 52°31.207'N" ;;
    letters) label="decimal with letters" ;; iso6709) label="ISO 6709 position column" ;;
    utm) label="UTM, --utm-zone 33N" ;;
  esac
  awk -v l="$label" -v s="${seconds[$form]}" -v d="${seconds[decimal]}" -v n="$n" \
    'BEGIN { printf "%-30s %9.2f %12.0f %9.2fx\n", l, s, n / s, s / d }'
done
