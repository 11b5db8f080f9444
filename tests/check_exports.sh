#!/usr/bin/env bash
# Fails when the library exports anything but the operations and the exception classes.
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
_ZTVN9pinscribe9ExceptionE'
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
