#!/usr/bin/env bash
# Builds the library and the pinscribe command, then turns the bundled table of world
# cities into cities.kml, ready for Google Earth. Needs only the build's packages: no
# tests are configured. BUILD_DIR overrides where the build goes (build/sample).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
build_dir=${BUILD_DIR:-build/sample}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPINSCRIBE_BUILD_TESTS=OFF -DPINSCRIBE_BUILD_CLI=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target pinscribe_cli
"$build_dir/cli/pinscribe" examples/cities.csv -o cities.kml
echo "wrote $(pwd)/cities.kml"
