# Sourced by cli_test.sh: the groups of real tables as they come (headers and names,
# comments, compressed and binary input, swapped columns, numbers on the map).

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

# Header names as people write them, the vocabularies of other tools, and what is refused.
test_headers() {
  # header line | name|lon|lat of its one row as read
  local -a spellings=(
    'Name,Latitude (deg),Longitude (deg)|A|13.400000|52.500000'
    'name,latitude_deg,longitude_deg|A|13.400000|52.500000'
    'NAME,LAT_DD,LON_DD|A|13.400000|52.500000'
    'title,lat_dec,long_dec|A|13.400000|52.500000'
    'Label,Lat.,Lng.|A|13.400000|52.500000'
    'site,  Lat [°] ,Long (decimal degrees)|A|13.400000|52.500000'
    'locality,decimalLatitude,decimalLongitude|A|13.400000|52.500000'
    'City,Y,X|A|13.400000|52.500000'
    'station,LATITUDE,LONGITUDE|A|13.400000|52.500000'
  )
  local entry header
  for entry in "${spellings[@]}"; do
    header=${entry%%|*}
    printf '%s\nA,52.5,13.4\n' "$header" >spelled.csv
    run spelled.csv -o spelled.kml -q
    expect_status 0 "header $header"
    [[ $status != 0 ]] || [[ $(kml_points spelled.kml | cut -d'|' -f1-3) == "${entry#*|}" ]] ||
      fail "header $header reads as $(kml_points spelled.kml)"
  done

  # A Darwin Core occurrence table: its own names, empty cells left out of the data.
  printf '%s\n' 'occurrenceID,scientificName,locality,decimalLatitude,decimalLongitude,eventDate,recordedBy' \
    'occ-1,Bufo bufo,Pond A,52.1,5.2,2024-05-01,' 'occ-2,Rana temporaria,,52.2,5.3,,J. Doe' >dwc.csv
  run dwc.csv -o dwc.kml -q
  expect_status 0 "Darwin Core"
  [[ $(kml_points dwc.kml) == 'Pond A|5.200000|52.100000||#smL0|occurrenceID,scientificName,eventDate
|5.300000|52.200000||#smL0|occurrenceID,scientificName,recordedBy' ]] || fail "Darwin Core reads as $(kml_points dwc.kml)"
  run dwc.csv -o kept.kml -q --keep-empty
  [[ $(kml_points kept.kml | cut -d'|' -f6) == 'occurrenceID,scientificName,eventDate,recordedBy
occurrenceID,scientificName,eventDate,recordedBy' ]] || fail "--keep-empty: $(kml_points kept.kml)"

  # The name's second list only without the first; no name at all gets a note.
  printf 'name,city,lat,lon\nThe Gate,Berlin,52.5,13.4\n' >both.csv
  run both.csv -o both.kml -q
  [[ $(kml_points both.kml | cut -d'|' -f1) == 'The Gate' ]] || fail "city taken over name"
  printf 'Town,Country,lat,lon,Pop\nBerlin,Germany,52.5,13.4,3\n' >nameless.csv
  run nameless.csv -o nameless.kml
  expect_status 0 "no name column"
  expect_err 'no name column: the placemarks have no names; try --name-column Town, or --name-column Country' \
    "no name column"

  # Ambiguity, and names an option gives that the header lacks: the nearest suggested.
  local -a refused=(
    'lat,Latitude,lon|3|two columns could be the latitude: "lat" and "Latitude"; say which with --lat-column'
    'name,lat,lon,X|3|two columns could be the longitude: "lon" and "X"'
    'name,lat,lon|2|--name-column: the header has no column "nmae"; did you mean "name"?|--name-column nmae'
    'name,Latitude,lon|2|--lat-column: the header has no column "Lattitude"; did you mean "Latitude"?|--lat-column Lattitude'
    'name,lat,lon,Population|2|--colour-by: the header has no column "population_count"; did you mean "Population"?|--colour-by population_count'
    'name,lat,lon,Population|2|--data: the header has no column "Popul"; did you mean "Population"?|--data Popul'
  )
  local rest option
  for entry in "${refused[@]}"; do
    header=${entry%%|*} rest=${entry#*|}
    option=
    [[ $rest == *'|'*'|'* ]] && option=${rest##*|}
    printf '%s\n1,2,3,4\n' "$header" >refused.csv
    # shellcheck disable=SC2086
    run refused.csv -o refused.kml $option
    expect_status "${rest%%|*}" "$header $option"
    rest=${rest#*|}
    expect_err "${rest%%|*}" "$header $option"
    [[ ! -e refused.kml ]] || fail "$header $option: wrote a document"
  done

  # Ids: the placemark's own, checked as XML names and for clashes before any output.
  printf 'id,name,lat,lon\nsite-1,A,1,2\n,B,3,4\nsite_2,C,5,6\n' >ids.csv
  run ids.csv -o ids.kml -q
  expect_status 0 "ids"
  [[ $(kml_points ids.kml | cut -d'|' -f1,4,6) == 'A|site-1|
B||
C|site_2|' ]] || fail "ids: $(kml_points ids.kml)"
  xmllint --noout ids.kml || fail "ids.kml is not well-formed"
  local -a bad_ids=(
    'id,lat,lon\na,1,2\nb,1,2\na,3,4\n|ids.csv:4: the id "a" is given to the rows of lines 2 and 4'
    'id,lat,lon\n12,1,2\n|ids.csv:2: field "id": "12" is not an XML name'
    'id,lat,lon\na:b,1,2\n|"a:b" is not an XML name'
    'id,lat,lon\nsmL0,1,2\n|ids.csv:2: the id "smL0" is a style map'"'"'s id in the document'
  )
  for entry in "${bad_ids[@]}"; do
    # shellcheck disable=SC2059
    printf "${entry%%|*}" >ids.csv
    run ids.csv -o ids-bad.kml
    expect_status 3 "${entry%%|*}"
    expect_err "${entry#*|}" "${entry%%|*}"
    [[ ! -e ids-bad.kml ]] || fail "${entry%%|*}: wrote a document"
  done
  # A clash on a pipe is found before the first byte goes out too.
  printf 'id,lat,lon\na,1,2\na,1,2\n' | { "$program" >piped.kml 2>err; echo $? >piped.status; } || true
  [[ $(cat piped.status) == 3 && ! -s piped.kml ]] || fail "an id clash on a pipe: status $(cat piped.status), $(wc -c <piped.kml) bytes out"
}

# Tables without a plain header: comments, names given, a spreadsheet's "sep=" line,
# gzip, and binary files named as such.
test_table_forms() {
  # A tab-separated list with comment lines and no header, as system tables come.
  printf '# code\tlon\tlat\tname\n#\n# more\nAD\t1.52\t42.5\tAndorra\n# between\nAE\t55.3\t25.3\tDubai\n' >zones.tab
  run zones.tab -o zones.kml -q --no-header --columns code,lon,lat,name --comment '#'
  expect_status 0 "comments and no header"
  [[ $(kml_points zones.kml | cut -d'|' -f1-3,6) == 'Andorra|1.520000|42.500000|code
Dubai|55.300000|25.300000|code' ]] || fail "comments and no header: $(kml_points zones.kml)"
  # The same table read without --comment: the comment line is a row, and refused.
  run zones.tab -o zones.kml -q --no-header --columns code,lon,lat,name
  expect_status 3 "comment lines read as rows"
  expect_err 'zones.tab:1: field "lon": "lon" is not a number' "comment lines read as rows"
  # --columns over a header row renames its columns; a '#' inside a quoted cell is text.
  printf 'a,b,c\n"#1",13.4,52.5\n' >renamed.csv
  run renamed.csv -o renamed.kml -q --columns name,lon,lat --comment '#'
  [[ $(kml_points renamed.kml | cut -d'|' -f1-3) == '#1|13.400000|52.500000' ]] || fail "--columns over a header"
  local -a usage=(
    '--no-header|--no-header needs --columns'
    '--columns name,,lat|--columns name,,lat: column 2 has no name'
    '--comment ##|--comment takes one character'
    '--comment ,|--comment takes one character'
  )
  local entry
  for entry in "${usage[@]}"; do
    run renamed.csv -o bad.kml ${entry%%|*}
    expect_status 2 "${entry%%|*}"
    expect_err "${entry#*|}" "${entry%%|*}"
  done

  # An Excel export: a "sep=;" first line, Windows-1252 text, decimal commas, CR LF.
  printf 'sep=;\r\nOrt;Breite;L\xe4nge;Notiz\r\nK\xf6ln;50,94;6,96;Dom\r\nM\xfcnchen;48,14;11,58;\r\n' >export.csv
  run export.csv -o export.kml -q --name x --encoding cp1252 --name-column Ort --lat-column Breite --lon-column Länge
  expect_status 0 "Excel export"
  [[ $(kml_points export.kml | cut -d'|' -f1-3,6) == 'Köln|6.960000|50.940000|Notiz
München|11.580000|48.140000|' ]] || fail "Excel export: $(kml_points export.kml)"
  # ... and through a pipe, which the line sets the separator of just the same.
  set +e
  "$program" -q --name x --encoding cp1252 --name-column Ort --lat-column Breite --lon-column Länge <export.csv >export-pipe.kml 2>err
  cat export.csv | "$program" -q --encoding cp1252 --name-column Ort --lat-column Breite --lon-column Länge \
    --colour-by Notiz >/dev/null 2>>err
  status=$?
  set -e
  expect_status 0 "Excel export from a pipe"
  cmp -s export.kml export-pipe.kml || fail "Excel export: the pipe's document differs"

  # gzip: by name or by its first bytes, from a file or a pipe, members one after another.
  cp "$here/../../examples/cities.csv" cities.csv
  run cities.csv -o plain.kml -q --name cities
  gzip -9 -c cities.csv >cities.csv.gz
  run cities.csv.gz -o gz.kml -q --name cities
  expect_status 0 ".csv.gz"
  cmp -s plain.kml gz.kml || fail ".csv.gz: the document differs from the plain table's"
  set +e
  cat cities.csv.gz | "$program" -q --name cities --folder-column continent >gz-pipe.kml 2>err
  status=$?
  set -e
  expect_status 0 "gzip on standard input"
  [[ $(kml_points gz-pipe.kml | wc -l) == $(($(wc -l <cities.csv) - 1)) ]] || fail "gzip on standard input: points lost"
  { head -n 20 cities.csv | gzip -c; tail -n +21 cities.csv | gzip -c; } >members.gz
  run members.gz -o members.kml -q --name cities
  cmp -s plain.kml members.kml || fail "two gzip members: the document differs"
  head -c 400 cities.csv.gz >cut.csv.gz
  printf '\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-garbage' >damaged.gz
  printf '%%PDF-1.7\n%%\xe2\xe3\n' >table.pdf
  printf 'PK\x03\x04\x14\x00\x06\x00' >sheet.xlsx
  printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\x00\x00' >sheet.xls
  printf 'BZh91AY&SY' >t.csv.bz2
  printf 'na\x00me,lat,lon\n' >nul.csv
  local -a binary=(
    'cut.csv.gz|cut.csv.gz: the gzip-compressed input is cut short'
    'damaged.gz|damaged.gz: the gzip-compressed input cannot be read: '
    'table.pdf|table.pdf: the input is a PDF document, not a table'
    'sheet.xlsx|sheet.xlsx: the input is a ZIP archive (a spreadsheet such as .xlsx or .ods'
    'sheet.xls|sheet.xls: the input is a legacy Office document'
    't.csv.bz2|t.csv.bz2: the input is compressed with bzip2'
    'nul.csv|nul.csv: the input is binary data (it holds NUL bytes)'
  )
  for entry in "${binary[@]}"; do
    run "${entry%%|*}" -o binary.kml
    expect_status 3 "${entry%%|*}"
    expect_err "${entry#*|}" "${entry%%|*}"
    [[ $(wc -l <err) == 1 ]] || fail "${entry%%|*}: more than one line of error: $(cat err)"
    [[ ! -e binary.kml ]] || fail "${entry%%|*}: wrote a document"
  done
  # NUL bytes of UTF-16 without a mark, read as such, are text.
  printf 'name,lat,lon\nA,1,2\n' | iconv -t UTF-16LE >utf16.csv
  run utf16.csv -o utf16.kml -q --encoding UTF-16LE
  expect_status 0 "UTF-16LE without a mark"
}

# Longitude and latitude swapped: refused from the first rows, before any output.
test_swapped() {
  printf 'name,lat,lon\nBerlin,13.40,52.52\nSydney,151.21,-33.87\nQuito,-78.5,-0.2\n' >swapped.csv
  run swapped.csv -o swapped.kml --skip-invalid
  expect_status 3 "swapped"
  expect_err 'swapped.csv:3: the longitude and latitude columns look swapped: latitude 151.21 (column "lat") is past a pole' "swapped"
  expect_err 'say so with --lon-column lat --lat-column lon' "swapped"
  [[ ! -e swapped.kml ]] || fail "swapped: wrote a document"
  set +e
  "$program" <swapped.csv >piped.kml 2>err
  status=$?
  set -e
  expect_status 3 "swapped, to standard output"
  [[ ! -s piped.kml ]] || fail "swapped: bytes went to standard output"
  # The options it names read the table.
  run swapped.csv -o fixed.kml -q --lon-column lat --lat-column lon
  expect_status 0 "swapped, said so"
  [[ $(kml_points fixed.kml | cut -d'|' -f1-3 | head -1) == 'Berlin|13.400000|52.520000' ]] || fail "swapped, said so"
  # Not a swap: a latitude past a pole with a longitude past ±90 is a bad row, as before;
  # and all within ±90 either way cannot be told.
  local entry
  for entry in 'name,lat,lon\nA,95,120\n|swapped.csv:2: field "lat": "95" is outside -90..90' \
               'name,lat,lon\nA,13.4,52.5\n|'; do
    # shellcheck disable=SC2059
    printf "${entry%%|*}" >swapped.csv
    run swapped.csv -o maybe.kml
    if [[ -z ${entry#*|} ]]; then expect_status 0 "${entry%%|*}"; else expect_status 3 "${entry%%|*}"; expect_err "${entry#*|}" "${entry%%|*}"; fi
    ! grep -q 'look swapped' err || fail "${entry%%|*}: called swapped"
  done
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

# Numbers on the map: a ramp for a numeric --colour-by, --scale-by, a long category list.
test_map_numbers() {
  # Values spread unevenly, negatives, a repeated maximum; the value kept as data.
  awk 'BEGIN { print "name,lon,lat,v"; for (i = 0; i < 120; i++) printf "P%d,%d,%d,%s\n", i, i % 170, i % 80, (i * i * 37 % 1013) / 7 - 20
               print "Top,1,1,124.7142857"; print "Top2,1,1,124.7142857" }' >numbers.csv
  run numbers.csv -o ramp.kml --colour-by v --scale-by v --data v --legend legend.csv
  expect_status 0 "ramp"
  check_legend ramp.kml legend.csv v
  [[ $(grep -c '^colour: v,' legend.csv) == 5 && $(grep -c '^icon size: v,' legend.csv) == 5 ]] ||
    fail "ramp: not five classes of each: $(cat legend.csv)"
  local colours
  colours=$(grep '^colour: v,' legend.csv | cut -d, -f5 | tr '\n' ' ')
  [[ $colours == '#440154 #3B528B #21918C #5EC962 #FDE725 ' ]] || fail "ramp colours: $colours"
  # Sizes grow with the value and stay between half and twice the icon's.
  grep '^icon size: v,' legend.csv | cut -d, -f7 | awk '$1 < 0.25 || $1 > 1 || $1 < last { bad = 1 } { last = $1 } END { exit bad }' ||
    fail "icon scales out of order or range: $(grep '^icon size' legend.csv | cut -d, -f7 | tr '\n' ' ')"
  # Not on a terminal, the legend stays off standard error unless asked for.
  ! grep -q 'colour #440154' err || fail "the legend went to standard error"
  run numbers.csv -o ramp.kml --colour-by v --verbose
  expect_err 'colour #440154 (dark purple): -20 to ' "--verbose legend"
  # A few distinct numbers: as many classes, the ramp's ends among them.
  printf 'name,lon,lat,v\nA,1,1,1\nB,1,1,2\nC,1,1,2\n' >two.csv
  run two.csv -o two.kml --colour-by v --data v --legend two-legend.csv
  check_legend two.kml two-legend.csv v
  [[ $(cut -d, -f5 two-legend.csv | tail -n +2 | tr '\n' ' ') == '#440154 #FDE725 ' ]] || fail "two values: $(cat two-legend.csv)"
  # Text among the numbers: categories after all.
  printf 'name,lon,lat,v\nA,1,1,1\nB,1,1,n/a\n' >mixed.csv
  run mixed.csv -o mixed.kml --colour-by v --data v --legend mixed-legend.csv
  check_legend mixed.kml mixed-legend.csv v
  [[ $(cut -d, -f2 mixed-legend.csv | tail -n +2 | tr '\n' ' ') == '1 n/a ' ]] || fail "mixed: $(cat mixed-legend.csv)"

  # 204 countries: the long palette, one clear warning, and the legend lists each.
  awk 'BEGIN { print "name,lon,lat,country"; for (i = 0; i < 408; i++) printf "P%d,1,1,C%03d\n", i, i % 204 }' >countries.csv
  run countries.csv -o countries.kml --colour-by country --data country --legend countries.csv.legend
  expect_status 0 "204 categories"
  check_legend countries.kml countries.csv.legend country
  [[ $(grep -c 'share a colour' err) == 1 ]] || fail "204 categories: not one warning: $(cat err)"
  expect_err '--colour-by: 204 values for 20 distinct colours: some values share a colour (see the legend); for so many, --folder-column country groups them' "204 categories"
  [[ $(tail -n +2 countries.csv.legend | wc -l) == 204 ]] || fail "204 categories: the legend lists $(tail -n +2 countries.csv.legend | wc -l)"
  [[ $(tail -n +2 countries.csv.legend | cut -d, -f5 | sort | uniq -c | sort -rn | awk 'NR == 1 { print $1 }') -le 11 ]] ||
    fail "204 categories: a colour is shared by more than 11 values"

  local -a refused=(
    '--legend x.csv|2|--legend writes the legend of --colour-by or --scale-by'
    '--scale-by nope|2|--scale-by: the header has no column "nope"'
    '--scale-by name|3|mixed.csv:2: field "name": "A" is not a number (given with --scale-by)'
    '--classic --scale-by v|2|--scale-by needs the new writer'
    '-q -v|2|--quiet and --verbose cannot both be given'
  )
  local entry rest
  for entry in "${refused[@]}"; do
    rest=${entry#*|}
    # shellcheck disable=SC2086
    run mixed.csv -o refused.kml ${entry%%|*}
    expect_status "${rest%%|*}" "${entry%%|*}"
    expect_err "${rest#*|}" "${entry%%|*}"
    [[ ! -e refused.kml && ! -e x.csv ]] || fail "${entry%%|*}: wrote a file"
  done
}

# The tz database's zone1970.tab as it comes: comment lines, no header, one ISO 6709 cell
# per row holding both coordinates. Needs the command's position column (--position-column,
# found by the name "position"); registered in cli/CMakeLists.txt once that is merged.
test_tz_table() {
  local tab=/usr/share/zoneinfo/zone1970.tab
  [[ -r $tab ]] || { fail "no $tab: install tzdata"; return; }
  run "$tab" -o tz.kml -q --no-header --columns codes,position,tz,comments --comment '#' --name-column tz
  expect_status 0 "zone1970.tab"
  kml_points tz.kml | cut -d'|' -f1-3 >read
  # An independent reading of ISO 6709's sign, degrees, minutes and optional seconds.
  /usr/bin/python3 - "$tab" >expected <<'PY'
import re, sys
def angle(text, width):
    sign = -1 if text[0] == "-" else 1
    d, rest = int(text[1:1 + width]), text[1 + width:]
    m, s = int(rest[:2]), int(rest[2:4] or 0)
    return sign * (d + m / 60 + s / 3600)
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    cells = line.rstrip("\n").split("\t")
    lat, lon = re.fullmatch(r"([+-]\d+)([+-]\d+)", cells[1]).groups()
    print("%s|%.6f|%.6f" % (cells[2], angle(lon, 3), angle(lat, 2)))
PY
  [[ $(wc -l <expected) -gt 300 ]] || fail "zone1970.tab: only $(wc -l <expected) zones"
  diff expected read >tz.diff || fail "zone1970.tab reads otherwise: $(head -5 tz.diff)"
}
