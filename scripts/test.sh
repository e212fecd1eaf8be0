#!/usr/bin/env bash
# Builds the door twice (plain, and under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in each build, builds the
# example door against the installed layer, makes and tries the Debian
# packages, and fuzzes the input handling.
#
# The last line counts the tests of both builds: "tests: N passed, M skipped,
# F failed". A test that skipped itself (it needs rights or devices this
# machine does not give) is named above it, so a run that checked less than
# it seems to is plain to see. Any failed test ends the run with exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
passed=0
skipped=0
failed=0
skipped_names=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The last line, with the skipped tests named above it.
summary() {
  local name
  if [ "${#skipped_names[@]}" -gt 0 ]; then
    echo "skipped tests:"
    for name in "${skipped_names[@]}"; do echo "  $name"; done
  fi
  echo "tests: $passed passed, $skipped skipped, $failed failed"
}

# Adds one ctest run's counts from its output. ctest lists the tests it did
# not run: "(Skipped)" for a GTEST_SKIP, which its total counts among the
# passed ones, and "(Disabled)", which its total leaves out. A value-
# parameterised test's name already ends in its case; the "# GetParam()"
# note after it is cut.
count_run() {
  local dir=$1 total failures name in_total=0
  total=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$log")
  failures=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$log")
  while IFS= read -r name; do
    skipped_names+=("$dir: $name")
    skipped=$((skipped + 1))
    [[ $name != *"(Skipped)" ]] || in_total=$((in_total + 1))
  done < <(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log" |
             sed -E 's/  # GetParam\(\) = .* \((Skipped|Disabled)\)$/ (\1)/')
  failed=$((failed + ${failures:-0}))
  passed=$((passed + ${total:-0} - ${failures:-0} - in_total))
}

run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local status=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error | tee "$log" || status=$?
  count_run "$dir"
  if [ "$status" -ne 0 ]; then
    # ctest failed without naming a failed test (it could not start one):
    # that is a failure all the same.
    [ "$failed" -gt 0 ] || failed=1
    summary
    exit 1
  fi
}
run_build build/ci
# The layer installs as a CMake package; an example door builds against it.
bash scripts/build_example.sh build/ci
# The Debian packages: made, installed, run and removed again.
bash scripts/test_packages.sh
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/ci-sanitize -DDOOR_SANITIZE=ON
# Coverage-guided fuzzing of the input handling, briefly (30 s a target).
bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
summary
