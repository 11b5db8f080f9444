#!/usr/bin/env bash
# Runs one end-to-end case of the pinscribe command: run_case.sh CASE PROGRAM, where CASE
# is tests/cli/cases/ROOM/NAME.case (read as tests/cli/cases/README.md describes) or
# NAME.sh (sourced, with the helpers below at hand). Each case is one CTest test,
# cli.ROOM.NAME, run in a fresh folder of its own. UPDATE_GOLDEN=1 rewrites the golden
# files instead of comparing with them (check the difference before keeping it).
set -euo pipefail

case_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
# For the cases: the repository, the tables they read.
# shellcheck disable=SC2034
root=$(cd "$here/../.." && pwd)
data=$here/data
golden=$here/golden
case_name=$(basename "$(dirname "$case_file")").$(basename "${case_file%.*}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# run ARGS...: the program's standard output goes to ./out, its standard error to ./err,
# its exit status to $status. The caller's set -e is as it was.
run() {
  local errexit=$-
  set +e
  "$program" "$@" >out 2>err
  status=$?
  [[ $errexit != *e* ]] || set -e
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

# without_override CMD...: runs CMD as a caller that file permissions bind. Root keeps its
# uid but loses the capabilities that let it write any file, as CI runs as root.
without_override() {
  if [[ $(id -u) == 0 ]]; then
    setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search -- "$@"
  else
    "$@"
  fi
}

# The first version's document, tests/cli/golden/sample.kml, through the eight operations.
sample_args=(--name 'Sample <&> "quotes"' --folder 'Cities & towns'
  --style '1=#FF0000' --style '2=#00c8ff' --style '3=#FFFF00' --default-style 3 --classic)
make_sample() {
  run "$data/sample.csv" -o sample.kml "${sample_args[@]}" --quiet
  expect_status 0 "sample"
  expect_quiet "sample"
}

# The points of tests/cli/data/sample.csv as a reader should see them:
# name|longitude|latitude, with white space in names collapsed (the KML driver folds line
# breaks into spaces).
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
        printf "%s: point %d is \"%s\" %s %s, expected \"%s\" %s %s\n", what, FNR, $1, $2, x[FNR], y[FNR]; bad = 1 } }
    END { if (m != n) { printf "%s: %d points, expected %d\n", what, m, n; bad = 1 }; exit bad }' \
    "$1" "$2" >&2 || fail "$3 does not list the expected points"
}

# kml_points FILE: one line per placemark, name|lon|lat|id|styleUrl|data names, the
# coordinates parsed and printed to 6 decimals, whatever form the writer gives them.
kml_points() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from lxml import etree
ns = {"k": "http://www.opengis.net/kml/2.2"}
for p in etree.parse(sys.argv[1]).iterfind(".//k:Placemark", ns):
    lon, lat = (float(v) for v in p.findtext(".//k:coordinates", namespaces=ns).split(",")[:2])
    data = ",".join(d.get("name") for d in p.iterfind(".//k:Data", ns))
    print("%s|%.6f|%.6f|%s|%s|%s" % (p.findtext("k:name", "", ns), lon, lat, p.get("id", ""),
                                     p.findtext("k:styleUrl", "", ns), data))
PY
}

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

# check_legend KML LEGEND_CSV COLUMN: every placemark's icon colour and scale are those
# of the legend's entry its value falls in (a category's own, or a class whose range
# holds it), every value is covered, and each key's classes follow one another.
check_legend() {
  /usr/bin/python3 - "$@" <<'PY' || fail "the legend of $1 does not match its placemarks"
import csv, sys, html
from lxml import etree
kml, legend_csv, column = sys.argv[1:4]
ns = {"k": "http://www.opengis.net/kml/2.2"}
doc = etree.parse(kml)
styles = {}
for s in doc.iterfind(".//k:Style", ns):
    colour = s.findtext("k:IconStyle/k:color", "", ns)
    scale = s.findtext("k:IconStyle/k:scale", "", ns)
    styles[s.get("id")] = ("#" + colour[6:8] + colour[4:6] + colour[2:4]).upper(), float(scale)
maps = {m.get("id"): m.findtext("k:Pair/k:styleUrl", "", ns)[1:] for m in doc.iterfind(".//k:StyleMap", ns)}
rows = list(csv.DictReader(open(legend_csv, encoding="utf-8")))
keys = {}
for r in rows:
    keys.setdefault(r["key"], []).append(r)
bad = []
for key, entries in keys.items():
    ranged = [e for e in entries if e["from"]]
    for a, b in zip(ranged, ranged[1:]):
        if float(a["to"]) != float(b["from"]):
            bad.append(f"{key}: classes {a['from']}..{a['to']} and {b['from']}..{b['to']} leave a gap")
description = html.unescape(doc.findtext(".//k:Document/k:description", "", ns))
if description.count("<table>") != len(keys):
    bad.append(f"the description holds {description.count('<table>')} tables for {len(keys)} keys")
for p in doc.iterfind(".//k:Placemark", ns):
    value = next(d.findtext("k:value", "", ns) for d in p.iterfind(".//k:Data", ns) if d.get("name") == column)
    colour, scale = styles[maps[p.findtext("k:styleUrl", "", ns)[1:]]]
    for key, entries in keys.items():
        if all(e["value"] for e in entries):
            hit = [e for e in entries if e["value"] == value]
        else:
            hit = [e for e in entries if float(e["from"]) <= float(value) <= float(e["to"])]
            # A value on a bound between two classes belongs to the upper one.
            hit = hit[-1:]
        if not hit:
            bad.append(f"{key}: {value} is in no entry"); continue
        e = hit[0]
        if e["colour"] and e["colour"] != colour:
            bad.append(f"{key}: {value} is drawn {colour}, the legend says {e['colour']}")
        if e["icon_scale"] and float(e["icon_scale"]) != scale:
            bad.append(f"{key}: {value} is drawn at {scale}, the legend says {e['icon_scale']}")
for line in bad[:10]:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

# --- Case files ------------------------------------------------------------------------

mapfile -t lines <"$case_file"
declare -A cell=()   # the current row of a table, by column
row=""               # where that row is, for messages

# put_cells TEXT: TEXT with each {column} of the current row replaced by its cell, in one
# pass (a cell's own braces are left alone); the result in $text.
put_cells() {
  local rest=$1 before key
  text=""
  while ((${#cell[@]} > 0)) && [[ $rest == *'{'* ]]; do
    before=${rest%%'{'*}
    rest=${rest#*'{'}
    key=${rest%%'}'*}
    if [[ $rest == *'}'* && -n $key && -n ${cell[$key]+set} ]]; then
      text+=$before${cell[$key]}
      rest=${rest#*'}'}
    else
      text+=$before'{'
    fi
  done
  text+=$rest
}

# shell LINE: LINE evaluated in this shell, set -e off, a pipe's last command run here (so
# that "cat t.csv | run ..." sets $status); its exit status returned. A pipe's status is
# its last command's: "unzip -p a.kmz doc.kml | grep -q x" is grep's answer, whether or
# not unzip was still writing when grep had seen enough.
shell() {
  local rc
  shopt -s lastpipe
  set +e +o pipefail
  eval "$1"
  rc=$?
  set -e -o pipefail
  shopt -u lastpipe
  return $rc
}

malformed() {
  echo "$case_file:$1: $2" >&2
  exit 2
}

# directives FROM TO: runs the directives of lines FROM to TO - 1 (counted from 0).
directives() {
  local n=$1 to=$2 key value where name rest marker
  while ((n < to)); do
    put_cells "${lines[n]}"
    n=$((n + 1))
    where="line $n$row"
    text=${text#"${text%%[![:space:]]*}"}
    [[ -z $text || $text == '#'* ]] && continue
    if [[ $text =~ ^([a-z-]+):\ ?(.*)$ ]]; then
      key=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
    elif [[ $text =~ ^[a-z-]+$ ]]; then
      key=$text value=""
    else
      malformed "$n" "not a directive: $text"
    fi
    name=${value%% *} rest=${value#* }
    [[ $value == *' '* ]] || rest=""
    case $key in
      run) shell "run $value" || fail "$where: the run itself failed: $value" ;;
      sh) shell "$value" || fail "$where: exit status $?: $value" ;;
      check) shell "$value" || fail "$where: check failed: $value; stderr of the last run: $(head -c 2000 err 2>/dev/null)" ;;
      printf)
        # shellcheck disable=SC2059
        printf -- "$rest" >"$name" ;;
      file)
        [[ $rest =~ ^\<\<([A-Za-z_]+)$ ]] || malformed "$n" "file: NAME <<MARK"
        marker=${BASH_REMATCH[1]}
        : >"$name"
        while ((n < to)) && [[ ${lines[n]} != "$marker" ]]; do
          printf '%s\n' "${lines[n]}" >>"$name"
          n=$((n + 1))
        done
        ((n < to)) || malformed "$n" "no line $marker ends the file $name"
        n=$((n + 1)) ;;
      status) expect_status "$value" "$where" ;;
      err) expect_err "$value" "$where" ;;
      err-lacks) ! grep -qF -- "$value" err || fail "$where: stderr holds '$value': $(cat err)" ;;
      quiet) expect_quiet "$where" ;;
      no-temporary) expect_no_temporary "$where" ;;
      golden) compare_golden "$name" "$rest" ;;
      absent)
        for name in $value; do
          [[ ! -e $name ]] || fail "$where: $name was written"
        done ;;
      has) grep -qF -- "$rest" "$name" || fail "$where: $name lacks '$rest'" ;;
      lacks) ! grep -qF -- "$rest" "$name" || fail "$where: $name holds '$rest'" ;;
      count)
        local want=${rest%% *} got
        rest=${rest#* }
        got=$(grep -cF -- "$rest" "$name" || true)
        [[ $got == "$want" ]] || fail "$where: $name holds '$rest' $got times, not $want" ;;
      same) cmp -s "$name" "$rest" || fail "$where: $name and $rest differ" ;;
      xml)
        for name in $value; do
          xmllint --noout "$name" || fail "$where: $name is not well-formed XML"
        done ;;
      table)
        table $((n - 1)) "$to" "$value"
        n=$table_end ;;
      rows | end) malformed "$n" "$key: without its table:" ;;
      *) malformed "$n" "unknown directive $key:" ;;
    esac
  done
}

# table AT TO COLUMNS: the table whose "table: COLUMNS" line is line AT: its directives up
# to "rows:" run once for each row up to "end". Sets table_end to the line after the end.
table() {
  local at=$1 to=$2 rows_at end_at n r columns cells i
  IFS='|' read -ra columns <<<"$3"
  for i in "${!columns[@]}"; do
    columns[i]=$(trim "${columns[i]}")
  done
  for ((rows_at = at + 1; rows_at < to; rows_at++)); do
    [[ $(trim "${lines[rows_at]}") == rows: ]] && break
    [[ $(trim "${lines[rows_at]}") != table:* ]] || malformed $((rows_at + 1)) "a table inside a table"
  done
  for ((end_at = rows_at + 1; end_at < to; end_at++)); do
    [[ $(trim "${lines[end_at]}") == end ]] && break
  done
  ((end_at < to)) || malformed $((at + 1)) "a table: needs its rows: and end lines"
  for ((r = rows_at + 1; r < end_at; r++)); do
    local line
    line=$(trim "${lines[r]}")
    [[ -z $line || $line == '#'* ]] && continue
    IFS='|' read -ra cells <<<"$line|"
    ((${#cells[@]} == ${#columns[@]})) ||
      malformed $((r + 1)) "${#cells[@]} cells for the ${#columns[@]} columns ${columns[*]}"
    cell=()
    for i in "${!columns[@]}"; do
      cell[${columns[i]}]=$(trim "${cells[i]}")
    done
    row=" (the row of line $((r + 1)))"
    directives $((at + 1)) "$rows_at"
  done
  cell=()
  row=""
  table_end=$((end_at + 1))
}

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

case $case_file in
  *.sh)
    # shellcheck source=/dev/null
    source "$case_file" ;;
  *.case) directives 0 ${#lines[@]} ;;
  *) echo "$case_file: neither a .case nor a .sh" >&2; exit 2 ;;
esac
if ((failures > 0)); then
  echo "$case_name: $failures failure(s)"
  exit 1
fi
echo "$case_name: passed"
