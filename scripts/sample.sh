#!/usr/bin/env bash
# Builds the library and the pinscribe command, then turns the bundled table of world
# cities into cities.kml, ready for Google Earth: a folder and a colour per continent,
# each city's population and description in its balloon, its other columns as data.
# Needs only the build packages; its own build folder (BUILD_DIR, build/sample unless
# set) is configured without the tests, so that it leaves the test builds as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/sample}
scripts/install-deps.sh build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target pinscribe_cli
"$build"/cli/pinscribe examples/cities.csv -o cities.kml \
  --folder-column continent --colour-by continent \
  --balloon "{name}, {country}: {population} people. {description}"
program=$(cd "$build/cli" && pwd)/pinscribe
cat <<EOF
open $(pwd)/cities.kml in Google Earth

The command is $program (not installed: \`which pinscribe\` finds nothing yet).
Run it by that path:
  $program examples/cities.csv -o cities.kml
or put its folder on the PATH for this shell, and then run it as \`pinscribe\`:
  export PATH="$(dirname "$program"):\$PATH"
or install it for good (Debian: scripts/release.sh deb, then apt-get install ./dist/*.deb;
from this build: cmake --build $build && cmake --install $build, as root).
EOF
