#!/usr/bin/env bash
# Rows per second of the command with coordinates in other forms than decimal degrees,
# against the same points in decimal: degrees-minutes-seconds and degrees-decimal-minutes
# columns, hemisphere letters, an ISO 6709 position column, UTM eastings and northings.
# The aim is DMS within 1.3x of decimal.
#   bench/cli_coords_bench.sh [ROWS]      (default 1000000)
#   REPEAT=N keeps the best of N runs each, wall and CPU time (default 5).
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
n=${1:-1000000}
repeat=${REPEAT:-5}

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

# time FORM COMMAND...: one run's wall and CPU (user + system) seconds into the best so far.
declare -A wall cpu
time_run() {
  local form=$1 w c
  shift
  /usr/bin/time -f '%e %U %S' -o time.txt "$@" >/dev/null 2>run.err ||
    { echo "failed: $*" >&2; tail -n 3 run.err >&2; exit 1; }
  read -r w u s <time.txt
  c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
  if [[ -z ${wall[$form]:-} ]] || awk -v a="$w" -v b="${wall[$form]}" 'BEGIN { exit !(a < b) }'; then wall[$form]=$w; fi
  if [[ -z ${cpu[$form]:-} ]] || awk -v a="$c" -v b="${cpu[$form]}" 'BEGIN { exit !(a < b) }'; then cpu[$form]=$c; fi
}

common=(-q --data none --description bench -o out.kml)
# The quotes of ' and " make CSV cells quoted, which costs the reader too: primes need none.
forms=(decimal dms primes ddm letters iso6709 utm)
# Round by round, every form once a round: a machine that slows down slows all alike.
for ((run = 0; run < repeat; run++)); do
  for form in "${forms[@]}"; do
    extra=()
    [[ $form == utm ]] && extra=(--utm-zone 33N)
    time_run "$form" "$program" "$form.csv" "${common[@]}" "${extra[@]}"
    placemarks=$(grep -c '<Placemark>' out.kml)
    [[ $placemarks == "$n" ]] || { echo "$form: wrote $placemarks placemarks of $n" >&2; exit 1; }
  done
done

echo
echo "$n rows, best of $repeat runs each; $(nproc) cores; $(uname -r)"
printf '%-30s %9s %12s %10s %9s %10s\n' form "wall s" "rows/s" "vs decimal" "CPU s" "vs decimal"
for form in "${forms[@]}"; do
  case $form in
    decimal) label="decimal degrees" ;; dms) label="DMS 52°31'12.34\"N (quoted)" ;;
    primes) label="DMS 52°31′12.34″N" ;; ddm) label="DDM 52°31.207'N" ;;
    letters) label="decimal with letters" ;; iso6709) label="ISO 6709 position column" ;;
    utm) label="UTM, --utm-zone 33N" ;;
  esac
  awk -v l="$label" -v s="${wall[$form]}" -v d="${wall[decimal]}" -v c="${cpu[$form]}" -v e="${cpu[decimal]}" \
    -v n="$n" 'BEGIN { printf "%-30s %9.2f %12.0f %9.2fx %9.2f %9.2fx\n", l, s, n / s, s / d, c, c / e }'
done
