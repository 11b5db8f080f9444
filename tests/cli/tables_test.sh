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
