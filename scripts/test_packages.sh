#!/usr/bin/env bash
# The Debian packages as a sysop and a door author get them: makes both with
# scripts/package.sh, checks them with lintian (no error allowed), installs
# them with apt, and runs against the installed files: the versions of the gate
# and its door command, their manual pages, a pass-by of /usr/bin/gate over a
# pseudo-terminal, the door command running the installed adapter and gate, and
# the example door built on the installed layer with find_package(doorterm) and
# with pkg-config. Both packages are removed again at the end, also when a
# step failed, and the list of installed packages must then be what it was
# before.
#
# Where it cannot run (it needs root, or sudo, to install; a package of ours
# is installed already) it says why on its last line, "packages: not run:
# WHY", and exits 77.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(ostrel-gate libdoorterm-dev)

# Says why the test cannot run here, and ends it.
not_run() {
  echo "packages: not run: $*"
  exit 77
}

# Installing needs root, or sudo: one that asks for a password only where
# there is a terminal to type it at.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || not_run "needs root to install the packages (and there is no sudo)"
  sudo -n true 2>/dev/null || [ -t 0 ] ||
    not_run "needs root to install the packages (sudo asks for a password, and there is no terminal)"
  SUDO=sudo
fi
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
      not_run "$p is installed on this machine (this test would remove it)"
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

# The installed gate and door command run.
/usr/bin/gate --version
/usr/bin/run-gate --version

for page in gate gate-adapter run-gate; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || {
    echo "man -w $page: $(man -w "$page" 2>&1)" >&2
    exit 1
  }
done
echo "man -w: gate, gate-adapter and run-gate have their manual pages in /usr/share/man/man1"

# The README and the guides it links to are installed side by side, as in the
# source tree, so that its links lead to them.
doc=/usr/share/doc/ostrel-gate
for file in README.md docs/guide.md docs/hosts.md docs/layer.md docs/lockout.md contrib/enigma/README.md; do
  [ -f "$doc/$file" ] || { echo "$doc/$file: not installed" >&2; exit 1; }
done
echo "docs: the README and its guides are in $doc"

# The installed door command runs a call: a local call of a caller whose level
# is not flagged passes by, status 0, and the call's log holds the adapter's
# line and the gate's.
node=$work/node1
mkdir -p "$node"
printf '1234,secret99,20\r\n' >"$node/SECURE.DAT"
printf 'COM0:\r\n0\r\n' >"$node/DOOR.SYS"
for _ in $(seq 13); do printf '10\r\n' >>"$node/DOOR.SYS"; done
/usr/bin/run-gate "$node" --drop DOOR.SYS </dev/null >/dev/null
grep -q '^gate-adapter: DOOR.SYS (--drop): level 10, speed 0; local call' "$node/run-gate.log"
grep -q '^gate: .*level 10: passed by' "$node/run-gate.log"
echo "run-gate: ran a call with the installed door command"

read -r -a vterm <<<"$(pkg-config --cflags --libs vterm)"
"${CXX:-c++}" -std=c++20 -O1 -Wall -Wextra -Wpedantic -o "$work/pty_pass_by" \
  tests/package/pty_pass_by.cpp "${vterm[@]}"
"$work/pty_pass_by" /usr/bin/gate

bash scripts/build_example.sh --installed /usr

apt_get purge "${packages[@]}" >/dev/null
if [ "$(installed)" != "$before" ]; then
  echo "packages: the installed packages differ from before the test:" >&2
  echo "$before" >"$work/before"
  installed >"$work/after"
  diff "$work/before" "$work/after" >&2 || true
  exit 1
fi
echo "packages: ostrel-gate and libdoorterm-dev installed, checked and removed in $((SECONDS - start)) s"
