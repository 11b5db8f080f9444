#!/usr/bin/env bash
# Times the pinscribe command on tables of random points, mode by mode, against the floor
# of copying its KML and, if given, another build of the command, side by side at each
# size, with the CPU time and peak memory of each run.
#   bench/cli_bench.sh [SIZES...]     (default: 10000 100000 1000000 10000000)
#   RUNS=N rounds, every run once in each, in turn; medians (default 5).
#   PROGRAM=path times that build of the command instead of building one.
#   BASELINE=path times that build too, in the same modes: an earlier commit's, say.
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000 1000000 10000000)

build=${BENCH_BUILD_DIR:-$root/build/cli-bench}
if [[ -z ${PROGRAM:-} ]]; then  # PROGRAM: another build of the command, to compare
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target pinscribe_cli >/dev/null
fi
program=${PROGRAM:-$build/cli/pinscribe}

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tools of one size, each "LABEL|OUTPUT|COMMAND..." (the command as words, split on
# spaces: no argument of these has one).
tools() {
  local n=$1
  echo "floor: dd bs=64K of its KML|floor.kml|dd if=floor-source.kml of=floor.kml bs=64K status=none"
  echo "pinscribe --data none|out.kml|$program in.csv -o out.kml -q --data none"
  echo "pinscribe (ExtendedData)|out.kml|$program in.csv -o out.kml -q"
  echo "pinscribe folders, colours|out.kml|$program in.csv -o out.kml -q --folder-column kind --colour-by kind"
  echo "pinscribe -o .kmz|out.kmz|$program in.csv -o out.kmz -q"
  echo "pinscribe --classic|out.kml|$program in.csv -o out.kml -q --classic"
  if [[ -n ${BASELINE:-} ]]; then
    echo "baseline --data none|out.kml|$BASELINE in.csv -o out.kml -q --data none"
    echo "baseline (ExtendedData)|out.kml|$BASELINE in.csv -o out.kml -q"
    echo "baseline folders, colours|out.kml|$BASELINE in.csv -o out.kml -q --folder-column kind --colour-by kind"
    echo "baseline -o .kmz|out.kmz|$BASELINE in.csv -o out.kmz -q"
    echo "baseline --classic|out.kml|$BASELINE in.csv -o out.kml -q --classic"
  fi
}

# once LABEL OUTPUT COMMAND...: one run; appends "seconds peak_KiB out_bytes cpu_seconds"
# to times.LABEL.
once() {
  local label=$1 output=$2
  shift 2
  rm -f "$output"
  local start end
  start=$(date +%s%N)  # time's own wall clock counts in hundredths only
  /usr/bin/time -v -o time.txt "$@" >/dev/null 2>run.err || {
    echo "$label failed:" >&2
    tail -n 5 run.err >&2
    return 0
  }
  end=$(date +%s%N)
  awk -F': ' -v ns=$((end - start)) -v bytes="$(stat -c %s "$output")" 'BEGIN { printf "%.4f ", ns / 1e9 }
    /User time/ || /System time/ { cpu += $2 } /Maximum resident set size/ { kib = $2 }
    END { printf "%s %s %.3f\n", kib, bytes, cpu }' time.txt >>"times.${label//[^a-zA-Z0-9]/_}"
}

# median FILE COLUMN
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

runs=${RUNS:-5}
rows=()
for n in "${sizes[@]}"; do
  echo "making $n random points..." >&2
  awk -v n="$n" 'BEGIN { srand(42); print "name,lon,lat,kind,value"
    for (i = 0; i < n; i++) printf "Point %d,%.8f,%.8f,k%d,%d\n", i, rand() * 360 - 180, rand() * 180 - 90, i % 7, i }' \
    >in.csv
  "$program" in.csv -o floor-source.kml -q --data none  # the floor's bytes
  placemarks=$(grep -c '<Placemark>' floor-source.kml)
  [[ $placemarks == "$n" ]] || { echo "pinscribe wrote $placemarks placemarks of $n" >&2; exit 1; }
  rm -f times.*
  # Every tool once per round, in turn, so that a drift of the machine's speed hits all.
  for ((run = 0; run < runs; run++)); do
    while IFS='|' read -r label output command; do
      # shellcheck disable=SC2086
      once "$label" "$output" $command
    done < <(tools "$n")
  done
  while IFS='|' read -r label output _; do
    file="times.${label//[^a-zA-Z0-9]/_}"
    [[ -s $file ]] || continue
    rows+=("$n|$label|$(median "$file" 1)|$(median "$file" 2)|$(median "$file" 3)|$(median "$file" 4)")
  done < <(tools "$n")
done

echo
echo "median of $runs rounds, the tools in turn in each; $(nproc) cores; $(uname -r); the library syncs each file it replaces"
printf '%10s  %-28s %9s %9s %9s %9s %9s %9s %9s\n' rows run seconds "cpu s" "µs/row" "peak MiB" "out MiB" "x floor" "base/x"
for entry in "${rows[@]}"; do
  IFS='|' read -r n label seconds kib size cpu <<<"$entry"
  # The floor, and the baseline's run of the same mode, at this size.
  floor="" base=""
  for other in "${rows[@]}"; do
    IFS='|' read -r n2 label2 seconds2 _ _ _ <<<"$other"
    [[ $n2 == "$n" ]] || continue
    [[ $label2 == floor* ]] && floor=$seconds2
    [[ $label == pinscribe* && $label2 == "baseline${label#pinscribe}" ]] && base=$seconds2
  done
  awk -v n="$n" -v l="$label" -v s="$seconds" -v c="$cpu" -v k="$kib" -v b="$size" -v f="$floor" -v p="$base" 'BEGIN {
    over = (f != "" && f > 0) ? sprintf("%9.2f", s / f) : sprintf("%9s", "-")
    ratio = (p != "" && s > 0) ? sprintf("%9.2f", p / s) : sprintf("%9s", "-")
    printf "%10d  %-28s %9.3f %9.3f %9.2f %9.1f %9.1f %s %s\n", n, l, s, c, s * 1e6 / n, k / 1024, b / 1048576, over, ratio }'
done
echo "x floor: over copying the KML of --data none in 64 KiB blocks; base/x: the baseline's time in the same mode over this one's"
