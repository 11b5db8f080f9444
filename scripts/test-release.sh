#!/usr/bin/env bash
# Builds the release artefacts (scripts/release.sh) and tests them as a user gets them:
#   deb       lintian, then the packages installed with apt-get on this machine (as
#             root): the command converts the sample, its manual page and completion,
#             a C and a C++ host built through pkg-config and through find_package, the
#             Python package; then removed again
#   windows   both zips unpacked and used under wine64 and wine32 (tests/windows/release.sh)
#   wheels    the Linux wheel installed offline into a fresh virtual environment of a
#             Python that is not Debian's, and used; the Windows wheels' contents
# Ends with one line of what ran. RELEASE_NO_BUILD=1 tests the dist/ already there;
# RELEASE_DIST names another folder than dist/ (passed on to release.sh). Packages of ours
# installed before are set aside (dpkg-repack) and put back afterwards.
#   scripts/test-release.sh [deb|windows|wheels]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
case $what in all | deb | windows | wheels) ;; *) echo "usage: $0 [all|deb|windows|wheels]" >&2; exit 2 ;; esac
missing=()
for tool in lintian=lintian man=man-db xmllint=libxml2-utils pkg-config=pkg-config \
  clang=clang lld-link=lld llvm-readobj=llvm unzip=unzip iconv=libc-bin; do
  command -v "${tool%%=*}" >/dev/null || missing+=("${tool#*=}")
done
((${#missing[@]} == 0)) || { echo "missing tools; apt-get install ${missing[*]}" >&2; exit 1; }
[[ ${RELEASE_NO_BUILD:-} == 1 ]] || scripts/release.sh "$what"
version=$(sed -n 's/^project(PinScribe VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
dist=$(realpath -m "${RELEASE_DIST:-dist}")
summary=()

packages=(libpinscribe1 libpinscribe-dev pinscribe python3-pinscribe)
fail() { echo "FAILED: $*" >&2; exit 1; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

remove_packages() {
  local present=() p
  for p in "${packages[@]}"; do installed "$p" && present+=("$p"); done
  ((${#present[@]} == 0)) ||
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 purge -y -qq "${present[@]}" >/dev/null 2>&1
}

# Our packages as they were installed before the test, repacked, to be put back after it.
set_aside=
set_aside_installed() {
  local present=() p
  for p in "${packages[@]}"; do installed "$p" && present+=("$p"); done
  ((${#present[@]} > 0)) || return 0
  command -v dpkg-repack >/dev/null || fail "${present[*]} installed: apt-get install dpkg-repack to set them aside"
  set_aside=$(mktemp -d)
  (cd "$set_aside" && dpkg-repack "${present[@]}" >/dev/null 2>&1) || fail "dpkg-repack ${present[*]}"
  echo "set aside while testing: ${present[*]}" >&2
  remove_packages
}
put_back() {
  remove_packages
  [[ -n $set_aside ]] || return 0
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 install -y -qq --allow-downgrades \
    "$set_aside"/*.deb >/dev/null 2>&1 || echo "could not put back the packages kept in $set_aside" >&2
  rm -rf "$set_aside"
  set_aside=
}

test_deb() {
  local debs=() p
  for p in "${packages[@]}"; do debs+=("$dist/${p}_${version}_amd64.deb"); done
  ls "${debs[@]}" >/dev/null || fail "not every package is in $dist"

  # What is left after this is noted in the README's Install section.
  local noted=maintscript-calls-ldconfig,binary-has-unneeded-section,no-symbols-control-file
  noted+=,hardening-no-fortify-functions,spelling-error-in-binary
  local findings
  findings=$(lintian --suppress-tags "$noted" "${debs[@]}" 2>&1 | grep -v 'not recommended' || true)
  [[ -z $findings ]] || { echo "$findings"; fail "lintian"; }

  # Depends as dpkg-shlibdeps found them, and our own pinned to this version.
  local depends
  depends=$(dpkg-deb -f "$dist"/pinscribe_"$version"_amd64.deb Depends)
  [[ $depends == *"libpinscribe1 (= $version)"* && $depends == *libcsv3* &&
     $depends == *libc6* && $depends == *libproj* ]] || fail "pinscribe Depends: $depends"
  depends=$(dpkg-deb -f "$dist"/libpinscribe1_"$version"_amd64.deb Depends)
  [[ $depends == *zlib1g* && $depends == *libstdc++6* ]] || fail "libpinscribe1 Depends: $depends"

  trap put_back EXIT
  set_aside_installed
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 install -y -qq "${debs[@]}" >/dev/null ||
    fail "apt-get install $dist/*.deb"

  local work
  work=$(mktemp -d)
  # The command from /usr/bin, with the library from the loader's own folder.
  [[ $(command -v pinscribe) == /usr/bin/pinscribe ]] || fail "pinscribe is $(command -v pinscribe)"
  ldd /usr/bin/pinscribe | grep -qE "libpinscribe.so.1 => (/usr)?/lib/" || fail "libpinscribe.so.1 not found"
  pinscribe examples/cities.csv -o "$work/cities.kml" || fail "pinscribe examples/cities.csv"
  local rows placemarks
  rows=$(($(wc -l <examples/cities.csv) - 1))
  placemarks=$(grep -c '<Placemark' "$work/cities.kml")
  ((placemarks == rows)) || fail "$placemarks placemarks for $rows rows"
  xmllint --noout "$work/cities.kml" || fail "cities.kml is not well-formed"
  # --crs, whose PROJ the command loads only then.
  printf 'name,easting,northing\nBig Ben,530268,179640\n' >"$work/grid.csv"
  pinscribe "$work/grid.csv" --crs EPSG:27700 -o "$work/grid.kml" -q || fail "pinscribe --crs EPSG:27700"
  grep -q '<coordinates>-0.1246' "$work/grid.kml" || fail "--crs EPSG:27700 put Big Ben elsewhere"
  [[ $(pinscribe --version) == *"$version"* ]] || fail "pinscribe --version: $(pinscribe --version)"
  # The example the manual page's examples use, shipped with the command.
  local shipped=/usr/share/doc/pinscribe/examples/cities.csv
  cmp -s "$shipped" examples/cities.csv || fail "$shipped is not examples/cities.csv"
  (cd "$work" && pinscribe "$shipped" -q -o shipped.kml) || fail "pinscribe $shipped"
  zcat /usr/share/man/man1/pinscribe.1.gz | grep -qF "$shipped" || fail "the manual page's examples do not use $shipped"

  MANPAGER=cat MANWIDTH=80 man pinscribe 2>/dev/null | grep -q "pinscribe" || fail "man pinscribe"
  # The page names its version itself: it must be this one.
  zcat /usr/share/man/man1/pinscribe.1.gz | grep -q "^\.TH .*\"PinScribe $version\"" ||
    fail "the manual page is not of version $version"
  bash -c 'source /usr/share/bash-completion/completions/pinscribe && complete -p pinscribe' \
    >/dev/null || fail "bash completion"

  # Hosts of the installed development files, with no path or rpath of ours.
  local example=examples/example_host.cpp c_host=tests/install/c_host.c
  # shellcheck disable=SC2046
  c++ -std=c++17 "$example" $(pkg-config --cflags --libs pinscribe) -o "$work/pc-host" &&
    "$work/pc-host" "$work/pc.kml" || fail "C++ host through pkg-config"
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -pedantic-errors -Werror "$c_host" \
    $(pkg-config --cflags --libs pinscribe) -o "$work/pc-c-host" &&
    "$work/pc-c-host" "$work/pc-c.kml" || fail "C host through pkg-config"
  cmake -S tests/install/host -B "$work/cmake-host" -DEXAMPLE_SOURCE="$root/$example" \
    -DC_HOST_SOURCE="$root/$c_host" >/dev/null && cmake --build "$work/cmake-host" >/dev/null ||
    fail "hosts through find_package(PinScribe)"
  "$work/cmake-host/host" "$work/cmake.kml" && "$work/cmake-host/c_host" "$work/cmake-c.kml" ||
    fail "the find_package hosts"
  cmp "$work/pc.kml" "$work/cmake.kml" && cmp "$work/pc-c.kml" "$work/cmake-c.kml" ||
    fail "the hosts wrote different files"
  grep -q '<name>Rome</name>' "$work/pc-c.kml" || fail "the C host wrote no placemark"

  # The Python package, loading the packaged library, from a folder with no sources.
  (cd "$work" && env -u PINSCRIBE_LIBRARY /usr/bin/python3 -c '
import pinscribe, sys
pinscribe.write_points("isles.kml", [(14.25, 36.04, "Gozo")])
print(pinscribe.__file__)' >python.out) || fail 'python3 -c "import pinscribe"'
  grep -q '^/usr/lib/python3/dist-packages/pinscribe/' "$work/python.out" ||
    fail "pinscribe imported from $(cat "$work/python.out")"
  grep -q '<name>Gozo</name>' "$work/isles.kml" || fail "the Python package wrote no placemark"

  # The licence, in Debian's machine-readable copyright format, in every package.
  for p in "${packages[@]}"; do
    grep -qx 'License: Expat' "/usr/share/doc/$p/copyright" &&
      grep -q 'the PinScribe authors' "/usr/share/doc/$p/copyright" || fail "$p: no MIT licence"
  done

  remove_packages
  for p in "${packages[@]}"; do ! installed "$p" || fail "$p is still installed"; done
  [[ ! -e /usr/bin/pinscribe && ! -e /usr/include/pinscribe ]] || fail "files left after removal"
  put_back
  trap - EXIT
  rm -rf "$work"
  summary+=("debian ${#packages[@]} packages installed, used and removed")
}

test_windows() {
  local arch zip log
  log=$(mktemp)
  # Compared byte for byte with the native command, when this run built it.
  local native=
  [[ $what == all ]] && native=$(realpath -m "${RELEASE_BUILD_ROOT:-build/dist}")/deb/cli/pinscribe
  for arch in win64 win32; do
    zip=$dist/pinscribe-$version-$arch.zip
    [[ -f $zip ]] || fail "no $zip"
    tests/windows/release.sh "$zip" $native | tee "$log"
    summary+=("$arch zip $(tail -n 1 "$log")")
  done
  rm -f "$log"
}

# A Python that is not Debian's: the newest 3.11 or later of pyenv's, else Debian's own.
other_python() {
  local found
  found=$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.1[1-9]*/bin/python3 2>/dev/null | sort -V | tail -n 1)
  echo "${found:-/usr/bin/python3}"
}

test_wheels() {
  local linux win wheel python work
  linux=$(ls "$dist"/pinscribe-"$version"-py3-none-manylinux_2_*_x86_64.whl) || fail "no Linux wheel"
  work=$(mktemp -d)
  # Its tag names the newest glibc symbol version the library asks for; it needs nothing
  # but glibc.
  unzip -q -d "$work/linux" "$linux" pinscribe/libpinscribe.so.1
  local so=$work/linux/pinscribe/libpinscribe.so.1 newest needed
  newest=$(objdump -T "$so" | grep -o 'GLIBC_2\.[0-9]*' | cut -d. -f2 | sort -n | tail -n 1)
  [[ $linux == *"-manylinux_2_${newest}_x86_64.whl" ]] || fail "$linux: the library needs GLIBC_2.$newest"
  needed=$(objdump -p "$so" | sed -n 's/^ *NEEDED *//p' | grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' || true)
  [[ -z $needed ]] || fail "the wheel's library needs $needed"

  # Installed offline into a fresh virtual environment, it loads the library it carries,
  # before one the system's loader would find.
  mkdir -p "$work/elsewhere"
  cp "$so" "$work/elsewhere/libpinscribe.so.1"
  python=$(other_python)
  "$python" -m venv "$work/env" || fail "$python -m venv"
  PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/env/bin/pip" install -q --no-index "$linux" ||
    fail "pip install --no-index $linux"
  (cd "$work" && env -u PINSCRIBE_LIBRARY -u PYTHONPATH LD_LIBRARY_PATH="$work/elsewhere" env/bin/python -c '
import pinscribe
pinscribe.write_points("isles.kml", [(14.25, 36.04, "Gozo"), (14.5, 35.9, "Malta")])
print(pinscribe._native._lib._name)' >"$work/wheel.out") || fail "the wheel's package did not write"
  grep -q "^$work/env/lib/python3.*/site-packages/pinscribe/libpinscribe.so.1$" "$work/wheel.out" ||
    fail "the wheel's package loaded $(cat "$work/wheel.out")"
  [[ $(grep -c '<Placemark>' "$work/isles.kml") == 2 ]] || fail "the wheel's package wrote no placemarks"

  # The Windows wheels: the package, the DLL of their bitness and what it needs, the tag.
  for win in "win_amd64 pei-x86-64" "win32 pei-i386 libgcc_s_dw2-1.dll libwinpthread-1.dll"; do
    read -r tag format runtime <<<"$win"
    wheel=$dist/pinscribe-$version-py3-none-$tag.whl
    [[ -f $wheel ]] || fail "no $wheel"
    rm -rf "$work/win"
    unzip -q -d "$work/win" "$wheel"
    for file in __init__.py codes.py _native.py pinscribe.dll $runtime; do
      [[ -f $work/win/pinscribe/$file ]] || fail "$wheel has no pinscribe/$file"
    done
    x86_64-w64-mingw32-objdump -f "$work/win/pinscribe/pinscribe.dll" | grep -q "file format $format" ||
      fail "$wheel: pinscribe.dll is not $format"
    grep -qx "Tag: py3-none-$tag" "$work/win/pinscribe-$version.dist-info/WHEEL" || fail "$wheel: its tag"
    grep -qx 'License: MIT' "$work/win/pinscribe-$version.dist-info/METADATA" || fail "$wheel: no licence"
    [[ -f $work/win/pinscribe-$version.dist-info/LICENSE ]] || fail "$wheel: no LICENSE"
  done
  rm -rf "$work"
  summary+=("wheels: Linux installed offline by $("$python" -c 'import platform; print(platform.python_version())') of $python, Windows checked")
}

case $what in
  all) test_deb; test_windows; test_wheels ;;
  deb) test_deb ;;
  windows) test_windows ;;
  wheels) test_wheels ;;
esac
line=$(printf '%s, ' "${summary[@]}")
echo "release: ${line%, }"
