#!/usr/bin/env bash
# Whole processes in pairs, each pair run in turn (A B A B ...) by farm-bench --vs, the
# ratio taken pair by pair: the command and the C API against the floors of their own
# bytes, KMZ against KML, --compact against the default, and the command against its
# peers (GDAL's ogr2ogr -f KML, gpsbabel, tokml under node), with peak memory.
#   bench/speed_bench.sh [ROWS...]        (default 1000000 10000000)
#   RUNS=N pairs counted (default 5); PEER_ROWS="..." the sizes the peers run at
#   (default 1000000; they take 15 to 30 times as long); PEERS=0 leaves them out.
#   PROGRAM= / WRITER_BENCH= builds to time instead of a Release build of this tree
#   (BENCH_BUILD_DIR, default build/speed-bench); BENCH_DIR (default /tmp) holds the
#   files; TOKML_DIR a folder with node_modules/tokml (npm install tokml), else no tokml.
# Not part of the test suite: it prints figures and checks no target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=("$@")
((${#sizes[@]})) || sizes=(1000000 10000000)
runs=${RUNS:-5}
peer_sizes=(${PEER_ROWS:-1000000})
command -v farm-bench >/dev/null || { echo "speed_bench.sh needs farm-bench" >&2; exit 1; }

build=${BENCH_BUILD_DIR:-$root/build/speed-bench}
if [[ -z ${PROGRAM:-} || -z ${WRITER_BENCH:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPINSCRIBE_BUILD_TESTS=OFF \
    -DPINSCRIBE_BUILD_FUZZERS=OFF -DPINSCRIBE_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target pinscribe_cli writer_bench >/dev/null
fi
program=${PROGRAM:-$build/cli/pinscribe}
writer_bench=${WRITER_BENCH:-$build/bench/writer_bench}

work=$(mktemp -d "${BENCH_DIR:-/tmp}/pinscribe-speed.XXXXXX")
shm=$(mktemp -d /dev/shm/pinscribe-speed.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT
cd "$work"

# pair LABEL TIMEOUT A B: A against B; prints one line of medians.
pair() {
  local label=$1 timeout=$2 a=$3 b=$4 report
  report=$(farm-bench -n "$runs" --timeout "$timeout" --vs "$b" -- sh -c "$a" 2>&1) || true
  awk -v label="$label" '
    $1 == "A" && $2 == "wall" { aw = $4 } $1 == "B" && $2 == "wall" { bw = $4 }
    $1 == "A" && $2 == "peak" { ap = $4 } $1 == "B" && $2 == "peak" { bp = $4 }
    $1 == "A/B" && $2 == "wall" { r = $4 } $1 == "A/B" && $2 == "cpu" { c = $4 }
    / exit [1-9]/ { bad = bad " " $0 }
    END { printf "%-52s %8s s %8s s %7s   %7s %7s MiB %7s%s\n", label, aw, bw, r, ap, bp, c, bad }' <<<"$report"
}

# A/B cpu: user and system seconds, all threads. Where it is well above A/B wall, A's
# wall rests on free cores: on a busy machine A/B wall rises towards it.
header() {
  printf '\n== %s\n%-52s %10s %10s %7s   %7s %7s     %7s\n' "$1" "A against B (medians of $runs pairs)" "A wall" "B wall" "A/B" "A peak" "B peak" "A/B cpu"
}

# A table of n points: a name, the place, a category and a note of its own.
table() {
  awk -v n="$1" 'BEGIN { srand(7); print "name,lon,lat,kind,notes"
    for (i = 0; i < n; i++) printf "Point %d,%.6f,%.6f,k%d,note %d\n", i, rand() * 360 - 180, rand() * 170 - 85, i % 7, i * 7919 % 100003 }'
}

echo "speed_bench: $(nproc) cores; $(uname -r); $("$program" --version)"
for n in "${sizes[@]}"; do
  table "$n" >in.csv
  "$program" in.csv -o bytes.kml -q
  limit=$((n / 10000 + 60))
  header "the command, $n rows ($(stat -c %s bytes.kml) bytes of KML)"
  pair "KML file vs dd bs=64K conv=fsync of its bytes" $limit \
    "exec $program in.csv -o out.kml -q" "dd if=bytes.kml of=copy.kml bs=64K conv=fsync status=none"
  pair "KMZ vs KML" $limit "exec $program in.csv -o out.kmz -q" "$program in.csv -o out.kml -q"
  pair "standard output into /dev/null vs cat of its bytes" $limit \
    "exec $program in.csv -q >/dev/null" "sh -c 'exec cat bytes.kml >/dev/null'"
  pair "--compact vs the default" $limit "exec $program in.csv -o out.kml -q --compact" \
    "$program in.csv -o out.kml -q"
  pair "--compact KMZ vs the default KMZ" $limit "exec $program in.csv -o out.kmz -q --compact" \
    "$program in.csv -o out.kmz -q"
  pair "KML in memory (/dev/shm) vs cp of its bytes there" $limit \
    "exec $program in.csv -o $shm/out.kml -q" "cp bytes.kml $shm/copy.kml"
  rm -f out.kml out.kmz copy.kml "$shm"/*

  "$writer_bench" replace api.kml "$n" >/dev/null
  header "the C API (writer_bench: $n placemarks, $(stat -c %s api.kml) bytes)"
  pair "replacement (synced) vs dd bs=64K conv=fsync of its bytes" $limit \
    "exec $writer_bench replace out.kml $n >/dev/null" "dd if=api.kml of=copy.kml bs=64K conv=fsync status=none"
  pair "in memory (/dev/shm) vs dd bs=64K of its bytes there" $limit \
    "exec $writer_bench kml $shm/out.kml $n >/dev/null" "dd if=api.kml of=$shm/copy.kml bs=64K status=none"
  pair "KMZ vs KML (default threads, level 6)" $limit \
    "exec $writer_bench kmz out.kmz $n >/dev/null" "$writer_bench kml out.kml $n"
  pair "written behind vs inline" $limit \
    "exec $writer_bench behind out.kml $n >/dev/null" "$writer_bench kml out.kml $n"
  rm -f out.kml out.kmz copy.kml api.kml "$shm"/*
done

[[ ${PEERS:-1} == 0 ]] && exit 0
tokml_dir=${TOKML_DIR:-}
cat >tokml.js <<'JS'
// CSV of name,lon,lat,... to KML through tokml, as a host of it would: the whole
// collection in memory, then the text.
const fs = require('fs');
const tokml = require('tokml');
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n');
const head = lines[0].split(',');
const features = [];
for (let i = 1; i < lines.length; i++) {
  if (!lines[i]) continue;
  const cells = lines[i].split(',');
  const properties = {};
  head.forEach((h, k) => { if (h !== 'lon' && h !== 'lat') properties[h] = cells[k]; });
  features.push({ type: 'Feature', properties,
    geometry: { type: 'Point', coordinates: [Number(cells[1]), Number(cells[2])] } });
}
fs.writeFileSync(process.argv[3], tokml({ type: 'FeatureCollection', features }));
JS
for n in "${peer_sizes[@]}"; do
  table "$n" >in.csv
  limit=$((n / 1000 * 3 + 60))
  header "the command against its peers, $n rows (A: the peer, B: pinscribe)"
  pair "ogr2ogr -f KML" $limit \
    "exec ogr2ogr -f KML peer.kml in.csv -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -a_srs EPSG:4326" \
    "$program in.csv -o out.kml -q"
  pair "gpsbabel -i unicsv -o kml" $limit "exec gpsbabel -i unicsv -f in.csv -o kml -F peer.kml" \
    "$program in.csv -o out.kml -q"
  if [[ -n $tokml_dir && -d $tokml_dir/node_modules/tokml ]]; then
    pair "tokml under node" $limit "NODE_PATH=$tokml_dir/node_modules exec node tokml.js in.csv peer.kml" \
      "$program in.csv -o out.kml -q"
  else
    echo "tokml: skipped (TOKML_DIR with node_modules/tokml not given)"
  fi
  rm -f peer.kml out.kml
done
