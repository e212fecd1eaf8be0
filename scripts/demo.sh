#!/usr/bin/env bash
# Builds the door and runs it on a demo node: a local call on this terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/demo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOOR_TESTS=OFF >/dev/null
cmake --build "$root/build/demo" -j "$(nproc)" --target gate
node="$root/demo/node"
mkdir -p "$node/dosdevices" "$root/demo/drive_c/OT/DISPLAY"
ln -sfn "$root/demo/drive_c" "$node/dosdevices/c:"
cd "$node"
status=0
"$root/build/demo/gate" || status=$?
echo
echo "The door ended (exit code $status). Messages left at the gate: $root/demo/drive_c/OT/DISPLAY/1.BBS"
