#!/usr/bin/env bash
# Builds the example door in examples/hello_door against an installed door
# terminal layer, the two ways another door program would: with CMake's
# find_package(doorterm), and with a plain compile line from
# pkg-config --cflags --libs doorterm. Also compiles every installed header
# against the installed set alone, so a public header that needs one that is
# not installed is found here.
#
#   scripts/build_example.sh [LAYER_BUILD_DIR]    installs the layer from that build
#                                                 (default build/example-layer) with
#                                                 cmake --install into a temporary prefix
#   scripts/build_example.sh --installed PREFIX   uses the layer installed in PREFIX
#                                                 (/usr for the libdoorterm-dev package)
#
# The example is built from a copy outside the source tree, and the headers
# the compiler read are checked: none may come from the source tree, and the
# layer's must come from the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = --installed ]; then
  prefix=${2:?usage: $0 --installed PREFIX}
else
  layer_build=${1:-build/example-layer}
  if [ ! -f "$layer_build/CMakeCache.txt" ]; then
    cmake -S . -B "$layer_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOOR_TESTS=OFF >/dev/null
  fi
  cmake --build "$layer_build" -j "$jobs"
  prefix=$work/prefix
  cmake --install "$layer_build" --prefix "$prefix" >/dev/null
fi
cp -R examples/hello_door "$work/src"

fail() { echo "build_example: $*" >&2; exit 1; }
# Fails unless the dependency file $1 names the layer's headers under the
# prefix and nothing of the source tree.
check_headers() {
  grep -qF "$prefix/include/doorterm/format1/print_coded.h" "$1" ||
    fail "$2: the layer's headers were not read from $prefix/include/doorterm"
  if grep -qF -e "$root/platform/" -e "$root/format1/" -e "$root/tools2/" -e "$root/strmanip/" "$1"; then
    fail "$2: headers were read from the source tree $root"
  fi
}

# With find_package(doorterm): the package must be the one in the prefix.
cmake -S "$work/src" -B "$work/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
found=$(sed -n 's/^doorterm_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
[[ $found == "$prefix"/* ]] || fail "find_package(doorterm) found $found, not the one in $prefix"
cmake --build "$work/cmake" -j "$jobs" >/dev/null
test -x "$work/cmake/hello_door"
check_headers "$work/cmake/CMakeFiles/hello_door.dir/hello_door.cpp.o.d" "find_package(doorterm)"

# With pkg-config: doorterm.pc must be the one in the prefix.
pc_dir=$(dirname "$(find "$prefix/lib" -maxdepth 3 -path '*/pkgconfig/doorterm.pc' | head -n 1)")
export PKG_CONFIG_PATH=$pc_dir
[ "$(pkg-config --variable=pcfiledir doorterm)" = "$pc_dir" ] || fail "doorterm.pc is not in $prefix/lib"
read -r -a cflags <<<"$(pkg-config --cflags doorterm)"
read -r -a libs <<<"$(pkg-config --libs doorterm)"
"${CXX:-c++}" -std=c++20 -Wall -Wextra -Wpedantic -MD -MF "$work/pc.d" \
  -o "$work/hello_door" "$work/src/hello_door.cpp" "${cflags[@]}" "${libs[@]}"
check_headers "$work/pc.d" "pkg-config doorterm"

# Every installed header, with nothing but the installed set to include from.
(cd "$prefix/include/doorterm" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') \
  >"$work/all_headers.cpp"
"${CXX:-c++}" -std=c++20 -Wall -Wextra -Wpedantic -fsyntax-only "${cflags[@]}" "$work/all_headers.cpp" ||
  fail "an installed header includes one that is not installed"

echo "hello_door built against the layer in $prefix with find_package(doorterm) and with" \
  "pkg-config; all $(wc -l <"$work/all_headers.cpp") installed headers compile on their own set"
