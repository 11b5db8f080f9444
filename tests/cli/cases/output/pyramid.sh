# shellcheck shell=bash
# program, here, data and work are run_case.sh's; status is read by its expect_status.
# shellcheck disable=SC2154,SC2034
# The command's --pyramid and --max-points, end to end. The tiles are read with the reader
# simulator of tests/pyramid and checked against the OGC schema; the flat cut is counted;
# misuse is refused; a signal leaves no temporary file.
simulator=$here/../pyramid/simulate_reader.py
schema=$here/../../../shared/kml-schema
valid() {  # valid FILE...: well-formed, and valid KML 2.2 where the schema is at hand
  xmllint --noout "$@" || fail "not well-formed: $*"
  if [[ -f $schema/ogckml22.xsd ]]; then
    XML_CATALOG_FILES=$schema/catalog.xml xmllint --noout --schema "$schema/ogckml22.xsd" "$@" 2>xmllint.err ||
      fail "not valid KML: $(head -5 xmllint.err)"
  fi
}

# rows N: a table of N rows named r0.., clustered, with a rank (some empty, some text),
# a kind for folders and colours, and a description.
rows() {
  awk -v n="$1" 'BEGIN {
    srand(7); print "name,lon,lat,population,kind,notes"
    for (i = 0; i < n; i++) {
      c = i % 10
      if (c == 0) { lon = 2.2945; lat = 48.8584 }
      else if (c < 4) { lon = rand() * 360 - 180; lat = rand() * 180 - 90 }
      else { lon = 13.4 + (rand() - 0.5) * 0.3; lat = 52.5 + (rand() - 0.5) * 0.2 }
      rank = int(rand() * 1000000)
      if (i % 97 == 0) rank = ""; else if (i % 89 == 0) rank = "many"
      printf "r%d,%.6f,%.6f,%s,%s,\"row %d, of %s\"\n", i, lon, lat, rank, (i % 3 ? "shop" : "school"), i, n
    }
  }'
}

# Every option of the command with it: folders by category inside each tile, colours,
# balloons, ExtendedData; the simulator reads the tiles as a Region-aware client would.
rows 6000 >table.csv
run table.csv -o pyr --pyramid --tile-points 50 --rank-by population --folder-column kind \
  --colour-by kind --balloon '{name}: {notes}'
expect_status 0 "pyramid"
expect_err "rows have no number to rank by" "pyramid: unranked rows noted"
expect_err "wrote 6000 points" "pyramid: the count"
# The last line counts the tiles and their bytes, as the folder holds them.
counted=$(sed -n 's/.*wrote 6000 points (.*) to pyr, in \([0-9,]*\) tiles, \([0-9,]*\) bytes$/\1 \2/p' err | tr -d ,)
[[ $counted == "$(find pyr/tiles -type f | wc -l) $(find pyr -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" ]] ||
  fail "pyramid: the last line's tiles and bytes: $(cat err)"
python3 "$simulator" pyr --rows 6000 --tile-points 50 --world-limit 1050 --folder-limit 2388 >sim.out 2>&1 ||
  fail "the simulator: $(cat sim.out)"
valid pyr/doc.kml $(find pyr/tiles -name "*.kml")
grep -q '<Folder>' pyr/tiles/1-1-1.kml && grep -q '<name>school</name>' pyr/doc.kml ||
  fail "no category folders inside the tiles"
for tile in pyr/doc.kml $(find pyr/tiles -name "*.kml"); do
  for kind in school shop; do
    (($(grep -c "<name>$kind</name>" "$tile") <= 1)) || fail "$tile: the folder $kind more than once"
  done
done
grep -q '<Data name="population">' pyr/doc.kml || fail "no ExtendedData in the tiles"
grep -q 'r[0-9]*: row [0-9]*, of 6000' pyr/doc.kml || fail "no balloon text in the tiles"
expect_no_temporary "pyramid"

# The same table again gives the same tree, byte for byte.
run table.csv -o pyr2 --pyramid --tile-points 50 --rank-by population --folder-column kind \
  --colour-by kind --balloon '{name}: {notes}' -q
expect_status 0 "pyramid again"
diff -r pyr pyr2 >/dev/null || fail "the same table gave another pyramid"

# The flat cut: exactly N placemarks, all of them when there are fewer.
for n in 1 250 99999; do
  run table.csv -o cut$n.kml --max-points $n --rank-by population --folder-column kind -q
  expect_status 0 "--max-points $n"
  valid cut$n.kml
  want=$((n < 6000 ? n : 6000))
  got=$(grep -c '<Placemark>' cut$n.kml)
  [[ $got == "$want" ]] || fail "--max-points $n wrote $got placemarks, expected $want"
done
# To standard output, its runs in TMPDIR.
mkdir -p runs
TMPDIR=$work/runs run table.csv --max-points 7 -q
expect_status 0 "--max-points to standard output"
[[ $(grep -c '<Placemark>' out) == 7 ]] || fail "--max-points 7 to standard output: $(grep -c '<Placemark>' out) rows"
[[ -z $(ls -A runs) ]] || fail "runs left in TMPDIR: $(ls -A runs)"
# As KMZ: one entry, doc.kml, of as many.
run table.csv -o cut.kmz --max-points 250 --rank-by population -q
expect_status 0 "--max-points to a .kmz"
[[ $(unzip -Z1 cut.kmz) == doc.kml ]] || fail "the flat KMZ holds $(unzip -Z1 cut.kmz | head -3)"
[[ $(unzip -p cut.kmz doc.kml | grep -c '<Placemark>') == 250 ]] || fail "the flat KMZ lacks rows"
# A pyramid's KMZ: its entries but doc.kml are the tiles.
run table.csv -o pyr.kmz --pyramid --tile-points 50
expect_status 0 "--pyramid to a .kmz"
counted=$(sed -n 's/.*to pyr.kmz, in \([0-9,]*\) tiles, \([0-9,]*\) bytes$/\1 \2/p' err | tr -d ,)
[[ $counted == "$(($(unzip -Z1 pyr.kmz | wc -l) - 1)) $(stat -c %s pyr.kmz)" ]] ||
  fail "--pyramid to a .kmz: the last line's tiles and bytes: $(cat err)"
# The highest ranked row is always in the cut.
top=$(awk -F, 'NR > 1 && $4 ~ /^[0-9]+$/ && $4 > m { m = $4; t = $1 } END { print t }' table.csv)
grep -q "<name>$top</name>" cut1.kml || fail "the cut of one is not the highest-ranked row $top"

# Misuse, in the words of the option.
mkdir -p other && echo mine >other/notes.txt
while IFS='|' read -r expected message args; do
  # shellcheck disable=SC2086
  run table.csv $args
  expect_status "$expected" "$args"
  expect_err "$message" "$args"
done <<'CASES'
2|not one .kml file|--pyramid -o p.kml
2|not one .kml file|--pyramid -o P.KML
2|name a .kmz or a folder|--pyramid
2|cannot both be given|--pyramid --max-points 5 -o p
2|--tile-points needs --pyramid|--tile-points 5 -o p.kml
2|--rank-by needs --pyramid|--rank-by population -o p.kml
2|needs the new writer|--pyramid --classic -o p
2|--rank-by: the header has no column "nowhere"|--pyramid --rank-by nowhere -o p
1|holds other files|--pyramid -o other
CASES
[[ $(cat other/notes.txt) == mine ]] || fail "a folder of other files was touched"

# Killed while the rows are sorted: the runs and the half-made tree go with the process.
rows 300000 >big.csv
for signal in TERM HUP; do
  "$program" big.csv -o killed --pyramid --description x -q 2>err &
  pid=$!
  for _ in $(seq 200); do
    [[ -n $(find . -maxdepth 1 -name 'pinscribe-run*') ]] && break
    sleep 0.05
  done
  [[ -n $(find . -maxdepth 1 -name 'pinscribe-run*') ]] || fail "SIG$signal: no sorted run while working"
  kill -"$signal" "$pid"
  set +e
  wait "$pid"
  status=$?
  set -e
  expect_status $((128 + $(kill -l "$signal"))) "SIG$signal"
  [[ ! -e killed ]] || fail "SIG$signal: a pyramid was put in place"
  left=$(find . -name 'pinscribe-run*' -o -name 'killed.*')
  [[ -z $left ]] || fail "SIG$signal: left behind: $left"
done
