#!/usr/bin/env bash
# Fails unless pinscribe.dll exports exactly the eight operations under their ordinals
# and imports nothing but Windows' own DLLs (no libgcc, libstdc++ or winpthread DLL).
#   check_dll.sh OBJDUMP PINSCRIBE_DLL
set -euo pipefail
objdump=$1
dll=$2
expected='1 MakeKMLFileEnd
2 MakeKMLDataEnd
3 MakeKMLPoint
4 MakeKMLDataBegin
5 MakeKMLStyles
6 MakeKMLStyle
7 MakeKMLHeader
8 MakeKMLFileBegin'
headers=$("$objdump" -p "$dll")
status=0

base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$headers")
[[ -n "$base" ]] || { echo "$dll has no export table"; exit 1; }
# Every slot of the address table, named or not, and every name with its ordinal.
slots=$(sed -n '/^Export Address Table -- /,/^$/p' <<<"$headers" | grep -c 'base\[' || true)
named=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
        while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
if [[ "$named" != "$expected" || "$slots" != 8 ]]; then
  echo "unexpected exports in $dll ($slots address slots):"
  diff -u <(echo "$expected") <(echo "$named") || true
  status=1
fi

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
foreign=$(grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$imports" || true)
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
