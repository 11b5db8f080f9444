#!/usr/bin/env bash
# Installs, as root with apt, what a build needs; quiet when all is there.
#   scripts/install-deps.sh build   the library and the pinscribe command
#   scripts/install-deps.sh test    that, and everything the tests, the fuzzers, the
#                                   benchmarks and the Windows builds under wine need
#                                   (the 32-bit one adds Debian's i386 architecture)
#                                   (the default)
set -euo pipefail
what=${1:-test}
build=(cmake ninja-build g++ pkg-config zlib1g-dev libcsv-dev libcli11-dev libcairo2-dev fonts-dejavu-core)
# KMZ deflated at about twice zlib's pace (zlib where it is missing).
build+=(libdeflate-dev)
# UTM, UPS and MGRS in the library (left out when missing).
build+=(libgeographiclib-dev)
# The command's --crs.
build+=(libproj-dev)
# The command's geodata files (GeoJSON, GPX, shapefiles, GeoPackage, KML, spreadsheets).
build+=(libgdal-dev)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev
  gdal-bin gpsbabel libxml2-utils python3-fastkml unzip locales
  clang libclang-rt-14-dev libxml2-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64
  python3-pytest python3-setuptools python3-pip mono-mcs fp-compiler fpc-source
  dpkg-dev file lintian llvm lld zip man-db dpkg-repack
  g++-mingw-w64-i686 wine32:i386
  python3-pandas python3-dask python3-distributed
  geographiclib-tools udunits-bin tzdata
  proj-bin
  python3-build python3-wheel python3-venv python3-lxml
  python3-openpyxl
  emscripten chromium nodejs
)
# The web page's build and tests (scripts/web.sh): npm, unless one is on the path already
# (a nodejs of its own brings it).
command -v npm >/dev/null || test+=(npm)
case $what in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Another apt or dpkg at work holds the lock: wait for it (up to half an hour) rather
# than fail. apt-get waits for dpkg's lock itself; the lists' lock is retried here.
apt_waiting() {
  local try log
  log=$(mktemp)
  for ((try = 0; try < 180; try++)); do
    if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 "$@" >"$log" 2>&1; then
      rm -f "$log"
      return 0
    fi
    grep -qE 'Could not get lock|Unable to lock|is another process using it' "$log" || break
    ((try % 6 == 0)) && echo "waiting for the package manager's lock" >&2
    sleep 10
  done
  cat "$log" >&2
  rm -f "$log"
  return 1
}
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  # wine32, for the 32-bit Windows tests, is a package of Debian's i386 architecture.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt_waiting update -qq
  apt_waiting install -y -qq "${missing[@]}"
fi
# A locale whose decimal separator is a comma, for the tests that prove we ignore it.
if [[ $what == test ]] && ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
fi
