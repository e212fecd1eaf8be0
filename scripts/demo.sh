#!/usr/bin/env bash
# Builds the door and runs it on a demo node: a local call on this terminal.
# Says before the call what to type, and after it what happened.
set -euo pipefail
# The call runs on this terminal: without one the door would run headless and
# sit out its idle limit with no one to type, so say so before building.
if ! [ -t 0 ] || ! [ -t 1 ]; then
  echo "$0 needs a terminal: the demo is a local call on the terminal it runs in" \
       "(standard input and output must both be that terminal)." >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
# The first build takes a while, so say what is going on meanwhile.
echo "Building the door in build/demo (the first build takes a while; later ones only what changed)..."
cmake -S "$root" -B "$root/build/demo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOOR_TESTS=OFF >/dev/null
cmake --build "$root/build/demo" -j "$(nproc)" --target gate >/dev/null
node="$root/demo/node"
messages="$root/demo/drive_c/OT/DISPLAY/1.BBS"
mkdir -p "$node/dosdevices" "$(dirname "$messages")"
ln -sfn "$root/demo/drive_c" "$node/dosdevices/c:"

# The demo node's own settings, read from its files so the text stays true.
IFS=, read -r account password level <<<"$(tr -d '\r"' <"$node/SECURE.DAT")"
before=$( [ -f "$messages" ] && wc -c <"$messages" || echo 0 )

cat <<EOF
This is a local call of the security gate on this terminal: you play a caller
whose security level ($level) is the flagged one, so the gate asks you for
the account number and the password of the demo node:

    account number  $account
    password        $password

Type them right to be let through, or type a wrong account number to be
rejected: you may then leave a message for the sysop (up to three lines,
Enter on an empty line ends it). F12 is the operator's abort key.

EOF
echo "Press Enter to start the call."
read -r _ || true

cd "$node"
status=0
"$root/build/demo/gate" || status=$?
echo
case $status in
  0) echo "The gate let you through (exit status 0: the caller goes back to the board)." ;;
  1) echo "The gate rejected you and hung up (exit status 1)." ;;
  2) echo "The gate could not run (exit status 2): a file of the demo node is missing or broken." ;;
  *) echo "The gate ended with exit status $status." ;;
esac
after=$( [ -f "$messages" ] && wc -c <"$messages" || echo 0 )
if [ "$after" -gt "$before" ]; then
  echo "Your message was appended to $messages:"
  tail -c "+$((before + 1))" "$messages" | tr -d '\r' | sed 's/^/    | /'
elif [ "$status" = 1 ]; then
  echo "You left no message."
fi
