#!/usr/bin/env bash
# Builds the fuzz targets (clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each of them for a while
# on a copy of its seed corpus, so the repository is never written to.
#
#   scripts/fuzz.sh [seconds-per-target]     (default 30)
#
# Prints one line per target and exits non-zero on any crash, leak, timeout,
# out-of-memory or sanitizer report; the input that shows it is kept in
# build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi
targets=(fuzz_door_files fuzz_drop_files fuzz_print_coded fuzz_input_field fuzz_key_decoder
  fuzz_telnet_filter fuzz_config_check fuzz_init_answers)
build=build/fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOOR_FUZZ=ON -DDOOR_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

rm -rf "$build/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Whatever a target makes in the temporary directory lands here, so nothing is
# left behind.
export TMPDIR=$work
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Reports that mean a finding, whatever the exit code says.
findings='ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer|==[0-9]+== ?ERROR'

# The targets run side by side; each gets its own corpus copy and artifacts.
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp -R "fuzz/corpus/$target/." "$work/$target/corpus/"
  (
    cd "$work/$target"
    status=0
    "$root/$build/fuzz/$target" corpus \
      -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -detect_leaks=1 \
      -print_final_stats=1 -artifact_prefix=artifacts/ >log 2>&1 || status=$?
    echo "$status" >status
  ) &
done
wait

failed=0
for target in "${targets[@]}"; do
  dir=$work/$target
  status=$(cat "$dir/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$dir/log" | tail -n 1)
  if [[ $status == 0 && -n $runs ]] && ! grep -Eq "$findings" "$dir/log" &&
     [[ -z $(ls -A "$dir/artifacts") ]]; then
    echo "$target: $runs executions, no findings"
    continue
  fi
  failed=1
  kept=$build/findings/$target
  mkdir -p "$kept"
  cp -R "$dir/artifacts/." "$kept/" 2>/dev/null || true
  cp "$dir/log" "$kept/log"
  echo "$target: FINDING after ${runs:-?} executions (exit $status); input and log in $kept"
  grep -E -A 20 "$findings|invariant broken|fake wait ran past" "$dir/log" | head -n 24 | sed 's/^/  /'
done
exit "$failed"
