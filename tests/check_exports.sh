#!/usr/bin/env bash
# Fails when the library exports anything but the operations, the exception classes and
# the C API.
set -euo pipefail
library=$1
here=$(dirname "$0")
# The entries come from pinscribe.def, the one list of them; the version script must list
# the same names.
entries=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z_0-9]*\) @[0-9]*.*/\1/p' "$here/../include/pinscribe/pinscribe.def" | LC_ALL=C sort)
[[ -n "$entries" ]] || { echo "no entries read from pinscribe.def"; exit 1; }
mapped=$(sed -n 's/^[[:space:]]*\(MakeKML[A-Za-z]*\|pinscribe_[a-z_]*\);.*/\1/p' "$here/../include/pinscribe/pinscribe.map" | LC_ALL=C sort)
if [[ "$mapped" != "$entries" ]]; then
  echo "pinscribe.map and pinscribe.def list different entries:"
  diff -u <(echo "$entries") <(echo "$mapped") || true
  exit 1
fi
# Beside them: the version node and the exception classes a C++ host catches.
expected=$(LC_ALL=C sort <<<"$entries
PINSCRIBE_1
_ZTIN9pinscribe11EInOutErrorE
_ZTIN9pinscribe9ExceptionE
_ZTSN9pinscribe11EInOutErrorE
_ZTSN9pinscribe9ExceptionE
_ZTVN9pinscribe11EInOutErrorE
_ZTVN9pinscribe9ExceptionE")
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
