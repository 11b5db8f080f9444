#!/usr/bin/env bash
# Builds every release artefact into dist/, each from a build folder of its own made
# afresh, and prints what it made with sizes and SHA-256 sums (also in dist/SHA256SUMS):
#   the Debian packages   libpinscribe1, libpinscribe-dev, pinscribe, python3-pinscribe
#   the Windows bundle    pinscribe-<version>-win64.zip
# The version is the one of project(VERSION) in CMakeLists.txt. Needs the packages of
# scripts/install-deps.sh test, with dpkg-dev, llvm and zip.
#   scripts/release.sh               everything
#   scripts/release.sh deb           the Debian packages only
#   scripts/release.sh windows       the Windows bundle only
# RELEASE_BUILD_ROOT moves the build folders (build/dist).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
case $what in all | deb | windows) ;; *) echo "usage: $0 [all|deb|windows]" >&2; exit 2 ;; esac
version=$(sed -n 's/^project(PinScribe VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "no project(PinScribe VERSION ...) in CMakeLists.txt" >&2; exit 1; }
builds=$(realpath -m "${RELEASE_BUILD_ROOT:-build/dist}")
dist=$root/dist
jobs=$(nproc)

need() {
  local missing=() tool
  for tool in "$@"; do command -v "${tool%%=*}" >/dev/null || missing+=("${tool#*=}"); done
  ((${#missing[@]} == 0)) || { echo "missing tools; apt-get install ${missing[*]}" >&2; exit 1; }
}

[[ -z $(git status --porcelain --untracked-files=no 2>/dev/null) ]] ||
  echo "note: the checkout has changes that are not committed; they go into the artefacts" >&2
mkdir -p "$dist"

# Built as Debian builds its own packages: dpkg-buildflags' hardening, at /usr.
deb() {
  need cmake=cmake ninja=ninja-build dpkg-buildflags=dpkg-dev dpkg-shlibdeps=dpkg-dev \
    fakeroot=fakeroot python3=python3
  local build=$builds/deb
  rm -rf "$build"
  mkdir -p "$builds"
  (
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    eval "$(dpkg-buildflags --export=sh)"
    # CMake reads no CPPFLAGS: _FORTIFY_SOURCE goes in with the compiler flags.
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_INSTALL_PREFIX=/usr -DPINSCRIBE_DEB=ON -DPINSCRIBE_BUILD_TESTS=OFF \
      -DPINSCRIBE_BUILD_EXAMPLES=OFF -DPINSCRIBE_INSTALL_PYTHON=ON \
      -DPython3_EXECUTABLE=/usr/bin/python3 >"$build.configure.log" 2>&1 ||
      { cat "$build.configure.log" >&2; exit 1; }
  )
  cmake --build "$build" -j "$jobs"
  (cd "$build" && cpack -G DEB >"$build.cpack.log" 2>&1) || { cat "$build.cpack.log" >&2; exit 1; }
  rm -f "$dist"/*.deb
  cp "$build"/packages/*_"$version"_*.deb "$dist"/
}

windows() {
  echo "the Windows bundle is not built yet" >&2
  exit 1
}

case $what in
  all) deb; windows ;;
  deb) deb ;;
  windows) windows ;;
esac

cd "$dist"
artefacts=$(find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -printf '%f\n' | sort)
# shellcheck disable=SC2086
sha256sum $artefacts >SHA256SUMS
echo "dist/ (version $version):"
while read -r name; do
  printf '  %-44s %9s bytes  %s\n' "$name" "$(stat -c %s "$name")" \
    "$(grep -F " $name" SHA256SUMS | cut -d' ' -f1)"
done <<<"$artefacts"
