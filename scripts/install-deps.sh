#!/usr/bin/env bash
# Installs, as root with apt, what a build needs; quiet when all is there.
#   scripts/install-deps.sh build   the library and the pinscribe command
#   scripts/install-deps.sh test    that, and everything the tests, the fuzzers, the
#                                   benchmarks and the Windows build under wine need
#                                   (the default)
set -euo pipefail
what=${1:-test}
build=(cmake ninja-build g++ pkg-config zlib1g-dev libcsv-dev libcli11-dev)
# UTM, UPS and MGRS in the library (left out when missing).
build+=(libgeographiclib-dev)
# The command's --crs.
build+=(libproj-dev)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev
  gdal-bin libxml2-utils python3-fastkml unzip locales
  clang libclang-rt-14-dev libxml2-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64
  python3-pytest python3-setuptools python3-pip mono-mcs fp-compiler fpc-source
  dpkg-dev file lintian llvm lld zip man-db
  geographiclib-tools udunits-bin tzdata
  proj-bin
)
case $what in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# A locale whose decimal separator is a comma, for the tests that prove we ignore it.
if [[ $what == test ]] && ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
fi
