#!/usr/bin/env bash
# Fails when the library exports anything but the operations, the exception classes and
# the C API.
set -euo pipefail
library=$1
expected='MakeKMLDataBegin
MakeKMLDataEnd
MakeKMLFileBegin
MakeKMLFileEnd
MakeKMLHeader
MakeKMLPoint
MakeKMLStyle
MakeKMLStyles
PINSCRIBE_1
_ZTIN9pinscribe11EInOutErrorE
_ZTIN9pinscribe9ExceptionE
_ZTSN9pinscribe11EInOutErrorE
_ZTSN9pinscribe9ExceptionE
_ZTVN9pinscribe11EInOutErrorE
_ZTVN9pinscribe9ExceptionE
pinscribe_add_batch
pinscribe_add_entry
pinscribe_add_file
pinscribe_add_placemark
pinscribe_add_placemarks
pinscribe_add_raw
pinscribe_add_schema
pinscribe_add_screen_overlay
pinscribe_add_style
pinscribe_add_style_map
pinscribe_batch_add_placemark
pinscribe_batch_clear
pinscribe_batch_count
pinscribe_batch_free
pinscribe_batch_open
pinscribe_begin_folder
pinscribe_begin_line
pinscribe_check_placemark
pinscribe_check_style
pinscribe_check_text
pinscribe_close
pinscribe_discard
pinscribe_document
pinscribe_end_folder
pinscribe_end_line
pinscribe_errcode
pinscribe_errmsg
pinscribe_format_angle
pinscribe_format_position
pinscribe_grid_to_position
pinscribe_line_point
pinscribe_look_at
pinscribe_open
pinscribe_parse_angle
pinscribe_parse_position
pinscribe_pyramid_add
pinscribe_pyramid_add_entry
pinscribe_pyramid_add_file
pinscribe_pyramid_add_routed
pinscribe_pyramid_add_style
pinscribe_pyramid_add_style_map
pinscribe_pyramid_add_tiles
pinscribe_pyramid_close
pinscribe_pyramid_discard
pinscribe_pyramid_errmsg
pinscribe_pyramid_folder
pinscribe_pyramid_open
pinscribe_pyramid_route
pinscribe_pyramid_subtree
pinscribe_strerror
pinscribe_unit_at
pinscribe_unit_convert
pinscribe_unit_convert_units
pinscribe_unit_find
pinscribe_version'
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | LC_ALL=C sort)
if [[ "$actual" != "$expected" ]]; then
  echo "unexpected dynamic symbols in $library:"
  diff -u <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
soname=$(objdump -p "$library" | awk '/SONAME/ {print $2}')
[[ "$soname" == libpinscribe.so.1 ]] || { echo "SONAME is '$soname'"; exit 1; }
echo "exports as expected, SONAME $soname:"
echo "$actual"
