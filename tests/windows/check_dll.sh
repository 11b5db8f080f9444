#!/usr/bin/env bash
# Fails unless pinscribe.dll exports exactly the eight operations and the pinscribe_* C
# API under their ordinals and plain names, with no slot unnamed, and imports nothing but
# Windows' own DLLs and the RUNTIME_DLLs given (none on 64-bit: no libgcc, libstdc++ or
# winpthread DLL; on 32-bit libgcc's and winpthread's, which ship beside it).
#   check_dll.sh OBJDUMP PINSCRIBE_DLL [RUNTIME_DLL...]
set -euo pipefail
objdump=$1
dll=$2
shift 2
runtime=()
for path in "$@"; do runtime+=("$(basename "$path")"); done
expected='1 MakeKMLFileEnd
2 MakeKMLDataEnd
3 MakeKMLPoint
4 MakeKMLDataBegin
5 MakeKMLStyles
6 MakeKMLStyle
7 MakeKMLHeader
8 MakeKMLFileBegin
9 pinscribe_open
10 pinscribe_document
11 pinscribe_add_style
12 pinscribe_add_style_map
13 pinscribe_add_raw
14 pinscribe_begin_folder
15 pinscribe_end_folder
16 pinscribe_add_placemark
17 pinscribe_add_placemarks
18 pinscribe_close
19 pinscribe_discard
20 pinscribe_errcode
21 pinscribe_errmsg
22 pinscribe_strerror
23 pinscribe_version
24 pinscribe_pyramid_open
25 pinscribe_pyramid_add_style
26 pinscribe_pyramid_add_style_map
27 pinscribe_pyramid_folder
28 pinscribe_pyramid_add
29 pinscribe_pyramid_close
30 pinscribe_pyramid_discard
31 pinscribe_pyramid_errmsg
32 pinscribe_check_placemark
33 pinscribe_check_style
34 pinscribe_check_text
35 pinscribe_parse_angle
36 pinscribe_parse_position
37 pinscribe_grid_to_position
38 pinscribe_format_position
39 pinscribe_format_angle
40 pinscribe_unit_find
41 pinscribe_unit_convert
42 pinscribe_unit_at
43 pinscribe_unit_convert_units
44 pinscribe_begin_line
45 pinscribe_line_point
46 pinscribe_end_line
47 pinscribe_add_schema
48 pinscribe_add_screen_overlay
49 pinscribe_add_entry
50 pinscribe_look_at
51 pinscribe_add_file
52 pinscribe_pyramid_add_file
53 pinscribe_pyramid_add_entry'
headers=$("$objdump" -p "$dll")
status=0

base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$headers")
[[ -n "$base" ]] || { echo "$dll has no export table"; exit 1; }
# Every slot of the address table, named or not, and every name with its ordinal.
slots=$(sed -n '/^Export Address Table -- /,/^$/p' <<<"$headers" | grep -c 'base\[' || true)
named=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
        while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
if [[ "$named" != "$expected" || "$slots" != $(wc -l <<<"$expected") ]]; then
  echo "unexpected exports in $dll ($slots address slots):"
  diff -u <(echo "$expected") <(echo "$named") || true
  status=1
fi

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
foreign=$(grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$imports" |
          grep -vixF -f <(printf '%s\n' "${runtime[@]}" "") || true)
if [[ -n "$foreign" ]]; then
  echo "$dll needs DLLs that Windows does not have:"
  echo "$foreign"
  status=1
fi

if ((status == 0)); then
  echo "exports (ordinal name):"
  echo "$named"
  echo "imports:" $imports
fi
exit $status
