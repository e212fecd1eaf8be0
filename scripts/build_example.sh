#!/usr/bin/env bash
# Installs the door terminal layer into a temporary prefix with cmake --install
# and builds the example door in examples/hello_door against it, the way
# another door program would use the layer: find_package(doorterm).
# Usage: scripts/build_example.sh [build-dir of the layer]
set -euo pipefail
cd "$(dirname "$0")/.."
layer_build=${1:-build/example-layer}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$layer_build/CMakeCache.txt" ]; then
  cmake -S . -B "$layer_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOOR_TESTS=OFF >/dev/null
fi
cmake --build "$layer_build" -j "$jobs"
cmake --install "$layer_build" --prefix "$work/prefix" >/dev/null

cmake -S examples/hello_door -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" -j "$jobs"
test -x "$work/build/hello_door"
echo "hello_door built against the layer installed in a temporary prefix"
