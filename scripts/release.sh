#!/usr/bin/env bash
# Builds every release artefact into dist/, each from a build folder of its own made
# afresh, and prints what it made with sizes and SHA-256 sums (also in dist/SHA256SUMS):
#   the Debian packages   libpinscribe1, libpinscribe-dev, pinscribe, python3-pinscribe
#   the Windows bundles   pinscribe-<version>-win64.zip and -win32.zip
#   the Python wheels     pinscribe-<version>-py3-none-{manylinux_2_N_x86_64,win_amd64,win32}.whl
#   the web page          pinscribe-web-<version>.zip, the static site of scripts/web.sh
# The version is the one of project(VERSION) in CMakeLists.txt. Needs the packages of
# scripts/install-deps.sh test, with dpkg-dev, file, llvm and zip.
#   scripts/release.sh               everything
#   scripts/release.sh deb           the Debian packages only
#   scripts/release.sh windows       the Windows bundles only
#   scripts/release.sh wheels        the wheels only (and the Windows DLLs they carry)
#   scripts/release.sh web           the web page only (needs emscripten, nodejs and npm)
# RELEASE_BUILD_ROOT moves the build folders (build/dist); RELEASE_DIST the artefacts (dist).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
case $what in all | deb | windows | wheels | web) ;; *) echo "usage: $0 [all|deb|windows|wheels|web]" >&2; exit 2 ;; esac
version=$(sed -n 's/^project(PinScribe VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "no project(PinScribe VERSION ...) in CMakeLists.txt" >&2; exit 1; }
builds=$(realpath -m "${RELEASE_BUILD_ROOT:-build/dist}")
dist=$(realpath -m "${RELEASE_DIST:-dist}")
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
# as the DLL's export table, so that the two name the same functions. ARCH: win64 or
# win32; the 32-bit DLL brings the two runtime DLLs it needs (CMakeLists.txt), and its
# .def names the __stdcall exports as the compilers decorate them.
windows() {
  local arch=$1 triple toolchain machine package kill_at=()
  case $arch in
    win64) triple=x86_64-w64-mingw32 toolchain=mingw-w64-x86_64 machine=i386:x86-64 package=x86-64 ;;
    win32) triple=i686-w64-mingw32 toolchain=mingw-w64-i686 machine=i386 package=i686 kill_at=(-k) ;;
  esac
  need cmake=cmake ninja=ninja-build "$triple-g++-posix=g++-mingw-w64-$package" \
    llvm-dlltool=llvm zip=zip apt-get=apt dpkg-source=dpkg-dev
  local build=$builds/$arch deps=$builds/mingw-deps-$arch
  scripts/mingw-deps.sh "$deps" "$triple"
  rm -rf "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_EXAMPLES=OFF -DPINSCRIBE_BUILD_CLI=ON \
    -DCLI11_DIR="$deps/share/cmake/CLI11" -DLIBCSV_LIBRARY="$deps/lib/libcsv.a" \
    -DLIBCSV_INCLUDE_DIR="$deps/include" -DGEOGRAPHICLIB_LIBRARY="$deps/lib/libGeographicLib.a" \
    -DGEOGRAPHICLIB_INCLUDE_DIR="$deps/include" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs"

  local name=pinscribe-$version-$arch
  local stage=$build/zip/$name
  local def=include/pinscribe/pinscribe.def
  [[ $arch == win32 ]] && def=$build/pinscribe-x86.def
  mkdir -p "$stage/include/pinscribe" "$stage/bindings/csharp" "$stage/bindings/pascal" \
    "$stage/bindings/vba" "$stage/python"
  cp "$build/pinscribe.dll" "$build/cli/pinscribe.exe" "$build/libpinscribe.dll.a" "$stage/"
  "$triple-strip" --strip-unneeded "$stage/pinscribe.dll" "$stage/pinscribe.exe"
  [[ $arch == win32 ]] && cp "$build/libgcc_s_dw2-1.dll" "$build/libwinpthread-1.dll" "$stage/"
  cp "$def" "$stage/pinscribe.def"
  llvm-dlltool -m "$machine" "${kill_at[@]}" -d "$def" -D pinscribe.dll -l "$stage/pinscribe.lib"
  cp include/pinscribe/pinscribe.h include/pinscribe/writer.h include/pinscribe/errors.inc \
    include/pinscribe/call.h include/pinscribe/coords.h \
    "$stage/include/pinscribe/"
  cp bindings/README.md "$stage/bindings/"
  cp bindings/csharp/PinScribe.cs bindings/csharp/Example.cs "$stage/bindings/csharp/"
  cp bindings/pascal/pinscribe.pas bindings/pascal/example.pas bindings/pascal/operations.pas \
    "$stage/bindings/pascal/"
  cp bindings/vba/PinScribe.bas bindings/vba/ExportSheet.bas "$stage/bindings/vba/"
  cp -r python/pinscribe python/pyproject.toml "$stage/python/"
  cp LICENSE "$stage/python/"
  find "$stage/python" -name __pycache__ -prune -exec rm -rf {} +
  local bits=64-bit
  [[ $arch == win32 ]] && bits=32-bit
  sed "s/@VERSION@/$version/g; s/@BITS@/$bits/g" cmake/windows/README.txt >"$stage/README.txt"
  cp LICENSE "$stage/LICENSE.txt"
  mkdir -p "$stage/examples" && cp examples/cities.csv "$stage/examples/"
  # Windows readers expect CR LF in a text file a person opens.
  sed -i 's/$/\r/' "$stage/README.txt" "$stage/LICENSE.txt"
  rm -f "$dist/$name.zip"
  (cd "$build/zip" && zip -qrX9 "$dist/$name.zip" "$name")
}

# A wheel of the Python package with the library inside, for PLATFORM, from FILES (the
# library and what it needs beside it), built by Debian's python3-build and retagged by
# python3-wheel: the package itself is pure Python.
wheel() {
  local platform=$1 src=$builds/wheel-$1
  shift
  rm -rf "$src"
  mkdir -p "$src"
  cp -r python/pinscribe python/pyproject.toml "$src/"
  cp LICENSE "$src/"
  find "$src" -name __pycache__ -prune -exec rm -rf {} +
  cp "$@" "$src/pinscribe/"
  (cd "$src" && /usr/bin/python3 -m build --wheel --no-isolation --outdir "$src/out" \
    >"$src.log" 2>&1) || { cat "$src.log" >&2; exit 1; }
  # Debian's wheel has no "tags" command: the tag is changed in the WHEEL file, and pack
  # names the file by it and writes the RECORD afresh.
  local unpacked=$src/out/pinscribe-$version
  /usr/bin/python3 -m wheel unpack --dest "$src/out" "$src/out/pinscribe-$version-py3-none-any.whl" >/dev/null
  sed -i "s/^Tag: py3-none-any$/Tag: py3-none-$platform/; s/^Root-Is-Purelib: true$/Root-Is-Purelib: false/" \
    "$unpacked/pinscribe-$version.dist-info/WHEEL"
  /usr/bin/python3 -m wheel pack --dest-dir "$dist" "$unpacked" >/dev/null
  [[ -f $dist/pinscribe-$version-py3-none-$platform.whl ]] || { echo "no $platform wheel" >&2; exit 1; }
}

# Linux x86_64: a library of its own with zlib, GeographicLib, libstdc++ and libgcc linked in, so that
# it needs glibc alone, tagged manylinux for the newest glibc symbol version it asks
# for. Windows: the DLLs of the zips.
wheels() {
  need cmake=cmake ninja=ninja-build objdump=binutils
  /usr/bin/python3 -c 'import build, wheel' 2>/dev/null ||
    { echo "missing tools; apt-get install python3-build python3-wheel" >&2; exit 1; }
  local build=$builds/wheel-linux-build arch
  for arch in win64 win32; do
    [[ -f $builds/$arch/zip/pinscribe-$version-$arch/pinscribe.dll ]] || windows "$arch"
  done
  rm -rf "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPINSCRIBE_BUILD_TESTS=OFF \
    -DPINSCRIBE_BUILD_CLI=OFF -DPINSCRIBE_BUILD_EXAMPLES=OFF -DZLIB_USE_STATIC_LIBS=ON \
    -DGEOGRAPHICLIB_LIBRARY="$(g++ -print-file-name=libGeographicLib.a)" \
    -DLIBDEFLATE_LIBRARY="$(g++ -print-file-name=libdeflate.a)" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libstdc++ -static-libgcc" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs"
  strip --strip-unneeded -o "$build/libpinscribe.so.1" "$build/libpinscribe.so.1.0.0"
  local glibc
  glibc=$(objdump -T "$build/libpinscribe.so.1" | grep -o 'GLIBC_2\.[0-9]*' | cut -d. -f2 | sort -n | tail -n 1)
  rm -f "$dist"/pinscribe-*.whl
  wheel "manylinux_2_${glibc}_x86_64" "$build/libpinscribe.so.1"
  wheel win_amd64 "$builds/win64/zip/pinscribe-$version-win64/pinscribe.dll"
  local win32=$builds/win32/zip/pinscribe-$version-win32
  wheel win32 "$win32/pinscribe.dll" "$win32/libgcc_s_dw2-1.dll" "$win32/libwinpthread-1.dll"
}

# The page's folder as it is served, under pinscribe-web-<version>/ in the zip.
web() {
  need zip=zip
  local build=$builds/web name=pinscribe-web-$version
  rm -rf "$build/zip"
  WEB_BUILD_DIR="$build" WEB_JOBS="$jobs" scripts/web.sh build >/dev/null
  mkdir -p "$build/zip"
  cp -r "$build/site" "$build/zip/$name"
  rm -f "$dist/$name.zip"
  (cd "$build/zip" && zip -qrX9 "$dist/$name.zip" "$name")
}

case $what in
  all) deb; windows win64; windows win32; wheels; web ;;
  deb) deb ;;
  windows) windows win64; windows win32 ;;
  wheels) wheels ;;
  web) web ;;
esac

cd "$dist"
artefacts=$(find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name '*.whl' \) -printf '%f\n' | sort)
# shellcheck disable=SC2086
sha256sum $artefacts >SHA256SUMS
echo "${RELEASE_DIST:-dist}/ (version $version):"
while read -r name; do
  printf '  %-56s %9s bytes  %s\n' "$name" "$(stat -c %s "$name")" \
    "$(grep -F " $name" SHA256SUMS | cut -d' ' -f1)"
done <<<"$artefacts"
