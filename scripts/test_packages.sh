#!/usr/bin/env bash
# The Debian packages as a sysop and a door author get them: makes both with
# scripts/package.sh, checks them with lintian (no error allowed), installs
# them with apt, and runs against the installed files: the gate's version (or
# one pass-by run where it has no --version), its manual page, a pass-by of
# /usr/bin/gate over a pseudo-terminal, and the example door built on the
# installed layer with find_package(doorterm) and with pkg-config. Both
# packages are removed again at the end, also when a step failed, and the
# list of installed packages must then be what it was before.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(ostrel-gate libdoorterm-dev)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get -y -qq "$@"; }
installed() { dpkg-query -W -f='${Package} ${Version} ${Status}\n' | grep ' install ok installed$' | sort; }

# A package of ours already installed is either a leftover of a CI run that
# was cut off (removed here), or a sysop's own install, which is left alone.
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    if [ "${CI:-}" = true ]; then
      echo "removing $p, left installed by an earlier run"
      apt_get purge "${packages[@]}" >/dev/null
    else
      echo "packages: skipped, $p is installed on this machine (this test would remove it)"
      exit 0
    fi
  fi
done

start=$SECONDS
bash scripts/package.sh
echo "packages made in $((SECONDS - start)) s"
lintian --fail-on error build/pkg/*.deb

work=$(mktemp -d)
before=$(installed)
cleanup() {
  local status=$?
  apt_get purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
  [ "$status" -eq 0 ] || echo "packages: FAILED (exit $status); both packages were removed again" >&2
}
trap cleanup EXIT
apt_get install ./build/pkg/ostrel-gate_*.deb ./build/pkg/libdoorterm-dev_*.deb >/dev/null

# The installed gate runs: --version where it has one, else a pass-by call
# on a local node (speed 0, a level that is not flagged), which ends with 0.
mkdir "$work/empty" "$work/node"
help=$(cd "$work/empty" && /usr/bin/gate --help </dev/null 2>&1) || true
if [[ $help == *--version* ]]; then
  /usr/bin/gate --version
else
  printf 'COM0:\r\n0\r\n8\r\n1\r\n0\r\nCALLER\r\nTown\r\n1\r\n2\r\npw\r\n5\r\n' >"$work/node/OTDOORS.DAT"
  printf '"1234","secret-pass",20\r\n' >"$work/node/SECURE.DAT"
  (cd "$work/node" && /usr/bin/gate </dev/null >/dev/null 2>&1)
  echo "gate: no --version yet; the installed gate passed a local caller by with exit code 0"
fi

for page in gate gate-adapter; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || {
    echo "man -w $page: $(man -w "$page" 2>&1)" >&2
    exit 1
  }
done
echo "man -w: gate and gate-adapter have their manual pages in /usr/share/man/man1"

read -r -a vterm <<<"$(pkg-config --cflags --libs vterm)"
"${CXX:-c++}" -std=c++20 -O1 -Wall -Wextra -Wpedantic -o "$work/pty_pass_by" \
  tests/package/pty_pass_by.cpp "${vterm[@]}"
"$work/pty_pass_by" /usr/bin/gate

bash scripts/build_example.sh --installed /usr

apt_get purge "${packages[@]}" >/dev/null
if [ "$(installed)" != "$before" ]; then
  echo "packages: the installed packages differ from before the test:" >&2
  diff <(echo "$before") <(installed) >&2 || true
  exit 1
fi
echo "packages: ostrel-gate and libdoorterm-dev installed, checked and removed in $((SECONDS - start)) s"
