#!/usr/bin/env bash
# Makes the Debian packages ostrel-gate (the door, its adapter, manual pages,
# guides, an example node) and libdoorterm-dev (the door terminal layer for
# other doors) in build/pkg/, from a fresh Release build of this checkout.
#
#   bash scripts/package.sh && sudo apt install ./build/pkg/ostrel-gate_*.deb
#
# The packages are cut by CPack's DEB generator from the same install rules
# as cmake --install (cmake/DebianPackages.cmake), so the packages and a
# plain install cannot drift apart and no second description of the build
# (a debian/ folder with its rules for dpkg-buildpackage and debhelper) has
# to be kept in step with CMakeLists.txt. Depends: is computed from the
# binaries by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/pkg
build=$out/build
jobs=${JOBS:-$(nproc)}

rm -rf "$out"
# Debian's usual flags for packages (hardening included), less -g: the
# packages carry no debug information.
flags() { dpkg-buildflags --get "$1" | sed -E 's/(^| )-g( |$)/ /'; }
CFLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  LDFLAGS="$(flags LDFLAGS)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDOOR_TESTS=OFF -DDOOR_BENCH=OFF -DDOOR_DEBIAN_PACKAGE=ON >/dev/null
cmake --build "$build" -j "$jobs"
cpack --config "$build/CPackConfig.cmake" -B "$PWD/$out" >/dev/null
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
