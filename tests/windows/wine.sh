#!/usr/bin/env bash
# Runs a Windows program under wine the way Windows would run it:
#   wine.sh WINE PROGRAM [ARGS...]
# Wine keeps the read-only attribute of a file as missing write permission, and root may
# write such a file anyway, which no Windows user may. So root runs wine without the
# power to override file permissions. The wine server, which opens the files, inherits
# it from the first wine process of the prefix: boot the prefix through here as well.
set -euo pipefail
wine=$1
shift
if [[ $(id -u) == 0 ]]; then
  exec setpriv --inh-caps=-dac_override,-dac_read_search \
    --bounding-set=-dac_override,-dac_read_search -- "$wine" "$@"
fi
exec "$wine" "$@"
