#!/usr/bin/env bash
# Installs what building and testing the door needs (Debian 12): the
# packages that are missing, with apt-get, as root or through sudo. Without
# either it names the missing packages and the command that installs them.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libvterm-dev libcrypt-dev whois
  clang-14 libclang-rt-14-dev
  socat strace tmux
  file lintian man-db
  nodejs
)
if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "$0: needs Debian 12 (or a derivative) with dpkg and apt-get" >&2
  exit 1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$0: these packages are missing: ${missing[*]}" >&2
    echo "$0: installing them needs root or sudo, and this user has neither;" \
         "as root, run this script again or:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO=sudo
fi
echo "installing ${missing[*]}${SUDO:+ (through sudo)}"
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
