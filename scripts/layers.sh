#!/usr/bin/env bash
# Prints which part of the source includes which ("from -> to (count)") and
# checks that every include goes down the layers: the platform's base, then
# files, line and console beside each other, then the platform's wiring
# (process), then strmanip, tools2 and node, then format1, then the gate and
# the adapter, then run-gate. An include that goes up, or across between two
# parts of one layer, is named and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layer of a part: a part may include only parts of lower layers.
layer() {
  case $1 in
    platform/base) echo 1 ;;
    platform/files | platform/line | platform/console) echo 2 ;;
    platform/process) echo 3 ;;
    strmanip | tools2 | node) echo 4 ;;
    format1) echo 5 ;;
    gate | adapter) echo 6 ;;
    rungate) echo 7 ;;
    *) echo 0 ;;
  esac
}

# The part a source file or an include belongs to.
part() {
  local dir=${1%/*}
  [[ $dir == platform/* ]] && echo "$dir" || echo "${dir%%/*}"
}

# The sources: what git tracks, or every file of a tree without git.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files '*.h' '*.cpp'
  else
    find platform strmanip tools2 node format1 gate adapter rungate -name '*.h' -o -name '*.cpp'
  fi
}

edges=$(
  sources | grep -E '^(platform|strmanip|tools2|node|format1|gate|adapter|rungate)/' |
    while IFS= read -r file; do
      from=$(part "$file")
      sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while IFS= read -r included; do
        to=$(part "$included")
        [ "$from" != "$to" ] && echo "$from -> $to"
      done
    done | sort | uniq -c | awk '{ print $2 " -> " $4 " (" $1 ")" }'
)
echo "$edges"
status=0
while IFS= read -r edge; do
  from=${edge%% -> *}
  rest=${edge#* -> }
  to=${rest%% *}
  if [ "$(layer "$to")" -ge "$(layer "$from")" ]; then
    echo "not down the layers: $edge" >&2
    status=1
  fi
done <<<"$edges"
exit $status
