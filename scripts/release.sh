#!/usr/bin/env bash
# Builds every release artefact into dist/, each from a build folder of its own made
# afresh, and prints what it made with sizes and SHA-256 sums (also in dist/SHA256SUMS):
#   the Debian packages   libpinscribe1, libpinscribe-dev, pinscribe, python3-pinscribe
#   the Windows bundle    pinscribe-<version>-win64.zip
# The version is the one of project(VERSION) in CMakeLists.txt. Needs the packages of
# scripts/install-deps.sh test, with dpkg-dev, file, llvm and zip.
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
# The packages' changelog is dated by the last commit, not by the build.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

# Built as Debian builds its own packages: dpkg-buildflags' hardening, at /usr.
deb() {
  need cmake=cmake ninja=ninja-build dpkg-buildflags=dpkg-dev dpkg-shlibdeps=dpkg-dev \
    file=file gzip=gzip python3=python3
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

# pinscribe.dll as the DLL tests build it; pinscribe.exe linked statically, libcsv and
# CLI11 made ready by scripts/mingw-deps.sh; pinscribe.lib made from the same .def file
# as the DLL's export table, so that the two name the same functions.
windows() {
  local triple=x86_64-w64-mingw32
  need cmake=cmake ninja=ninja-build "$triple-g++-posix=g++-mingw-w64-x86-64" \
    llvm-dlltool=llvm zip=zip apt-get=apt dpkg-source=dpkg-dev
  local build=$builds/win64 deps=$builds/mingw-deps
  scripts/mingw-deps.sh "$deps" "$triple"
  rm -rf "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_EXAMPLES=OFF -DPINSCRIBE_BUILD_CLI=ON \
    -DCLI11_DIR="$deps/share/cmake/CLI11" -DLIBCSV_LIBRARY="$deps/lib/libcsv.a" \
    -DLIBCSV_INCLUDE_DIR="$deps/include" -DGEOGRAPHICLIB_LIBRARY="$deps/lib/libGeographicLib.a" \
    -DGEOGRAPHICLIB_INCLUDE_DIR="$deps/include" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs"

  local name=pinscribe-$version-win64
  local stage=$build/zip/$name
  mkdir -p "$stage/include/pinscribe" "$stage/bindings/csharp" "$stage/bindings/pascal" \
    "$stage/python"
  cp "$build/pinscribe.dll" "$build/cli/pinscribe.exe" "$build/libpinscribe.dll.a" "$stage/"
  "$triple-strip" --strip-unneeded "$stage/pinscribe.dll" "$stage/pinscribe.exe"
  cp writer/pinscribe.def "$stage/"
  llvm-dlltool -m i386:x86-64 -d writer/pinscribe.def -D pinscribe.dll -l "$stage/pinscribe.lib"
  cp include/pinscribe/pinscribe.h include/pinscribe/writer.h include/pinscribe/errors.inc include/pinscribe/coords.h \
    "$stage/include/pinscribe/"
  cp bindings/README.md "$stage/bindings/"
  cp bindings/csharp/PinScribe.cs bindings/csharp/Example.cs "$stage/bindings/csharp/"
  cp bindings/pascal/pinscribe.pas bindings/pascal/example.pas bindings/pascal/operations.pas \
    "$stage/bindings/pascal/"
  cp -r python/pinscribe python/pyproject.toml "$stage/python/"
  find "$stage/python" -name __pycache__ -prune -exec rm -rf {} +
  sed "s/@VERSION@/$version/g" cmake/windows/README.txt >"$stage/README.txt"
  mkdir -p "$stage/examples" && cp examples/cities.csv "$stage/examples/"
  # Windows readers expect CR LF in a text file a person opens.
  sed -i 's/$/\r/' "$stage/README.txt"
  rm -f "$dist/$name.zip"
  (cd "$build/zip" && zip -qrX9 "$dist/$name.zip" "$name")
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
