#!/usr/bin/env bash
# End-to-end tests of the pinscribe command, run as built: cli_test.sh GROUP PROGRAM.
# Each group is one CTest test. UPDATE_GOLDEN=1 rewrites the golden files instead of
# comparing with them (check the difference before keeping it).
set -euo pipefail

group=$1
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
data=$here/data
golden=$here/golden
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL [$group]: $*" >&2
  failures=$((failures + 1))
}

# run ARGS...: the program's standard output goes to ./out, its standard error to ./err,
# its exit status to $status.
run() {
  set +e
  "$program" "$@" >out 2>err
  status=$?
  set -e
}

expect_status() {
  [[ $status == "$1" ]] || fail "$2: exit status $status, expected $1; stderr: $(cat err)"
}

expect_err() {
  grep -qF -- "$1" err || fail "$2: stderr lacks '$1'; it is: $(cat err)"
}

expect_quiet() {
  [[ ! -s err ]] || fail "$1: unexpected stderr: $(cat err)"
}

expect_no_temporary() {
  local left
  left=$(find . -name '*.tmp*')
  [[ -z $left ]] || fail "$1: temporary file left behind: $left"
}

# compare_golden FILE NAME: FILE is byte for byte tests/cli/golden/NAME.
compare_golden() {
  if [[ ${UPDATE_GOLDEN:-} == 1 ]]; then
    cp "$1" "$golden/$2"
    echo "updated $golden/$2"
  elif ! cmp -s "$1" "$golden/$2"; then
    fail "$2 differs from the golden file:"
    diff <(tr '\r' '\n' <"$golden/$2") <(tr '\r' '\n' <"$1") | head -40 >&2 || true
  fi
}

# The first version's document, through the eight operations.
make_sample() {
  run "$data/sample.csv" -o sample.kml --name 'Sample <&> "quotes"' --folder 'Cities & towns' \
    --style 1=#FF0000 --style 2=#00c8ff --style 3=#FFFF00 --default-style 3 --classic --quiet
  expect_status 0 "sample"
  expect_quiet "sample"
}

# The points of the sample as a reader should see them: name|longitude|latitude, with
# white space in names collapsed (the KML driver folds line breaks into spaces).
sample_points() {
  cat <<'EOF'
Berlin|13.405|52.52
Fish & "Chips" <Ltd>|-0.1276|51.5072
Zürich "HB"|8.5402|47.3782
Two lines|151.2093|-33.8688
Padded|-180|-90
Edge|180|90
Tab inside|-0.000000001|0.000000005
EOF
}

# ogr_points FILE DRIVER_TO_SKIP: the points GDAL reads from FILE, as sample_points.
ogr_points() {
  ogrinfo -ro -al --config OGR_SKIP "$2" "$1" | awk '
    function flush() { if (have) print name "|" x "|" y; have = 0 }
    /^OGRFeature/ { flush(); name = ""; in_name = 0; next }
    /^  Name \(String\) = / { name = substr($0, 19); in_name = 1; next }
    /^  POINT/ { sub(/^  POINT (Z )?/, ""); gsub(/[()]/, ""); x = $1; y = $2; have = 1; in_name = 0; next }
    /^  / || /^$/ { in_name = 0; next }
    in_name { name = name " " $0 }
    END { flush() }' | sed -E 's/[[:space:]]+/ /g; s/ \|/|/'
}

# same_points EXPECTED ACTUAL WHAT: names equal, coordinates within 1e-8.
same_points() {
  awk -F'|' -v what="$3" '
    NR == FNR { name[FNR] = $1; x[FNR] = $2; y[FNR] = $3; n = FNR; next }
    { m = FNR
      dx = $2 - x[FNR]; dy = $3 - y[FNR]
      if ($1 != name[FNR] || dx > 1e-8 || dx < -1e-8 || dy > 1e-8 || dy < -1e-8) {
        printf "%s: point %d is \"%s\" %s %s, expected \"%s\" %s %s\n", what, FNR, $1, $2, $3, name[FNR], x[FNR], y[FNR]; bad = 1 } }
    END { if (m != n) { printf "%s: %d points, expected %d\n", what, m, n; bad = 1 }; exit bad }' \
    "$1" "$2" >&2 || fail "$3 does not list the expected points"
}

test_golden() {
  make_sample
  compare_golden sample.kml sample.kml
  xmllint --noout sample.kml || fail "sample.kml is not well-formed XML"
  # The same document on standard output, byte for byte.
  run "$data/sample.csv" --name 'Sample <&> "quotes"' --folder 'Cities & towns' \
    --style 1=#FF0000 --style 2=#00c8ff --style 3=#FFFF00 --default-style 3 --classic
  expect_status 0 "sample to standard output"
  expect_err 'wrote 7 points (3 styles, 1 folder) to standard output' "the final note"
  cmp -s out sample.kml || fail "standard output differs from the file written with -o"
  # A colour column read through a pipe: copied aside, its colours become styles.
  set +e
  "$program" --classic -q --style 1=#808080 <"$data/colours.csv" >colours.kml 2>err
  status=$?
  cat "$data/colours.csv" | "$program" --classic -q --style 1=#808080 >colours-pipe.kml 2>>err
  set -e
  expect_status 0 "colours"
  expect_quiet "colours"
  compare_golden colours-pipe.kml colours.kml
  xmllint --noout colours-pipe.kml || fail "colours.kml is not well-formed XML"
  # Standard input redirected from the file reads like the file itself.
  cmp -s colours.kml colours-pipe.kml || fail "a pipe and a redirected file give different documents"
}

test_readers() {
  make_sample
  sample_points >expected
  ogr_points sample.kml LIBKML >kml-driver
  same_points expected kml-driver "GDAL's KML driver"
  ogr_points sample.kml KML >libkml-driver
  same_points expected libkml-driver "GDAL's LIBKML driver"
  # The same table through the C API.
  run "$data/sample.csv" -o sample-api.kml --style 1=#FF0000 --style 2=#00c8ff --style 3=#FFFF00 --quiet
  expect_status 0 "sample through the C API"
  ogr_points sample-api.kml LIBKML >api-kml-driver
  same_points expected api-kml-driver "GDAL's KML driver on the C API's document"
  run "$here/../../examples/cities.csv" -o cities.kml -q
  expect_status 0 "cities"
  xmllint --noout cities.kml || fail "cities.kml is not well-formed XML"
  /usr/bin/python3 -c '
import csv, sys
for row in csv.DictReader(open(sys.argv[1], encoding="utf-8")):
    print(row["name"] + "|" + row["lon"] + "|" + row["lat"])' "$here/../../examples/cities.csv" >expected-cities
  ogr_points cities.kml KML >cities-libkml
  same_points expected-cities cities-libkml "the cities through GDAL's LIBKML driver"
}

test_stdin() {
  printf 'name,lon,lat\nA,1,2\nB,3,4\n' >two.csv
  set +e
  cat two.csv | "$program" -q >piped.kml 2>err
  status=$?
  cat two.csv | "$program" -q - >dash.kml 2>>err
  "$program" -q <two.csv >redirected.kml 2>>err
  set -e
  expect_status 0 "standard input"
  expect_quiet "standard input"
  cmp -s piped.kml dash.kml || fail "'-' and no input path differ"
  grep -qF '<name>stdin</name>' piped.kml || fail "a pipe's document is not named stdin"
  grep -qF '<description>Points read from standard input</description>' piped.kml ||
    fail "a pipe's default description is not the fixed one"
  grep -qF '<description>2 points</description>' redirected.kml ||
    fail "standard input from a file is not counted"
  [[ $(grep -c '<Placemark>' piped.kml) == 2 ]] || fail "a pipe's points are not all written"
  # The header and the first row in two writes: the look-ahead must not eat the header.
  { printf 'name,lon,lat\n'; sleep 0.3; printf 'A,1,2\n'; } | "$program" -q >split.kml 2>err || true
  [[ $(grep -c '<Placemark>' split.kml) == 1 ]] || fail "a pipe written line by line: $(cat err)"
  # Counted without reading the rows, a table gives the count a full first pass gives.
  printf '\xef\xbb\xbf\nname,lon,lat\r"A\r\nB",1,2\r\r  \t\rC,3,4\r"D ""x""",5,6' >count.csv
  run count.csv -o counted.kml -q
  expect_status 0 "counted"
  run count.csv -o checked.kml -q --skip-invalid
  grep -qF '<description>3 points</description>' counted.kml || fail "records miscounted: $(grep -m1 description counted.kml)"
  cmp -s counted.kml checked.kml || fail "counting and checking give different documents"
  # A bad row late in a pipe: the document written so far is cut short, the run fails.
  set +e
  printf 'name,lon,lat\nA,1,2\nB,x,4\n' | "$program" >/dev/null 2>err
  status=$?
  set -e
  expect_status 3 "bad row in a pipe"
  expect_err 'stdin:3: field "lon"' "bad row in a pipe"
}

test_options() {
  run --help
  expect_status 0 "--help"
  for text in 'Examples:' 'Exit status:' 'pinscribe examples/cities.csv -o cities.kml' \
    '--skip-invalid' '3  bad input'; do
    grep -qF -- "$text" out || fail "--help lacks '$text'"
  done
  # The column aliases of --help, from the command's one table, are those of the README.
  awk '/^Input:/ { on = 1; next } on && /^Every other column/ { exit }
       on && /^  [a-z]/ { what = $1; names = substr($0, 16); sub(/  .*$/, "", names)
         n = split(names, list, ", "); row = "| " what " | "
         for (i = 1; i <= n; i++) row = row (i > 1 ? ", " : "") "`" list[i] "`"
         print row " |" }' out >aliases
  [[ $(wc -l <aliases) -ge 8 ]] || fail "--help lists $(wc -l <aliases) columns"
  while read -r row; do
    grep -qF -- "$row" "$here/../../cli/README.md" || fail "cli/README.md lacks the row '$row'"
  done <aliases
  # Every option of --help has its line in the README's table.
  grep -oE '^  (-[a-z],)?--[a-z-]+' out | sed -E 's/^  (-[a-z],)?//' | grep -vE '^--(help|version)$' |
    while read -r option; do
      grep -qF -- "\`$option" "$here/../../cli/README.md" || echo "$option"
    done >undocumented
  [[ ! -s undocumented ]] || fail "cli/README.md does not document: $(tr '\n' ' ' <undocumented)"
  # ... in the manual page and the bash completion as well.
  sed 's/\\%//g; s/\\-/-/g; s/\\f[BIRP]//g' "$here/../../cli/pinscribe.1" >manual
  grep -oE '^  (-[a-z],)?--[a-z-]+' out | sed -E 's/^  (-[a-z],)?//' | grep -vE '^--(help|version)$' |
    while read -r option; do
      grep -qF -- "$option" manual || echo "the manual page lacks $option"
      grep -qF -- "$option" "$here/../../cli/completion/pinscribe.bash" || echo "the completion lacks $option"
    done >unlisted
  [[ ! -s unlisted ]] || fail "$(tr '\n' ';' <unlisted)"
  # ... and is shown in use among --help's examples.
  sed -n '/^Examples:/,$p' out >examples
  grep -oE '^  (-[a-z],)?--[a-z-]+' out | sed -E 's/^  (-[a-z],)?//' | grep -vE '^--(help|version)$' |
    while read -r option; do grep -qF -- "$option" examples || echo "$option"; done >unshown
  [[ ! -s unshown ]] || fail "--help's examples do not show: $(tr '\n' ' ' <unshown)"
  run --version
  expect_status 0 "--version"
  [[ $(cat out) == "pinscribe 1.0.0" ]] || fail "--version prints '$(cat out)'"

  # Usage errors: exit 2, nothing written.
  local -a usage_cases=(
    '--bogus|unknown option --bogus (see --help)'
    '--colour-column=color --bogus=1|unknown option --bogus=1'
    'two.csv|one input table only: two.csv is one too many'
    '--style 1=reddish|--style 1=reddish: expected N=#RRGGBB'
    '--style 1=#FF0000 --style 1=#00FF00|--style 1 is given twice'
    '--default-style x|--default-style'
    '--encoding no-such-encoding|unknown encoding "no-such-encoding"'
    '--tsv --delimiter ;|--tsv and --delimiter cannot both be given'
    '--delimiter ab|--delimiter takes one character'
    '--precision 9|--precision: Value 9 not in range 1 to 8'
    '--precision 0|--precision: Value 0 not in range 1 to 8'
    '--classic --precision 3|--precision needs the new writer'
    '--kmz-level 3|--kmz-level sets how KMZ is deflated: name the output .kmz, or give --kmz'
    '--kmz --kmz-level 10|--kmz-level: Value 10 not in range 1 to 9'
    '--kmz --max-points 1 --kmz-level 1|--kmz-level is for one KMZ document'
  )
  printf 'name,lon,lat\nA,1,2\n' >one.csv
  local entry
  for entry in "${usage_cases[@]}"; do
    # shellcheck disable=SC2086
    run one.csv -o one.kml ${entry%%|*}
    expect_status 2 "${entry%%|*}"
    expect_err "${entry#*|}" "${entry%%|*}"
    [[ ! -e one.kml ]] || fail "${entry%%|*}: wrote a document"
  done
  run one.csv -o one.kml --name $'bad\x01name'
  expect_status 2 "--name with a control character"
  expect_err "--name: control character U+0001" "--name with a control character"

  # Columns under other names, a delimiter, TSV by extension and by option.
  printf 'Site;E;N;Kind\n"A;1";1.5;2.5;x\n' >semi.txt
  run semi.txt --delimiter ';' --name-column site --lon-column e --lat-column N \
    --name Doc --description 'Two & more' --folder F -o semi.kml
  expect_status 0 "renamed columns"
  grep -qF '<name>A;1</name>' semi.kml || fail "--delimiter: cell not split right"
  grep -qF '<coordinates>1.5,2.5</coordinates>' semi.kml || fail "renamed columns: wrong coordinates"
  # Fewer decimals, rounded from each number's value; no trailing zeros either way.
  printf 'name,lat,lon,alt\nA,52.5249,13.4051,-0.004\nB,-90,180,1.995\n' >precision.csv
  run precision.csv --altitude-column alt --precision 2 -o precision.kml
  expect_status 0 "--precision 2"
  grep -qF '<coordinates>13.41,52.52,0</coordinates>' precision.kml || fail "--precision 2: first point"
  grep -qF '<coordinates>180,-90,2</coordinates>' precision.kml || fail "--precision 2: second point"
  grep -qF '<name>Doc</name>' semi.kml || fail "--name not written"
  grep -qF '<description>Two &amp; more</description>' semi.kml || fail "--description not escaped"
  grep -qF '<name>F</name>' semi.kml || fail "--folder not written"
  printf 'label\tx\ty\nA,B\t1\t2\n' >t.tsv
  cp t.tsv t.txt
  run t.tsv -o tsv.kml
  expect_status 0 ".tsv"
  run t.txt --tsv -o tsv-option.kml
  expect_status 0 "--tsv"
  grep -qF '<name>A,B</name>' tsv.kml || fail ".tsv is not read as tab-separated"
  cmp -s <(grep -v '<name>t' tsv.kml) <(grep -v '<name>t' tsv-option.kml) ||
    fail "--tsv reads differently from .tsv"
  run t.tsv -o -
  expect_status 0 "-o -"
  grep -qF '<name>A,B</name>' out || fail "-o - does not write to standard output"
  # No name column: the points are written without names.
  printf 'lat,lon\n1,2\n' >nameless.csv
  run nameless.csv -o nameless.kml
  expect_status 0 "no name column"
  [[ $(grep -c '<name>' nameless.kml) == 2 ]] || fail "a nameless point has a name"
}

test_styles() {
  printf 'name,lon,lat,style\nA,1,1,1\nB,2,2,\nC,3,3,-7\nD,4,4,+1\n' >styled.csv
  run styled.csv -o styled.kml --style 1=#FF8000 --style=-7=#0000ff --default-style 5
  expect_status 0 "styles"
  local styles
  styles=$(grep -aoE 'Style id="L-?[0-9]+"|<color>[0-9A-F]+</color>|<styleUrl>#smL-?[0-9]+' styled.kml |
    tr '\n' ' ')
  local want='Style id="L-7" <color>FFFF0000</color> Style id="L1" <color>FF0080FF</color> '
  want+='Style id="L5" <color>FFFFFFFF</color> '
  want+='<styleUrl>#smL1 <styleUrl>#smL5 <styleUrl>#smL-7 <styleUrl>#smL1 '
  [[ $styles == "$want" ]] || fail "styles: got '$styles', expected '$want'"
  run styled.csv -o styled.kml --style 1=#FF8000 --style 5=#00FF00 --default-style 5
  expect_status 3 "undefined style"
  expect_err 'styled.csv:4: field "style": style -7 is not defined (define it with --style -7=#RRGGBB)' \
    "undefined style"
  # Every row with a colour of its own and a declared style up to the largest number.
  printf 'name,lon,lat,colour\nA,1,1,#102030\nB,2,2,#102030\nC,3,3,#FFFFFF\n' >coloured.csv
  run coloured.csv -o coloured.kml --style 2147483645=#000000
  expect_status 0 "colours after the largest style number"
  local urls
  urls=$(grep -aoE '<styleUrl>#smL[0-9]+' coloured.kml | tr '\n' ' ')
  [[ $urls == '<styleUrl>#smL2147483646 <styleUrl>#smL2147483646 <styleUrl>#smL2147483647 ' ]] ||
    fail "colour styles not numbered after the declared ones: $urls"
  run coloured.csv -o coloured.kml --style 2147483646=#000000
  expect_status 2 "no style numbers left for colours"
  expect_err 'leave no numbers for the styles of the colour column' "no style numbers left"
}

# Many distinct colours stay within constant memory and each gets its own style.
test_colours() {
  awk 'BEGIN { print "name,lon,lat,color"; for (i = 0; i < 20000; i++)
         printf "P%d,%.4f,%.4f,#%06X\n", i, (i % 360) - 180, (i % 180) - 90, (i * 7919) % 16777216 }' \
    >many.csv
  run many.csv -o many.kml --quiet
  expect_status 0 "many colours"
  [[ $(grep -c '<Style id=' many.kml) == 20001 ]] || fail "not one style per distinct colour"
  [[ $(grep -c '<Placemark>' many.kml) == 20000 ]] || fail "not every point written"
  # Each placemark refers to the style of its own colour.
  grep -q '<name>P123</name>' many.kml || fail "P123 missing"
  local colour id
  colour=$(printf '%06X' $(((123 * 7919) % 16777216)))
  id=$(tr '\r' '\n' <many.kml | grep -aA1 '<name>P123</name>' | grep -aoE 'smL[0-9]+' | sed 's/sm//')
  tr '\r' '\n' <many.kml | grep -aA6 "<Style id=\"$id\">" | grep -qF "<color>FF${colour:4:2}${colour:2:2}${colour:0:2}</color>" ||
    fail "P123's style $id is not of colour #$colour"
}

test_bad_input() {
  # check_bad INPUT STATUS MESSAGE [ARGS...]: INPUT is a printf format.
  check_bad() {
    local input=$1 want=$2 message=$3
    shift 3
    # shellcheck disable=SC2059
    printf "$input" >bad.csv
    run bad.csv -o bad.kml "$@"
    expect_status "$want" "$message"
    expect_err "$message" "$input"
    [[ ! -e bad.kml ]] || fail "'$input' left a document behind"
    expect_no_temporary "$input"
  }
  check_bad 'name,lon,lat\nA,1,2\nB,x,3\n' 3 'bad.csv:3: field "lon": "x" is not a number'
  check_bad 'name,lon,lat\nA,1,2\nB,1,\n' 3 'bad.csv:3: field "lat": empty'
  check_bad 'name,lon,lat\nA,1\n' 3 'bad.csv:2: field "lat": missing'
  check_bad 'name,lon,lat\nA,180.0000001,2\n' 3 'bad.csv:2: field "lon": "180.0000001" is outside -180..180'
  check_bad 'name,lon,lat\nA,1,-90.5\n' 3 'bad.csv:2: field "lat": "-90.5" is outside -90..90'
  check_bad 'name,lon,lat\nA,1,nan\n' 3 'bad.csv:2: field "lat": "nan" is not a number'
  check_bad 'name,lon,lat\nA,1,1e999\n' 3 'bad.csv:2: field "lat": "1e999" is not a number'
  check_bad 'name,lon,lat\nA,"1,5",2\n' 3 'bad.csv:2: field "lon": "1,5" is not a number (for decimal commas, give --decimal-comma)'
  check_bad 'name,lon,lat\nA,0x10,2\n' 3 'bad.csv:2: field "lon": "0x10" is not a number'
  # Line numbers count CR LF, lone CR, blank lines and line breaks inside quotes.
  check_bad 'name,lon,lat\r\nA,1,2\r\n\r\n"B\r\nC",1,2\r\nD,1,x\r\n' 3 'bad.csv:6: field "lat"'
  check_bad 'name,lon,lat\rA,1,2\r\rB,x,2\r' 3 'bad.csv:4: field "lon"'
  check_bad '\xef\xbb\xbfName,LON,Lat\nA,1,2\n"B\n",1,y\n' 3 'bad.csv:3: field "Lat"'
  # Malformed tables.
  check_bad 'name,lon,lat\nA,1,2\n5" gun,1,2\n' 3 'bad.csv:3: stray quote'
  check_bad 'name,lon,lat\n"A"B,1,2\n' 3 'bad.csv:2: stray quote'
  check_bad 'name,lon,lat\nA,1,2\n"B,1,2\nC,3,4\n' 3 'bad.csv:3: a quoted cell is not closed'
  check_bad '' 3 'bad.csv: the input is empty: it has no header row'
  check_bad '\n\n' 3 'bad.csv: the input is empty'
  check_bad 'name,lat\nA,1\n' 3 'bad.csv: the header has no longitude column (looked for lon, lng, long, longitude, x'
  check_bad 'name,lon\nA,1\n' 3 'the header has no latitude column'
  check_bad 'name,lon,lat\nA,1,2\n' 2 '--lon-column: the header has no column "Easting"; its columns are' \
    --lon-column Easting
  check_bad 'name,lon,lat\nA,1,2\n' 3 'column "lat" cannot be both the name and the latitude' \
    --name-column LAT
  # Text that cannot go into the document.
  check_bad 'name,lon,lat\nA,1,2\nCaf\xe9,1,2\n' 3 'bad.csv:3: field "name": invalid UTF-8 (byte 0xE9'
  check_bad 'name,lon,lat\nA\x01,1,2\n' 3 'bad.csv:2: field "name": control character U+0001'
  check_bad 'name,lon,lat\nA\xef\xbf\xbf,1,2\n' 3 'bad.csv:2: field "name": character U+FFFF is not allowed'
  check_bad 'name,lon,lat\nA\xed\xa0\x80,1,2\n' 3 'field "name": invalid UTF-8 (encoded surrogate U+D800)'
  check_bad 'name,lon,lat\nA\xc0\xaf,1,2\n' 3 'field "name": invalid UTF-8 (byte 0xC0'
  check_bad 'name,lon,lat\nA\xe2\x82,1,2\n' 3 'field "name": invalid UTF-8'
  check_bad 'name,lon,lat,style\nA,1,2,one\n' 3 'bad.csv:2: field "style": "one" is not a style number' \
    --style 1=#000000
  check_bad 'name,lon,lat,colour\nA,1,2,#12345\n' 3 'bad.csv:2: field "colour": "#12345" is not a colour'
  # A file that cannot be read at all is an I/O error.
  run no-such.csv -o bad.kml
  expect_status 1 "missing input"
  expect_err "no-such.csv: No such file or directory" "missing input"
  mkdir folder.csv
  run folder.csv -o bad.kml
  expect_status 1 "folder as input"
  expect_err "folder.csv: is a folder" "folder as input"

  # A bad row found in the second pass, after the document has begun: the earlier file
  # is kept.
  printf 'name,lon,lat\nA,1,2\nB,1,200\n' >late.csv
  echo earlier >late.kml
  run late.csv -o late.kml --description 'single pass'
  expect_status 3 "bad row while writing"
  [[ $(cat late.kml) == earlier ]] || fail "a bad row while writing changed the earlier file"
  expect_no_temporary "bad row while writing"
}

test_skip_invalid() {
  printf 'name,lon,lat\nA,1,2\nB,x,2\nC,3,4\nD,1,91\n\xff,1,2\nF,5,6\n' >some-bad.csv
  run some-bad.csv -o some.kml --skip-invalid
  expect_status 0 "--skip-invalid"
  expect_err 'some-bad.csv:3: field "lon": "x" is not a number (skipped)' "--skip-invalid"
  expect_err 'some-bad.csv:5: field "lat": "91" is outside -90..90 (skipped)' "--skip-invalid"
  expect_err 'some-bad.csv:6: field "name": invalid UTF-8' "--skip-invalid"
  expect_err 'skipped 3 invalid rows of some-bad.csv; wrote 3 points' "--skip-invalid"
  [[ $(grep -c 'skipped' err) == 4 ]] || fail "--skip-invalid: rows reported more than once: $(cat err)"
  grep -qF '<description>3 points</description>' some.kml || fail "--skip-invalid: count includes skipped rows"
  local names
  names=$(tr '\r' '\n' <some.kml | grep -aoE '<name>[A-Z]</name>' | tr -d '\n')
  [[ $names == '<name>A</name><name>C</name><name>F</name>' ]] || fail "--skip-invalid wrote $names"
  # Past ten, skipped rows are only counted.
  awk 'BEGIN { print "name,lon,lat"; for (i = 0; i < 25; i++) print "P" i ",x,1"; print "ok,1,1" }' >many-bad.csv
  run many-bad.csv -o many.kml --skip-invalid
  expect_status 0 "many skipped"
  [[ $(grep -c '(skipped)' err) == 10 ]] || fail "skipped rows are not capped at ten notes"
  expect_err 'skipped 25 invalid rows' "many skipped"
  run many-bad.csv -o many.kml --skip-invalid --quiet
  expect_quiet "--quiet"
  # Without the option, the first bad row stops the run.
  run some-bad.csv -o some.kml
  expect_status 3 "without --skip-invalid"
}

test_encoding() {
  # cp1252: é, the euro sign and a right single quote, all outside Latin-1's shared part.
  printf 'name,lon,lat\nCaf\xe9 \x80 l\x92eau,2.35,48.85\n' >cp1252.csv
  run cp1252.csv -o cp1252.kml --encoding cp1252
  expect_status 0 "cp1252"
  grep -qF '<name>Café € l’eau</name>' cp1252.kml || fail "cp1252 not converted"
  xmllint --noout cp1252.kml || fail "converted document is not well-formed"
  # Unconverted, the same bytes are not UTF-8.
  run cp1252.csv -o cp1252.kml
  expect_status 3 "cp1252 read as UTF-8"
  expect_err 'cp1252.csv:2: field "name": invalid UTF-8 (byte 0xE9 at offset 3); for input in another encoding, name it with --encoding' \
    "cp1252 read as UTF-8"
  # A byte cp1252 leaves undefined, with its line.
  printf 'name,lon,lat\nA,1,2\nB\x81,1,2\n' >undefined.csv
  run undefined.csv -o undefined.kml --encoding CP1252
  expect_status 3 "undefined cp1252 byte"
  expect_err 'undefined.csv:3: not valid CP1252 text (byte 0x81)' "undefined cp1252 byte"
  # Latin-1 as TSV, and UTF-16 with its byte-order mark, both from other encodings.
  printf 'name\tlon\tlat\nK\xf8benhavn\t12.57\t55.68\n' >latin1.tsv
  run latin1.tsv -o latin1.kml --encoding latin1
  expect_status 0 "latin1"
  grep -qF '<name>København</name>' latin1.kml || fail "latin1 not converted"
  printf 'name,lon,lat\nŁódź,19.46,51.76\n' | iconv -f UTF-8 -t UTF-16 >utf16.csv
  run utf16.csv -o utf16.kml --encoding UTF-16
  expect_status 0 "UTF-16"
  grep -qF '<name>Łódź</name>' utf16.kml || fail "UTF-16 not converted"
  # Input that stops inside a character.
  { printf 'name,lon,lat\nA,1,2\n' | iconv -f UTF-8 -t UTF-16LE; printf 'B'; } >cut.csv
  run cut.csv -o cut.kml --encoding UTF-16LE
  expect_status 3 "input cut inside a character"
  expect_err 'ends inside a UTF-16LE character' "input cut inside a character"
}

test_output_failure() {
  awk 'BEGIN { print "name,lon,lat"; for (i = 0; i < 5000; i++) printf "Point %d,%.5f,%.5f\n", i, i % 360 - 180, i % 180 - 90 }' \
    >big.csv
  # A file-size limit of 64 KiB: the write fails half-way (bash counts 1024-byte blocks).
  echo earlier >out.kml
  set +e
  bash -c 'ulimit -f 64; exec "$0" "$@"' "$program" big.csv -o out.kml >/dev/null 2>err
  status=$?
  set -e
  expect_status 1 "file-size limit"
  expect_err "out.kml: the file size limit was reached (error code 27)" "file-size limit"
  [[ $(cat out.kml) == earlier ]] || fail "file-size limit: the earlier file was changed"
  expect_no_temporary "file-size limit"

  # A target whose folder is a regular file, and a folder as the target.
  echo file >plain
  run big.csv -o plain/out.kml
  expect_status 1 "folder is a file"
  expect_err "plain/out.kml: no such folder, or the path is too long (error code 3)" "folder is a file"
  mkdir target.kml
  run big.csv -o target.kml
  expect_status 1 "folder as target"
  expect_err "target.kml: access denied, or the path is a folder (error code 5)" "folder as target"
  [[ -d target.kml && -z $(ls -A target.kml) ]] || fail "folder as target: the folder was changed"
  run big.csv -o missing/out.kml
  expect_status 1 "missing folder"
  expect_err "missing/out.kml: no such folder, or the path is too long (error code 3)" "missing folder"
  expect_no_temporary "target failures"

  # Standard output closed: the write fails and says so, rather than landing in a file
  # opened later on the same descriptor.
  set +e
  "$program" big.csv >&- 2>err
  status=$?
  set -e
  expect_status 1 "closed standard output"
  expect_err "standard output: Bad file descriptor (error code 9)" "closed standard output"

  # A reader that goes away, where SIGPIPE is ignored (as under many a scripting host):
  # the message is the library's own, not "Unknown error".
  set +e
  (trap '' PIPE; exec "$program" big.csv 2>err) | true
  status=${PIPESTATUS[0]}
  set -e
  expect_status 1 "closed pipe"
  expect_err "standard output: the reader closed the pipe (error code 232)" "closed pipe"

  # In place of a rename, a device or a pipe is written as it is.
  run big.csv -o /dev/null
  expect_status 0 "/dev/null"
  [[ -c /dev/null ]] || fail "/dev/null is no longer a device"

  # An earlier file's mode is kept; a link's file is replaced, the link kept.
  echo earlier >kept.kml
  chmod 640 kept.kml
  ln -s kept.kml link.kml
  run big.csv -o link.kml
  expect_status 0 "through a link"
  [[ -L link.kml ]] || fail "the link was replaced"
  [[ $(stat -c %a kept.kml) == 640 ]] || fail "the earlier file's mode was not kept"
  grep -q '<kml' kept.kml || fail "the linked file was not written"
}

test_progress() {
  # The progress line shows on a terminal only, and not with --quiet.
  mkfifo slow.csv
  local command
  for quiet in "" --quiet; do
    { printf 'name,lon,lat\nA,1,2\n'; sleep 1; printf 'B,3,4\n'; } >slow.csv &
    command=$(printf '%q ' "$program" slow.csv -o slow.kml $quiet)
    script -qec "$command" /dev/null >tty.txt </dev/null || fail "run on a terminal failed: $(cat tty.txt)"
    wait
    if [[ -z $quiet ]]; then
      grep -qE 'pinscribe: writing [0-9]+ rows +[0-9]+ rows/s' tty.txt || fail "no progress on a terminal: $(cat -v tty.txt)"
    else
      [[ ! -s tty.txt ]] || fail "--quiet still printed: $(cat -v tty.txt)"
    fi
  done
  [[ $(grep -c '<Placemark>' slow.kml) == 2 ]] || fail "progress run lost points"
  # Not a terminal: nothing at all.
  { printf 'name,lon,lat\nA,1,2\n'; sleep 1; printf 'B,3,4\n'; } >slow.csv &
  run slow.csv -o slow.kml
  wait
  expect_status 0 "progress off a terminal"
  ! grep -q 'rows/s' err || fail "progress off a terminal: $(cat err)"
}

# Every column and option of the C API's document at once.
make_every() {
  run "$data/every.csv" --name "Every column" --folder-column region --colour-by kind \
    --balloon '{name} ({kind}): {population} people. {desc}' --icon https://example.org/pin.png \
    --icon-scale 1.5 --label-scale 0.8 --altitude-mode absolute "$@"
}

test_columns() {
  make_every -o every.kml --verbose
  expect_status 0 "every column"
  compare_golden every.kml every.kml
  xmllint --noout every.kml || fail "every.kml is not well-formed XML"
  # The legend: one line per category, in order of first appearance.
  expect_err 'colour #E69F00 (orange): "peak"' "legend"
  expect_err 'wrote 5 points (4 styles, 2 folders) to every.kml' "final note"
  [[ $(grep -c 'pinscribe: colour' err) == 1 ]] || fail "legend lists other than the one category: $(cat err)"
  make_every -o every.kml --quiet
  expect_quiet "--quiet silences the legend"

  # The description column without --balloon; --data none and a list; CSS colour names.
  run "$data/every.csv" -o plain.kml --data none -q
  expect_status 0 "--data none"
  grep -qF '<description>First climbed in 1865, by &lt;Whymper&gt; &amp; party</description>' plain.kml ||
    fail "the description column is not the balloon"
  ! grep -q '<ExtendedData>' plain.kml || fail "--data none kept data"
  grep -qF '<color>FF4763FF</color>' plain.kml || fail "the CSS name tomato is not #FF6347"
  run "$data/every.csv" -o some.kml --data 'NOTES, population' -q
  expect_status 0 "--data COL,COL"
  local names
  names=$(grep -o 'Data name="[a-z]*"' some.kml | sort -u | tr '\n' ' ')
  [[ $names == 'Data name="notes" Data name="population" ' ]] || fail "--data list kept $names"
  grep -A1 -m1 'name="population"' some.kml | grep -q 'name="notes"' || fail "--data is not in header order"

  # Usage errors of the new options: exit 2, nothing written.
  local -a usage_cases=(
    '--balloon {nope}|--balloon: the header has no column "nope"; its columns are "name", "lon"'
    '--balloon {name|--balloon: a '"'"'{'"'"' without its '"'"'}'"'"''
    '--data name,nope|--data: the header has no column "nope"'
    '--folder-column nope|--folder-column: the header has no column "nope"'
    '--colour-by nope|--colour-by: the header has no column "nope"'
    '--altitude-mode high|--altitude-mode: high not in'
    '--icon-scale 0|--icon-scale'
    '--classic --balloon x|--balloon needs the new writer: it cannot go with --classic'
    '--classic --kmz|--kmz needs the new writer'
  )
  local entry
  for entry in "${usage_cases[@]}"; do
    # shellcheck disable=SC2086
    run "$data/every.csv" -o bad.kml ${entry%%|*}
    expect_status 2 "${entry%%|*}"
    expect_err "${entry#*|}" "${entry%%|*}"
    [[ ! -e bad.kml ]] || fail "${entry%%|*}: wrote a document"
  done
  # Bad cells of the new columns: exit 3, naming the field.
  printf 'name,lon,lat,alt,time,colour\nok,1,2,,,\nA,1,2,high,,\nB,1,2,,31/05/2024,\nC,1,2,,,mauve\nD,1,2,,2024-13-01,\n' >bad.csv
  run bad.csv -o bad.kml --skip-invalid
  expect_status 0 "bad new cells"
  expect_err 'bad.csv:3: field "alt": "high" is not a number (metres) (skipped)' "altitude"
  expect_err 'bad.csv:4: field "time": "31/05/2024" is not an ISO 8601 date or date-time' "time"
  expect_err 'bad.csv:5: field "colour": "mauve" is not a colour (#RRGGBB or a CSS name)' "CSS name"
  expect_err 'bad.csv:6: field "time": "2024-13-01"' "month 13"
  run "$data/every.csv" -o x.KMZ --classic
  expect_status 2 "--classic to .kmz"
  expect_err "--classic writes KML only" "--classic to .kmz"
  [[ ! -e x.KMZ ]] || fail "--classic to .kmz: wrote a document"
  printf 'name,lon,lat,n\xe9\nA,1,2,ok\n' >bad-header.csv
  run bad-header.csv -o bad.kml
  expect_status 3 "a data column's name not UTF-8"
  expect_err 'bad-header.csv:1: the name of column 4: invalid UTF-8 (byte 0xE9' "a data column's name not UTF-8"
  printf 'name,lon,lat,notes\nA,1,2,ok\nB,1,2,bad\x01\n' >bad-data.csv
  run bad-data.csv -o bad.kml
  expect_status 3 "bad data cell"
  expect_err 'bad-data.csv:3: field "notes": control character U+0001' "bad data cell"

  # Past the palette's eight colours a longer palette takes over, each value its own.
  awk 'BEGIN { print "name,lon,lat,k"; for (i = 0; i < 10; i++) printf "P%d,1,2,v%d\n", i, i }' >ten.csv
  run ten.csv -o ten.kml --colour-by k --verbose
  expect_status 0 "ten categories"
  ! grep -q 'share a colour' err || fail "ten categories share colours: $(cat err)"
  expect_err 'colour #F3C300 (vivid yellow): "v0"' "ten categories"
  expect_err 'colour #0067A5 (strong blue): "v9"' "ten categories"
  # Folders from a category column whose rows are not adjacent, read from a pipe.
  awk 'BEGIN { print "name,lon,lat,group"; for (i = 0; i < 30; i++) printf "P%d,%d,%d,g%d\n", i, i, i, i % 3 }' \
    >groups.csv
  set +e
  cat groups.csv | "$program" --folder-column group -q >groups.kml 2>err
  status=$?
  set -e
  expect_status 0 "folders from a pipe"
  [[ $(grep -c '<Folder>' groups.kml) == 3 ]] || fail "not one folder per group"
  local order
  order=$(tr -d ' \n' <groups.kml | grep -oE '<Folder><name>g[0-9]</name><Placemark><name>P[0-9]+' | tr '\n' ' ')
  [[ $order == '<Folder><name>g0</name><Placemark><name>P0 <Folder><name>g1</name><Placemark><name>P1 <Folder><name>g2</name><Placemark><name>P2 ' ]] ||
    fail "folders not in order of first appearance: $order"
}

# Folders are written from the points set aside by the first pass, held in memory or,
# past what memory holds, in a temporary file; where there can be no such file, by
# reading the input once per folder: the same document.
test_folders() {
  /usr/bin/python3 - <<'PY'
import csv, random
random.seed(3)
with open("tricky.csv", "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["name", "lon", "lat", "grp", " notes ", "alt"])
    for i in range(3000):
        notes = random.choice(["plain", "with, comma", 'with "quote"', "two\nlines", "", "  spaced, out  ", "x" * 300])
        row = [f"P{i}", f"{random.uniform(-180, 180):.5f}", f"{random.uniform(-90, 90):.5f}",
               f"g{random.randint(0, 29)}", notes, random.choice(["", "12.5", "-3"])]
        w.writerow(row[:4] if i % 97 == 0 else row)
PY
  run tricky.csv --folder-column grp -o spooled.kml -q
  expect_status 0 "folders from spools"
  set +e
  bash -c 'ulimit -n 40; exec "$0" "$@"' "$program" tricky.csv --folder-column grp -o reread.kml -q 2>err
  status=$?
  set -e
  expect_status 0 "folders with few files open"
  cmp -s spooled.kml reread.kml || fail "spools and few files open give different documents"
  # A file or a pipe, with room for few files.
  set +e
  bash -c 'ulimit -n 75; exec "$0" "$@"' "$program" tricky.csv --folder-column grp -o midway.kml -q 2>err
  status=$?
  set -e
  expect_status 0 "folders by reading again midway"
  cmp -s spooled.kml midway.kml || fail "spools dropped midway give another document"
  set +e
  cat tricky.csv | bash -c 'ulimit -n 75; exec "$0" "$@"' "$program" - --name tricky.csv --folder-column grp -q \
    -o piped.kml 2>err
  status=${PIPESTATUS[1]}
  set -e
  expect_status 0 "a pipe's folders by reading again midway"
  cmp -s spooled.kml piped.kml || fail "a pipe's folders read again give another document"
  # A TMPDIR that takes no file: a file's rows are not set aside but read again.
  local mode
  for mode in --folder-column --colour-by; do
    run tricky.csv $mode grp -o aside.kml -q
    TMPDIR=$work/no-such-folder run tricky.csv $mode grp -o again.kml -q
    expect_status 0 "$mode without a TMPDIR"
    cmp -s aside.kml again.kml || fail "$mode: rows read again without a TMPDIR give another document"
  done
  [[ $(grep -c '<Folder>' spooled.kml) == 30 && $(grep -c '<Placemark>' spooled.kml) == 3000 ]] ||
    fail "not 30 folders of 3000 placemarks in all"
  grep -qF '<Data name="notes"><value>two' spooled.kml || fail "a cell's line break lost in the spool"
  grep -qF '<value>  spaced, out  </value>' spooled.kml || fail "a quoted cell's spaces lost in the spool"

  # More points than memory holds (some 12 MB of them).
  awk 'BEGIN { srand(5); print "name,lon,lat,grp,notes"; pad = sprintf("%3000s", ""); gsub(/ /, "n", pad)
               for (i = 0; i < 4000; i++)
                 printf "P%d,%.5f,%.5f,g%d,%s%d\n", i, rand() * 360 - 180, rand() * 180 - 90, i % 13, pad, i }' >wide.csv
  # Colours of a ramp (more distinct latitudes than categories) and sizes, chosen in the
  # first pass, name the styles that reading again names.
  local wide=(--folder-column grp --colour-by lat --scale-by lon)
  run wide.csv "${wide[@]}" -o wide.kml -q
  expect_status 0 "folders past memory"
  [[ $(grep -c '<Placemark>' wide.kml) == 4000 && $(grep -c '<styleUrl>#smL[0-9]*-s' wide.kml) -gt 3000 ]] ||
    fail "folders past memory: not 4000 placemarks, most of a size class"
  # Without a TMPDIR, or without room for one more open file, a file is read again.
  TMPDIR=$work/no-such-folder run wide.csv "${wide[@]}" -o wide-again.kml -q
  expect_status 0 "folders past memory without a TMPDIR"
  cmp -s wide.kml wide-again.kml || fail "folders past memory without a TMPDIR give another document"
  set +e
  bash -c 'ulimit -n 40; exec "$0" "$@"' "$program" wide.csv "${wide[@]}" -o wide-few.kml -q 2>err
  status=$?
  set -e
  expect_status 0 "folders past memory with few files open"
  cmp -s wide.kml wide-few.kml || fail "folders past memory with few files open give another document"
  # A pipe's points go to the file, which leaves nothing behind; a pipe cannot be read
  # again: without a TMPDIR the run fails.
  mkdir -p wide-spool
  set +e
  cat wide.csv | TMPDIR=$work/wide-spool "$program" - --name wide.csv "${wide[@]}" -o wide-piped.kml -q 2>err
  status=${PIPESTATUS[1]}
  set -e
  expect_status 0 "a pipe's folders past memory"
  cmp -s wide.kml wide-piped.kml || fail "a pipe's folders past memory give another document"
  [[ -z $(ls -A wide-spool) ]] || fail "the points' file is left in TMPDIR: $(ls -A wide-spool)"
  set +e
  cat wide.csv | TMPDIR=$work/no-such-folder "$program" - --folder-column grp -o wide-lost.kml -q 2>err
  status=${PIPESTATUS[1]}
  set -e
  expect_status 1 "a pipe's folders past memory without a TMPDIR"
  expect_err "cannot make a temporary file in $work/no-such-folder" "a pipe's folders without a TMPDIR"
  [[ ! -e wide-lost.kml ]] || fail "a pipe's folders without a TMPDIR: a document was put in place"
}

# A 200-row table as GDAL reads it back: every ExtendedData field, every folder.
test_gdal() {
  awk 'BEGIN { srand(7); print "name,lon,lat,region,population,note"
    for (i = 0; i < 200; i++) printf "Site %d,%.5f,%.5f,R%d,%d,\"n, %d\"\n", i, rand() * 360 - 180, rand() * 180 - 90, i % 4, i * 10, i }' \
    >sites.csv
  run sites.csv -o sites.kml --folder-column region -q
  expect_status 0 "200 rows"
  ogrinfo -ro -al --config OGR_SKIP KML sites.kml >ogr.txt || fail "ogrinfo cannot read sites.kml"
  [[ $(grep -c '^OGRFeature' ogr.txt) == 200 ]] || fail "GDAL reads $(grep -c '^OGRFeature' ogr.txt) features, not 200"
  [[ $(grep -c '^Layer name: R' ogr.txt) == 4 ]] || fail "GDAL does not see the four folders as layers"
  for field in region population note; do
    [[ $(grep -cE "^  $field \(String\) = " ogr.txt) == 200 ]] || fail "GDAL lacks field $field on some features"
  done
  grep -qF '  note (String) = n, 137' ogr.txt || fail "a quoted cell's comma lost on the way"
  grep -qF '  population (String) = 1990' ogr.txt || fail "the last row's population is missing"
}

test_kmz() {
  printf 'name,lon,lat,notes\nA & B,1,2,x\nÜ,3,4,y\n' >t.csv
  run t.csv -o t.kmz -q
  expect_status 0 "-o .kmz"
  run t.csv -o t.kml -q
  unzip -tq t.kmz >unzip.txt || fail "unzip -t: $(cat unzip.txt)"
  [[ $(unzip -Z1 t.kmz) == doc.kml ]] || fail "the KMZ holds $(unzip -Z1 t.kmz | tr '\n' ' ')"
  /usr/bin/python3 - t.kmz t.kml <<'PY' || fail "Python's zipfile does not read back the KML"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    assert z.read("doc.kml") == open(sys.argv[2], "rb").read()
PY
  [[ $(ogrinfo -ro -al -q t.kmz | grep -c '^OGRFeature') == 2 ]] || fail "GDAL does not read the KMZ's two points"
  # --kmz on standard output and under another name; any other ending is KML.
  run t.csv --kmz -q
  expect_status 0 "--kmz to standard output"
  cmp -s out t.kmz || fail "--kmz on standard output differs from -o t.kmz"
  "$program" t.csv --kmz -q | cat >piped.kmz
  cmp -s piped.kmz t.kmz || fail "--kmz through a pipe differs from -o t.kmz"
  run t.csv -o T.KMZ -q
  [[ $(head -c 2 T.KMZ) == PK ]] || fail ".KMZ in capitals is not KMZ"
  run t.csv -o t.zip --kmz -q
  [[ $(head -c 2 t.zip) == PK ]] || fail "--kmz does not force KMZ"
  run t.csv -o t.xml -q
  [[ $(head -c 5 t.xml) == '<?xml' ]] || fail "another ending is not KML"
  # --kmz-level: the same document, fewer bytes for more time.
  awk 'BEGIN { print "name,lon,lat,kind"; for (i = 0; i < 3000; i++) printf "P%d,%.6f,%.6f,k%d\n", i, i * 0.1 - 150, i * 0.02 - 30, i % 5 }' >many.csv
  run many.csv -o many.kml -q
  local level
  for level in 1 9; do
    run many.csv -o "l$level.kmz" --kmz-level "$level" -q
    expect_status 0 "--kmz-level $level"
    [[ $(unzip -p "l$level.kmz" doc.kml | cmp - many.kml && echo same) == same ]] ||
      fail "--kmz-level $level: doc.kml differs from the KML"
  done
  run many.csv -o l6.kmz -q
  (($(stat -c %s l1.kmz) > $(stat -c %s l6.kmz) && $(stat -c %s l6.kmz) > $(stat -c %s l9.kmz))) ||
    fail "--kmz-level: sizes $(stat -c %s l1.kmz) $(stat -c %s l6.kmz) $(stat -c %s l9.kmz) are not in order"
}

test_european() {
  # A spreadsheet's semicolons and decimal commas: found by themselves, and said.
  printf 'Name;Lat;Lon;Höhe\nBerlin;52,52;13,405;34,5\nWien;48,2082;16,3738;\n' >eu.csv
  run eu.csv --delimiter ';' -o eu.kml --altitude-column Höhe
  expect_status 0 "decimal commas found"
  expect_err "reading the coordinates' decimal commas (52,52)" "decimal commas found"
  grep -qF '<coordinates>13.405,52.52,34.5</coordinates>' eu.kml || fail "decimal commas misread"
  run eu.csv --delimiter ';' --decimal-comma -o eu2.kml -q --altitude-column Höhe
  expect_status 0 "--decimal-comma"
  cmp -s eu.kml eu2.kml || fail "--decimal-comma reads otherwise than found"
  printf 'name,lon,lat\nA,"1,5",2.5\n' >mixed.csv
  run mixed.csv --decimal-comma -o m.kml
  expect_status 3 "a full stop with --decimal-comma"
  expect_err 'mixed.csv:2: field "lat": "2.5" is not a number with a decimal comma' "full stop"
  # The wrong delimiter: the header is one cell, and the message says which to use.
  run eu.csv -o eu.kml
  expect_status 3 "semicolons read as commas"
  expect_err "the header is one cell holding ';': is the table separated by semicolons? Read it with --delimiter ';'" "semicolons"
  printf 'name\tlon\tlat\nA\t1\t2\n' >tabs.csv
  run tabs.csv -o tabs.kml
  expect_status 3 "tabs read as commas"
  expect_err "the header is one cell holding tabs: is the table tab-separated? Read it with --tsv" "tabs"
  # UTF-16 with a byte-order mark, either order, without --encoding.
  local order
  for order in LE BE; do
    { if [[ $order == LE ]]; then printf '\xff\xfe'; else printf '\xfe\xff'; fi
      printf 'name,lon,lat\nŁódź,19.46,51.76\n' | iconv -f UTF-8 -t UTF-16$order; } >utf16.csv
    run utf16.csv -o utf16.kml -q
    expect_status 0 "UTF-16$order by its mark"
    grep -qF '<name>Łódź</name>' utf16.kml || fail "UTF-16$order by its mark not converted"
  done
}

test_messages() {
  printf 'name,lon,lat\nA,1,2\n' >one.csv
  # Each new bad input: its message and exit status.
  local -a cases=(
    'name,lon,lat\nA,x,1\nB,y,2\n|--skip-invalid|3|no valid row: all 2 rows were skipped'
    'name,lon,lat\nA,1,2\nplain,1,2\nsay "hi",1,2\n||3|bad.csv:4: stray quote in "say \"hi\",1,2"'
    'name,lon,lat\nA\x00B,1,1\n||3|bad.csv:2: field "name": control character U+0000 is not allowed in XML'
    'name,lon,Name,lat\nA,1,B,2\n||3|the header names two columns "name" and "Name" (columns 1 and 3)'
  )
  local entry input args want message
  for entry in "${cases[@]}"; do
    IFS='|' read -r input args want message <<<"$entry"
    # shellcheck disable=SC2059
    printf "$input" >bad.csv
    # shellcheck disable=SC2086
    run bad.csv -o bad.kml $args
    expect_status "$want" "$message"
    expect_err "$message" "$message"
    [[ ! -e bad.kml ]] || fail "$message: wrote a document"
  done
  # A NUL in a quoted excerpt is shown, not the end of the message.
  printf 'name,lon,lat\nA,1\x002,3\n' >nul.csv
  run nul.csv -o bad.kml
  expect_status 3 "NUL in a cell"
  expect_err 'nul.csv:2: field "lon": "1\x002" is not a number' "NUL in a cell"
  # A cell over the limit names the limit and its column.
  { printf 'name,lon,lat,notes\nA,1,2,"'; head -c 1100000 /dev/zero | tr '\0' a; printf '"\n'; } >long.csv
  run long.csv -o bad.kml
  expect_status 3 "cell over the limit"
  expect_err 'long.csv:2: a cell of column "notes" is longer than the limit of 1 MiB' "cell over the limit"
}

test_robustness() {
  # A logger still appending rows, in colours the first pass never saw, between and
  # during the passes: an error, never a crash or a wrong document.
  awk 'BEGIN { print "name,lon,lat,colour"; for (i = 0; i < 100000; i++) printf "P%d,1,2,#%06X\n", i, i % 50 }' >growing.csv
  (for i in $(seq 2000); do echo "late$i,3,4,#ABCDEF" >>growing.csv; sleep 0.005; done) &
  local logger=$!
  run growing.csv -o growing.kml
  kill "$logger" 2>/dev/null || true
  wait "$logger" 2>/dev/null || true
  expect_status 3 "growing input"
  expect_err 'growing.csv: the input changed while it was read' "growing input"
  [[ ! -e growing.kml ]] || fail "growing input: a document was written"
  expect_no_temporary "growing input"
  # -o naming the input, directly or through a link: refused, the table kept.
  printf 'name,lon,lat\nA,1,2\n' >table.csv
  cp table.csv kept.csv
  ln -s table.csv link.kml
  local target
  for target in table.csv ./table.csv link.kml; do
    run table.csv -o "$target"
    expect_status 2 "-o $target"
    expect_err "-o $target names the input file table.csv" "-o $target"
    cmp -s table.csv kept.csv || fail "-o $target: the table was changed"
  done
  set +e
  "$program" -o table.csv <table.csv >/dev/null 2>err
  status=$?
  set -e
  expect_status 2 "-o naming the redirected input"
  cmp -s table.csv kept.csv || fail "-o naming the redirected input: the table was changed"
  set +e
  "$program" table.csv >>table.csv 2>err
  status=$?
  set -e
  expect_status 2 "standard output appended to the input"
  expect_err "standard output is the input file table.csv" "standard output appended to the input"
  cmp -s table.csv kept.csv || fail "standard output appended to the input: the table was changed"

  # -o /dev/stdout appended to a log appends, with either writer.
  local classic
  for classic in "" --classic; do
    echo "earlier line" >log
    # shellcheck disable=SC2086
    "$program" table.csv -o /dev/stdout -q $classic >>log
    [[ $(head -n 1 log) == "earlier line" ]] || fail "-o /dev/stdout $classic >> log replaced the log"
    grep -q '<name>A</name>' log || fail "-o /dev/stdout $classic >> log lost the document"
  done

  # A closed pipe on standard error (notes to '| head'), and the other default-fatal
  # signals: the process ends by the signal and leaves no temporary file.
  awk 'BEGIN { print "name,lon,lat"; for (i = 0; i < 30; i++) print "P" i ",x,1" }' >notes.csv
  mkfifo slow.csv
  # The rows come once the reader of standard error is surely gone.
  { head -n 1 notes.csv; sleep 0.5; tail -n +2 notes.csv; } >slow.csv &
  set +e
  "$program" slow.csv --skip-invalid --description x -o piped.kml 2>&1 | true
  status=${PIPESTATUS[0]}
  set -e
  wait
  expect_status 141 "SIGPIPE on standard error"
  [[ ! -e piped.kml ]] || fail "SIGPIPE: a document was put in place"
  expect_no_temporary "SIGPIPE"
  local signal number
  # (SIGINT and SIGQUIT are not tried: a shell starts background jobs with them ignored.)
  # Killed while writing: the temporary file goes with the process.
  for signal in TERM USR1 ALRM HUP PIPE; do
    { printf 'name,lon,lat\nA,1,2\n'; exec sleep 30; } >slow.csv 2>/dev/null &
    local writer=$!
    "$program" slow.csv -o killed.kml --description x 2>err &
    local pid=$!
    local i
    for i in $(seq 50); do
      [[ -n $(find . -name 'killed.kml*tmp*') ]] && break
      sleep 0.1
    done
    [[ -n $(find . -name 'killed.kml*tmp*') ]] || fail "SIG$signal: no temporary file while writing"
    kill -"$signal" "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
    number=$(kill -l "$signal")
    expect_status $((128 + number)) "SIG$signal"
    [[ ! -e killed.kml ]] || fail "SIG$signal: a document was put in place"
    expect_no_temporary "SIG$signal"
  done

  # A pipe spooled for its colours leaves nothing in TMPDIR.
  mkdir spool
  set +e
  cat "$data/colours.csv" | TMPDIR=$work/spool "$program" -q --style 1=#808080 --folder-column name >spooled.kml 2>err
  status=$?
  set -e
  expect_status 0 "spooled pipe"
  [[ -z $(ls -A spool) ]] || fail "the spool is left in TMPDIR: $(ls -A spool)"
}

# A group in a file of its own: <group>_group.sh beside this one defines test_<group>.
if [[ -f $here/${group}_group.sh ]]; then
  # shellcheck source=/dev/null
  source "$here/${group}_group.sh"
fi

# without_override CMD...: runs CMD as a caller that file permissions bind. Root keeps its
# uid but loses the capabilities that let it write any file, as CI runs as root.
without_override() {
  if [[ $(id -u) == 0 ]]; then
    setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search -- "$@"
  else
    "$@"
  fi
}

test_targets() {
  printf 'name,lon,lat\nA,1,2\n' >p.csv
  # A read-only target is refused, as the eight operations refuse it, and kept.
  local classic
  for classic in "" --classic; do
    echo earlier >ro.kml
    chmod 444 ro.kml
    set +e
    # shellcheck disable=SC2086
    without_override "$program" p.csv -o ro.kml $classic >out 2>err
    status=$?
    set -e
    expect_status 1 "read-only target $classic"
    expect_err "(error code 5" "read-only target $classic"
    [[ $(cat ro.kml) == earlier ]] || fail "read-only target $classic: the file was replaced"
    expect_no_temporary "read-only target $classic"
    rm -f ro.kml
  done
  # A link to a file that does not exist yet: the file is created, the link kept.
  for classic in "" --classic; do
    rm -f dangling.kml named.kml
    ln -s named.kml dangling.kml
    # shellcheck disable=SC2086
    run p.csv -o dangling.kml -q $classic
    expect_status 0 "dangling link $classic"
    [[ -L dangling.kml ]] || fail "dangling link $classic: the link was replaced"
    grep -q '<name>A</name>' named.kml 2>/dev/null || fail "dangling link $classic: the file it names was not written"
  done
  # The document on standard error, by name or as standard output: no note inside it.
  local target
  for target in /dev/stderr /dev/fd/2 ""; do
    set +e
    if [[ -n $target ]]; then
      "$program" p.csv --name doc -o "$target" >out 2>doc.kml
    else
      "$program" p.csv --name doc >doc.kml 2>&1
    fi
    status=$?
    set -e
    expect_status 0 "document on standard error (${target:-2>&1})"
    ! grep -q 'pinscribe:' doc.kml || fail "notes inside the document on ${target:-2>&1}: $(grep 'pinscribe:' doc.kml)"
    xmllint --noout doc.kml || fail "the document on ${target:-2>&1} is not well-formed"
  done
  # POSIX paths are bytes: one that is not UTF-8 is written as it is named.
  run p.csv -o $'caf\xe9.kml' -q
  expect_status 0 "a path that is not UTF-8"
  grep -q '<name>A</name>' $'caf\xe9.kml' || fail "a path that is not UTF-8 was not written"
  # A descriptor that is not open is said so, not taken for standard output.
  run p.csv -o /dev/fd/99
  expect_status 1 "/dev/fd/99"
  expect_err "/dev/fd/99: no such open file descriptor" "/dev/fd/99"
}

test_refusals() {
  # A row longer than the header: named with both counts; a split decimal comma gets a hint.
  printf 'name,lon,lat\nA,1,2\nBerlin,13,4,52,5\n' >long.csv
  run long.csv -o long.kml
  expect_status 3 "row longer than the header"
  expect_err 'long.csv:3: the row has 5 cells, the header 3 columns (if a number has a decimal comma' "long row"
  [[ ! -e long.kml ]] || fail "row longer than the header: a document was written"
  run long.csv -o long.kml --skip-invalid
  expect_status 0 "long row skipped"
  expect_err 'long.csv:3: the row has 5 cells, the header 3 columns' "long row skipped"
  printf 'name,lon,lat\nA,1.5,2.5,x\n' >wide.csv
  run wide.csv -o wide.kml
  expect_err 'wide.csv:2: the row has 4 cells, the header 3 columns' "long row, no split number"
  ! grep -q 'decimal comma' err || fail "long row without a split number gets the decimal-comma hint"
  # Coordinates from a position column: no longitude or latitude cell to look beside.
  printf 'name,coords\nA,52.5 13.4,x\n' >long-position.csv
  run long-position.csv -o long.kml
  expect_status 3 "long row, position column"
  expect_err 'long-position.csv:2: the row has 3 cells, the header 2 columns' "long row, position column"
  # Blank cells past the header (trailing separators) lose nothing.
  printf 'name,lon,lat\nA,1,2,, \n' >trailing.csv
  run trailing.csv -o trailing.kml -q
  expect_status 0 "trailing blank cells"

  # Values the library refuses are refused per row, with their line, never as an output
  # failure that loses every row; --skip-invalid skips them.
  local when
  for when in 2023-02-29 2024-02-30 2024-04-31 2024-01-01T00:00:00+14:01 2024-01-01T00:00:00-14:59; do
    printf 'name,lon,lat,time\nA,1,2,2024-02-29\nB,1,2,%s\n' "$when" >times.csv
    run times.csv -o times.kml
    expect_status 3 "time $when"
    expect_err "times.csv:3: field \"time\": \"$when\" is not an ISO 8601 date" "time $when"
    run times.csv -o times.kml --skip-invalid -q
    expect_status 0 "time $when skipped"
    [[ $(grep -c '<Placemark>' times.kml) == 1 ]] || fail "time $when: the valid row was not kept"
  done
  printf 'name,lon,lat,time\nA,1,2,2024-01-01T00:00:00+14:00\n' >edge.csv
  run edge.csv -o edge.kml -q
  expect_status 0 "offset +14:00"

  # Options the library would refuse: a usage error naming the option, before any output.
  local -a cases=(
    $'--icon\x1fa\x01b|--icon "a\\x01b": text holds a character that XML 1.0 forbids'
    $'--icon\x1fa\xffb|--icon "a\\xFFb": text is not valid UTF-8'
    $'--label-scale\x1fnan|--label-scale nan: number is not finite'
    $'--label-scale\x1f-1|--label-scale -1: number is not finite'
    $'--icon-scale\x1fnan|--icon-scale nan: number is not finite'
    $'--icon-scale\x1finf|--icon-scale inf: number is not finite'
    $'--icon-scale\x1f0|pinscribe: --icon-scale 0: the scale must be above 0'
  )
  local entry option value message
  printf 'name,lon,lat\nA,1,2\n' >p.csv
  for entry in "${cases[@]}"; do
    IFS=$'\x1f' read -r option value <<<"${entry%%|*}"
    message=${entry#*|}
    run p.csv -o opt.kml "$option" "$value"
    expect_status 2 "$option $value"
    expect_err "$message" "$option $value"
    [[ $(wc -l <err) == 1 ]] || fail "$option $value: more than one line: $(cat err)"
    [[ ! -e opt.kml ]] || fail "$option $value: a document was written"
  done
  # --label-scale 0 hides the labels: a LabelStyle of scale 0 in every style.
  run p.csv -o labels.kml --label-scale 0 -q
  expect_status 0 "--label-scale 0"
  tr -d ' \n' <labels.kml | grep -qF '<LabelStyle><scale>0</scale></LabelStyle>' ||
    fail "--label-scale 0 wrote no LabelStyle of scale 0"
  run p.csv -o labels.kml -q
  ! grep -q LabelStyle labels.kml || fail "without --label-scale a LabelStyle is written"

  # One UTF-8 check for both writers: a 3-byte overlong form is no character.
  local classic
  for classic in "" --classic; do
    printf 'name,lon,lat\nA\xe0\x81\x81,1,2\n' >overlong.csv
    # shellcheck disable=SC2086
    run overlong.csv -o overlong.kml $classic
    expect_status 3 "overlong UTF-8 $classic"
    expect_err 'overlong.csv:2: field "name": invalid UTF-8 (byte 0xE0 at offset 1)' "overlong UTF-8 $classic"
    [[ ! -e overlong.kml ]] || fail "overlong UTF-8 $classic: a document was written"
  done

  # UTF-32 with its byte-order mark, either order, is read as UTF-32, not as UTF-16.
  local order
  for order in LE BE; do
    { if [[ $order == LE ]]; then printf '\xff\xfe\x00\x00'; else printf '\x00\x00\xfe\xff'; fi
      printf 'name,lon,lat\nŁódź,19.46,51.76\n' | iconv -f UTF-8 -t UTF-32$order; } >utf32.csv
    run utf32.csv -o utf32.kml -q
    expect_status 0 "UTF-32$order by its mark"
    grep -qF '<name>Łódź</name>' utf32.kml || fail "UTF-32$order by its mark not converted"
  done
}

test_endings() {
  printf 'name,lon,lat\nA,1,2\n' >p.csv
  # Standard error closed by the time of the last note: the new file is in place, so the
  # run succeeded, whichever writer wrote it.
  local classic
  for classic in "" --classic; do
    rm -f ended.kml
    python3 - "$program" $classic <<'PY' || fail "closed standard error after the rename $classic"
import os, subprocess, sys
read, write = os.pipe()
os.close(read)  # nobody reads the notes
result = subprocess.run(sys.argv[1:2] + ["p.csv", "-o", "ended.kml"] + sys.argv[2:], stderr=write)
if result.returncode != 0:
    sys.exit(f"exit status {result.returncode}, expected 0")
if "<name>A</name>" not in open("ended.kml").read():
    sys.exit("the document is not in place")
PY
  done
}

test_wide_header() {
  # 100,000 columns: matching the header is linear (it once took minutes).
  awk 'BEGIN { for (i = 0; i < 100000; i++) printf "c%d,", i; print "lon,lat,Name";
               for (i = 0; i < 100000; i++) printf ","; print "1,2,A" }' >wide.csv
  run wide.csv -o wide.kml --data c5,c99999,C7 --keep-empty -q
  expect_status 0 "a header of 100,000 columns"
  grep -q '<name>A</name>' wide.kml || fail "wide header: the name column was not found"
  [[ $(grep -c '<Data name=' wide.kml) == 3 ]] || fail "wide header: --data did not find its three columns"
  # A duplicate at the far end is still found, with both column numbers.
  awk 'BEGIN { for (i = 0; i < 100000; i++) printf "c%d,", i; print "lon,lat,C3" }' >dup.csv
  run dup.csv -o dup.kml
  expect_status 3 "a duplicate in a wide header"
  expect_err 'the header names two columns "c3" and "C3" (columns 4 and 100003)' "duplicate in a wide header"
}

test_detection() {
  # Decimal commas are found in ';'-separated tables, a negative coordinate included.
  printf 'Name;Lat;Lon\nMadrid;40,4168;-3,7038\n' >madrid.csv
  run madrid.csv --delimiter ';' -o madrid.kml
  expect_status 0 "decimal commas, negative longitude"
  expect_err "reading the coordinates' decimal commas" "decimal commas, negative longitude"
  grep -qF '<coordinates>-3.7038,40.4168</coordinates>' madrid.kml || fail "Madrid misread: $(grep coordinates madrid.kml)"
  # Only there: in a tab-separated table "40,4168" is no number, and said so.
  printf 'Name\tLat\tLon\nMadrid\t40,4168\t-3,7038\n' >madrid.tsv
  run madrid.tsv -o madrid.kml
  expect_status 3 "decimal commas in a tab-separated table"
  expect_err 'is not a number (for decimal commas, give --decimal-comma)' "decimal commas in a TSV"
  # .tab and .TSV are tab-separated by their names; .csv is not.
  local name
  for name in t.tab T.TSV t.Tsv; do
    printf 'name\tlon\tlat\nA,B\t1\t2\n' >"$name"
    run "$name" -o tab.kml -q
    expect_status 0 "$name as tab-separated"
    grep -qF '<name>A,B</name>' tab.kml || fail "$name not read as tab-separated"
  done
  # {{ and }} in --balloon are a brace each; a lone one is refused.
  printf 'name,lon,lat\nA,1,2\n' >p.csv
  run p.csv -o braces.kml --balloon '{{{name}}} }}x{{' -q
  expect_status 0 "--balloon braces"
  grep -qF '<description>{A} }x{</description>' braces.kml || fail "--balloon braces: $(grep description braces.kml)"
  run p.csv -o braces.kml --balloon 'a } b'
  expect_status 2 "--balloon lone brace"
}
# The groups of tables as they come: headers, comments, names and numbers on the map.
source "$here/tables_test.sh"
# kml_places FILE: each placemark's longitude and latitude, one "lon lat" a line.
kml_places() {
  grep -o '<coordinates>[^<]*' "$1" | sed 's/<coordinates>//' | awk -F, '{ print $1, $2 }'
}

# same_places EXPECTED ACTUAL WHAT: as many places, each within 1e-7 degrees.
same_places() {
  awk -v what="$3" '
    NR == FNR { x[FNR] = $1; y[FNR] = $2; n = FNR; next }
    { m = FNR; dx = $1 - x[FNR]; dy = $2 - y[FNR]
      if (dx > 1e-7 || dx < -1e-7 || dy > 1e-7 || dy < -1e-7) {
        printf "%s: place %d is %s %s, expected %s %s\n", what, FNR, $1, $2, x[FNR], y[FNR]; bad = 1 } }
    END { if (m != n) { printf "%s: %d places, expected %d\n", what, m, n; bad = 1 }; exit bad }' \
    "$1" "$2" >&2 || fail "$3: the places differ"
}

# expect_places_of TABLE WHAT: the table's points are the places of its last two
# columns, want_lon and want_lat.
expect_places_of() {
  run "$1" --data none -o places.kml
  expect_status 0 "$2"
  kml_places places.kml >got
  awk -F, 'NR > 1 { print $(NF - 1), $NF }' "$1" >want
  same_places want got "$2"
}

test_coordinates() {
  # Eastings and northings through PROJ against cs2cs: a national grid, web Mercator, a
  # CRS whose own axis order is northing first (read easting first all the same), and a
  # PROJ string (checked against its EPSG code). cs2cs takes and gives the CRSs' own order.
  local -a grids=(
    'EPSG:27700|EPSG:27700|easting,northing|en|530034 180381;325903 673927;137000 25000;447000 1141000'
    'EPSG:3857|EPSG:3857|x,y|en|1492237.9 6894699.8;-14226.6 6711542.7;16832163.4 -4006054.1;0 0'
    'EPSG:3006|EPSG:3006|Easting,Northing|ne|674032 6580822;319180 6399862'
    '+proj=utm +zone=33 +datum=WGS84|EPSG:32633|east,north|en|391035 5821094;500000 0'
  )
  local entry crs reference header order pairs
  for entry in "${grids[@]}"; do
    IFS='|' read -r crs reference header order pairs <<<"$entry"
    { echo "name,$header"; tr ';' '\n' <<<"$pairs" | awk '{ print "p" NR "," $1 "," $2 }'; } >grid.csv
    run grid.csv --crs "$crs" -o grid.kml
    expect_status 0 "--crs $crs"
    kml_places grid.kml >got
    tr ';' '\n' <<<"$pairs" | awk -v order="$order" '{ print order == "ne" ? $2 " " $1 : $1 " " $2 }' |
      cs2cs -d 10 "$reference" EPSG:4326 | awk '{ print $2, $1 }' >want
    same_places want got "--crs $crs"
  done

  # Usage errors: exit 2, nothing written.
  printf 'name,lat,lon,easting,northing,depth\nA,51.5,-0.13,530034,180381,3\n' >usage.csv
  local -a usage_cases=(
    '--crs EPSG:999999|--crs EPSG:999999: PROJ knows no coordinate reference system'
    '--crs EPSG:27700 --utm-zone 33N|--crs and --utm-zone cannot both be given'
    '--utm-zone 61N|--utm-zone 61N: expected a zone 1 to 60'
    '--utm-zone 33|the hemisphere letter is missing'
    '--utm-zone 3x3N|--utm-zone 3x3N: expected a zone'
    '--crs EPSG:27700 --classic --position-column p|--position-column needs the new writer'
    '--show-coordinates hex|--show-coordinates'
    '--crs EPSG:27700 --unit depth|--unit depth: expected COLUMN=UNIT'
    '--utm-zone 30N --position-column lat|--position-column holds degrees: it cannot go with --crs or --utm-zone'
    '--altitude-unit kg|--altitude-unit kg: a unit of mass, not of distance'
    '--altitude-unit wombat|--altitude-unit wombat: unknown unit'
    '--unit depth=ft:kg|--unit depth=ft:kg: ft cannot be converted to kg'
    '--unit depth=wombat|--unit depth=wombat: unknown unit'
    '--unit nowhere=ft|--unit nowhere=ft: the header has no column "nowhere"'
    '--unit name=ft|--unit name=ft: column "name" is not kept as data'
    '--unit depth=ft --unit depth=m|--unit depth=m: column "depth" has a unit already'
  )
  for entry in "${usage_cases[@]}"; do
    # shellcheck disable=SC2086
    run usage.csv -o usage.kml ${entry%%|*}
    expect_status 2 "${entry%%|*}"
    expect_err "${entry#*|}" "${entry%%|*}"
    [[ ! -e usage.kml ]] || fail "${entry%%|*}: wrote a document"
  done

  # Rows that cannot be read name the line, the column, the value and what was expected.
  printf 'name,x,y\nA,1492237.9,6894699.8\nB,abc,5\nC,0,1e9\nD,-14226.6,6711542.7\n' >rows.csv
  run rows.csv --crs EPSG:3857 -o rows.kml
  expect_status 3 "a bad easting"
  expect_err 'rows.csv:3: field "x": "abc" is not a number (an easting in the units of --crs)' "a bad easting"
  run rows.csv --crs EPSG:3857 --skip-invalid -o rows.kml
  expect_status 0 "--skip-invalid with --crs"
  expect_err 'rows.csv:4: field "x": easting and northing "0", "1e9" are not a place in EPSG:3857' "beyond the pole"
  [[ $(kml_places rows.kml | wc -l) == 2 ]] || fail "--skip-invalid with --crs: not the two good rows"

  # Eastings without a grid are no degrees: the message says which option reads them.
  printf 'name,easting,northing\nA,530034,180381\n' >en.csv
  run en.csv -o en.kml
  expect_status 3 "eastings without --crs"
  expect_err 'or read eastings and northings with --utm-zone or --crs' "eastings without --crs"

  # Where there are longitude and latitude columns, a "location" is data like any other.
  printf 'name,location,lat,lon\nA,Main Street,52.5,13.4\n' >located.csv
  run located.csv -o located.kml
  expect_status 0 "a location beside lat and lon"
  grep -qF '<Data name="location"><value>Main Street</value></Data>' located.kml ||
    fail "a location column beside lat and lon is not kept as data"
  run located.csv --position-column location --lat-column lat -o located.kml
  expect_status 3 "--position-column with --lat-column"
  expect_err '--position-column and --lat-column cannot both be given' "--position-column with --lat-column"

  # Every form of an angle in the latitude and longitude columns, decided cell by cell.
  cat >forms.csv <<'EOF'
name,lat,lon,want_lon,want_lat
decimal,52.52,-0.1278,-0.1278,52.52
degree sign,48.8566°,2.3522°,2.3522,48.8566
letters after,52.52N,13.405E,13.405,52.52
letters before,N 52.52,W 0.1278,-0.1278,52.52
no space,S33.8688,E151.2093,151.2093,-33.8688
dms,"52°31'12""N","13°24'18""E",13.405,52.52
primes,52°31′12″N,13°24′18″E,13.405,52.52
ordinal sign,"52º31'12.5""","13º24'18""",13.405,52.52013888889
spaces,52 31 12 N,13 24 18 E,13.405,52.52
colons,52:31:12N,13:24:18E,13.405,52.52
letters for marks,52d31m12sN,13d24m18sE,13.405,52.52
negative,"-33°52'07.68""","-0°7'40""",-0.12777777778,-33.8688
ddm,52°31.2'N,0°7.668'W,-0.1278,52.52
ddm spaces,52 31.2N,13 24.3E,13.405,52.52
EOF
  expect_places_of forms.csv "angle forms"
  # The same with decimal commas, which hold in every form.
  printf 'name;lat;lon\nA;52°31,2'"'"'N;13,405E\n' >comma.csv
  run comma.csv --delimiter ';' --decimal-comma -o comma.kml
  expect_status 0 "angle forms with decimal commas"
  kml_places comma.kml >got
  echo "13.405 52.52" >want
  same_places want got "angle forms with decimal commas"

  # Refusals name the line, the column, the value and what was wrong, never a guess.
  local -a refusals=(
    "52.52E|13.4|field \"lat\": \"52.52E\" is not a number or a latitude in another form: a letter of the other axis"
    "52°61'N|13.4|field \"lat\": \"52°61'N\" is not a number or a latitude in another form: minutes or seconds of 60 or more"
    "-52.5N|13.4|field \"lat\": \"-52.5N\" is not a number or a latitude in another form: a sign and a hemisphere letter both"
    "52.5|181°E|field \"lon\": \"181°E\" is not a number or a longitude in another form: latitude beyond 90 or longitude beyond 180"
    "52.52 N km|13.4|field \"lat\": \"52.52 N km\" is not a number or a latitude in another form: text after the coordinate"
    "52.5|east|field \"lon\": \"east\" is not a number"
  )
  local lat lon message
  for entry in "${refusals[@]}"; do
    IFS='|' read -r lat lon message <<<"$entry"
    printf 'name,lat,lon\nA,1,2\nB,%s,%s\n' "$lat" "$lon" >refused.csv
    rm -f refused.kml
    run refused.csv -o refused.kml
    expect_status 3 "$lat $lon"
    expect_err "refused.csv:3: $message" "$lat $lon"
    [[ ! -e refused.kml ]] || fail "$lat $lon: wrote a document"
    run refused.csv -o refused.kml --skip-invalid
    expect_status 0 "$lat $lon with --skip-invalid"
    expect_err "refused.csv:3: $message" "$lat $lon with --skip-invalid"
  done

  # A position column, found by its name or named, in every form; MGRS against GeoConvert.
  local mgrs
  mgrs=$(echo 33UUU9103521094 | GeoConvert -p 9 -w)
  cat >positions.csv <<EOF
name,coordinates,want_lon,want_lat
pair,52.52 13.405,13.405,52.52
comma pair,"52.52, 13.405",13.405,52.52
gazetteer,27.883333 -0.283333,-0.283333,27.883333
letters longitude first,13°24'E 52°31'N,13.4,52.51666666667
ISO 6709 degrees,+5231+01324/,13.4,52.51666666667
ISO 6709 DMS,+523112+0132418/,13.405,52.52
ISO 6709 decimal,+52.52+013.405/,13.405,52.52
MGRS,33UUU9103521094,${mgrs% *},${mgrs#* }
MGRS with spaces,33U UU 91035 21094,${mgrs% *},${mgrs#* }
WKT,POINT (13.405 52.52),13.405,52.52
EOF
  expect_places_of positions.csv "position forms"
  # Altitudes of ISO 6709 and WKT are used where the row has no altitude of its own.
  printf 'name,where,alt\nEverest,+27.5916+086.5640+8850CRS_WGS_84/,\nWell,POINT Z (13.405 52.52 34),\nOwn,POINT Z (1 2 3),7\n' >alt.csv
  run alt.csv --position-column where --altitude-mode absolute -o alt.kml
  expect_status 0 "altitudes of positions"
  grep -o '<coordinates>[^<]*' alt.kml | sed 's/<coordinates>//' | awk -F, '{ print $3 + 0 }' | tr '\n' ' ' >alts
  [[ $(cat alts) == "8850 34 7 " ]] || fail "altitudes of positions: $(cat alts), expected 8850 34 7"
  printf 'name,where\nA,52.52 13.405\nB,52 31 13 24\nC,POINT (1 2\n' >badpos.csv
  run badpos.csv --position-column where --skip-invalid -o badpos.kml
  expect_status 0 "bad positions skipped"
  expect_err 'badpos.csv:3: field "where": "52 31 13 24" is not a position: ambiguous' "an ambiguous pair"
  expect_err 'badpos.csv:4: field "where": "POINT (1 2" is not a position: malformed WKT' "unclosed WKT"

  # UTM and UPS eastings and northings against GeoConvert.
  local zone
  for zone in 33N 56S N; do
    case $zone in
      33N) pairs='391035 5821094;500000 4649776;166021 0.5' ;;
      56S) pairs='334786 6252080;500000 9999999' ;;
      N) pairs='2000000 1500000;2500000 2300000' ;;
    esac
    { echo "name,easting,northing"; tr ';' '\n' <<<"$pairs" | awk '{ print "p" NR "," $1 "," $2 }'; } >utm.csv
    run utm.csv --utm-zone "$zone" -o utm.kml
    expect_status 0 "--utm-zone $zone"
    kml_places utm.kml >got
    tr ';' '\n' <<<"$pairs" | awk -v z="$zone" '{ print z, $1, $2 }' | GeoConvert -p 9 -w >want
    same_places want got "--utm-zone $zone"
    # The eight operations take the same points.
    run utm.csv --utm-zone "$zone" --classic -o utm.kml
    expect_status 0 "--utm-zone $zone --classic"
    kml_places utm.kml >got
    same_places want got "--utm-zone $zone --classic"
  done
  printf 'name,easting,northing\nA,391035,5821094\nB,99999999,5\n' >utm.csv
  run utm.csv --utm-zone 33N -o utm.kml
  expect_status 3 "an easting beyond the zone"
  expect_err 'utm.csv:3: field "easting": easting and northing "99999999", "5" are not a place in zone 33N' \
    "an easting beyond the zone"

  # --show-coordinates in each form: a field, and {coordinates} in the balloon, that
  # read back as the same place.
  printf 'name,lat,lon\nBerlin,52.52,13.405\nSydney,-33.8688,151.2093\n' >show.csv
  local form
  for form in decimal dms ddm mgrs; do
    run show.csv --show-coordinates "$form" --balloon '{name}: {coordinates}' -o show.kml
    expect_status 0 "--show-coordinates $form"
    sed -n 's|.*<Data name="coordinates"><value>\([^<]*\)</value>.*|\1|p' show.kml >shown
    sed -n 's|.*<description>[^:]*: \([^<]*\)</description>.*|\1|p' show.kml | cmp -s - shown ||
      fail "--show-coordinates $form: {coordinates} is not the field's text"
    [[ $(wc -l <shown) == 2 ]] || fail "--show-coordinates $form: $(wc -l <shown) fields"
    { echo "name,position"; sed 's/&quot;/"/g' shown | awk '{ gsub(/"/, "\"\""); print "p,\"" $0 "\"" }'; } >back.csv
    run back.csv -o back.kml
    expect_status 0 "--show-coordinates $form read back"
    kml_places back.kml | awk '{ printf "%.3f %.3f\n", $1, $2 }' >got
    printf '13.405 52.520\n151.209 -33.869\n' >want
    cmp -s want got || fail "--show-coordinates $form reads back as $(tr '\n' ' ' <got)"
  done
  run show.csv --show-coordinates utm -o show.kml
  grep -qF '<Data name="coordinates"><value>33N ' show.kml || fail "--show-coordinates utm: no zone 33N"
  # Without the option {coordinates} is the place in decimal, or a column of that name.
  run show.csv --balloon '{coordinates}' -o show.kml
  grep -qF '<description>52.520000, 13.405000</description>' show.kml || fail "{coordinates} without the option"
  if grep -qF 'name="coordinates"' show.kml; then fail "{coordinates} alone added a field"; fi
  printf 'name,lat,lon,coordinates\nA,1,2,own text\n' >own.csv
  run own.csv --balloon '{coordinates}' -o own.kml
  grep -qF '<description>own text</description>' own.kml || fail "{coordinates} does not give the column of that name"

  # Units: the altitude into metres, a data column converted, its unit in displayName.
  printf 'name,lat,lon,alt,depth,temp\nA,1,2,1000,10,212\nB,1,2,,,-40\n' >units.csv
  run units.csv --altitude-unit ft --altitude-mode absolute --unit depth=ft:m --unit temp=degF:degC --keep-empty -o units.kml
  expect_status 0 "units"
  grep -o '<coordinates>[^<]*' units.kml | head -1 | awk -F, '{ exit !($3 > 304.7999999 && $3 < 304.8000001) }' ||
    fail "--altitude-unit ft: 1000 ft is not 304.8 m"
  local want_data
  for want_data in '<Data name="depth"><displayName>depth (m)</displayName><value>3.048</value></Data>' \
    '<Data name="temp"><displayName>temp (°C)</displayName><value>100</value></Data>' \
    '<Data name="depth"><displayName>depth (m)</displayName><value></value></Data>' \
    '<Data name="temp"><displayName>temp (°C)</displayName><value>-40</value></Data>'; do
    grep -qF -- "$want_data" units.kml || fail "units: no $want_data"
  done
  # Without --keep-empty, B's empty depth goes: its temperature keeps its own unit and value.
  run units.csv --unit depth=ft:m --unit temp=degF:degC -o units.kml
  expect_status 0 "units, empty cells left out"
  [[ $(grep -c '<Data name="depth">' units.kml) == 1 ]] || fail "units: an empty depth was written"
  grep -qF '<Data name="temp"><displayName>temp (°C)</displayName><value>-40</value></Data>' units.kml ||
    fail "units: after an empty cell, the next column's unit or value is another's: $(grep 'Data name="temp"' units.kml)"
  run units.csv --unit depth=ft -o units.kml
  grep -qF '<Data name="depth"><displayName>depth (ft)</displayName><value>10</value></Data>' units.kml ||
    fail "--unit without a target: the value is not kept with its unit"
  printf 'name,lat,lon,depth\nA,1,2,deep\n' >deep.csv
  run deep.csv --unit depth=ft:m -o deep.kml
  expect_status 3 "a data value in a unit that is no number"
  expect_err 'deep.csv:2: field "depth": "deep" is not a number (ft, given with --unit)' "a value in a unit"
  # Values that no double holds once converted are the row's fault, not the output's.
  printf 'name,lat,lon,alt,depth\nA,1,2,1e308,1e308\n' >huge.csv
  run huge.csv --altitude-unit mi -o huge.kml
  expect_status 3 "an altitude too large in metres"
  expect_err 'huge.csv:2: field "alt": "1e308" mi is too large in metres' "an altitude too large in metres"
  run huge.csv --unit depth=mi:mm -o huge.kml
  expect_status 3 "a value too large in its target unit"
  expect_err 'huge.csv:2: field "depth": "1e308" mi cannot be given in mm' "a value too large in its target unit"
}

"test_$group"
if ((failures > 0)); then
  echo "$group: $failures failure(s)"
  exit 1
fi
echo "$group: passed"
