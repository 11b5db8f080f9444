#!/usr/bin/env bash
# The pyramid against a flat KMZ of the same rows: time, peak memory, entries and bytes,
# and the time a web map needs for its first view (kmlview: OpenLayers in headless
# Chromium, reading doc.kml's own placemarks against the whole flat file).
#   bench/pyramid_bench.sh BUILD_DIR [ROWS...]      (default rows: 1000000 10000000)
# Needs about 10 GB free in the current folder for 10^7 rows. Prints one line per run.
set -euo pipefail
build=$1
shift
sizes=("${@:-1000000 10000000}")
bench=$build/bench/pyramid_bench
kmlview=$(dirname "$0")/../../shared/tools/kmlview/render.sh
work=$(mktemp -d "$PWD/pyramid-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

entries() { python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"; }

# seconds of kmlview for FILE, or "-" when it is not at hand or gives up
first_view() {
  [[ -x $kmlview ]] || { echo "-"; return; }
  local start end
  start=$(date +%s.%N)
  timeout 300 "$kmlview" "$1" "$work/view.png" local 0 >/dev/null 2>&1 || { echo "-"; return; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for n in ${sizes[*]}; do
  flat=$("$bench" flat "$n" "$work/flat.kmz")
  pyramid=$("$bench" pyramid "$n" "$work/pyramid.kmz")
  echo "$flat entries=$(entries "$work/flat.kmz") bytes=$(stat -c %s "$work/flat.kmz")"
  echo "$pyramid entries=$(entries "$work/pyramid.kmz") bytes=$(stat -c %s "$work/pyramid.kmz")"
  seconds() { sed 's/.* seconds=\([0-9.]*\).*/\1/' <<<"$1"; }
  echo "pyramid / flat KMZ, rows=$n: $(echo "scale=2; $(seconds "$pyramid") / $(seconds "$flat")" | bc)x"
  unzip -p "$work/pyramid.kmz" doc.kml >"$work/doc.kml"
  echo "first view, pyramid doc.kml: $(first_view "$work/doc.kml") s"
  if ((n <= 1000000)); then
    unzip -p "$work/flat.kmz" doc.kml >"$work/flat.kml"
    echo "first view, flat file: $(first_view "$work/flat.kml") s"
    rm -f "$work/flat.kml"
  fi
  rm -f "$work/flat.kmz" "$work/pyramid.kmz"
done
