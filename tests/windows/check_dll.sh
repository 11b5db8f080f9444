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
# The ordinals and names pinscribe.def lists, the one list of the exports.
def="$(dirname "$0")/../../include/pinscribe/pinscribe.def"
expected=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z_0-9]*\) @\([0-9]*\).*/\2 \1/p' "$def" | sort -n)
[[ -n "$expected" ]] || { echo "no exports read from $def"; exit 1; }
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
