#!/usr/bin/env bash
# Builds the library and the pinscribe command, then turns the bundled table of world
# cities into cities.kml, ready for Google Earth.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target pinscribe_cli
build/release/cli/pinscribe examples/cities.csv -o cities.kml
echo "wrote $(pwd)/cities.kml"
