#!/usr/bin/env bash
# Builds the door twice (plain, and under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in each build, builds the
# example door against the installed layer, makes and tries the Debian
# packages, and fuzzes the input handling.
#
# The last line counts the tests of both builds: "tests: N passed, M skipped,
# F failed", however the run ends. Above it are named each test that skipped
# itself, with its reason (it needs rights or devices this machine does not
# give), and each step that could not run or failed, so a run that checked
# less than it seems to is plain to see. A failed test or step ends the run
# with exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
passed=0
skipped=0
failed=0
skipped_names=()
# Steps that did not run, or failed, each with why.
notes=()
summarized=false
log=$(mktemp)
step_log=$(mktemp)

# The last line, with the skipped tests and the notes above it.
summary() {
  local line
  if [ "${#skipped_names[@]}" -gt 0 ]; then
    echo "skipped tests:"
    for line in "${skipped_names[@]}"; do echo "  $line"; done
  fi
  if [ "${#notes[@]}" -gt 0 ]; then
    echo "notes:"
    for line in "${notes[@]}"; do echo "  $line"; done
  fi
  echo "tests: $passed passed, $skipped skipped, $failed failed"
  summarized=true
}

# However the run ends (a build that breaks, an interrupt), it ends with the
# summary; a step that ended the run unexpectedly counts as a failure.
finish() {
  local status=$?
  rm -f "$log" "$step_log"
  if ! $summarized; then
    if [ "$status" -ne 0 ]; then
      notes+=("the run stopped early (exit $status): the steps after the last one above did not run")
      [ "$failed" -gt 0 ] || failed=1
    fi
    summary
  fi
  exit "$status"
}
trap finish EXIT

# What is missing from this machine for the tests over pseudo-terminals and
# inherited descriptors (a chroot without /proc or /dev/pts, say): the tests
# still run, and fail, and the summary says why.
[ -d /proc/self/fd ] ||
  notes+=("/proc is not mounted: tests of descriptors the door inherits (/proc/self/fd/N) fail")
[ -e /dev/pts/ptmx ] ||
  notes+=("/dev/pts is not mounted: tests over pseudo-terminals fail")

# Why each test of the last ctest run in build `dir` skipped: "name<TAB>the
# first line of its GTEST_SKIP message", from ctest's log of every test's
# output. A value-parameterised test's "# GetParam()" note is cut.
skip_reasons() {
  local file=$1/Testing/Temporary/LastTest.log
  [ -f "$file" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / {
      name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); sub(/  # GetParam\(\) = .*$/, "", name)
      want = 0; next
    }
    /: Skipped$/ { want = 1; next }
    want { print name "\t" $0; want = 0 }
  ' "$file"
}

# Adds one ctest run's counts from its output. ctest lists the tests it did
# not run: "(Skipped)" for a GTEST_SKIP, which its total counts among the
# passed ones, and "(Disabled)", which its total leaves out. A value-
# parameterised test's name already ends in its case; the "# GetParam()"
# note after it is cut.
count_run() {
  local dir=$1 total failures name bare reason in_total=0 not_run reasons
  local -A why=()
  total=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$log")
  failures=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$log")
  reasons=$(skip_reasons "$dir")
  while IFS=$'\t' read -r name reason; do
    [ -n "$name" ] && why[$name]=$reason
  done <<<"$reasons"
  not_run=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log" |
              sed -E 's/  # GetParam\(\) = .* \((Skipped|Disabled)\)$/ (\1)/')
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    bare=${name% (*)}
    if [ -n "${why[$bare]:-}" ]; then
      skipped_names+=("$dir: $name: ${why[$bare]}")
    else
      skipped_names+=("$dir: $name")
    fi
    skipped=$((skipped + 1))
    [[ $name != *"(Skipped)" ]] || in_total=$((in_total + 1))
  done <<<"$not_run"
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
    notes+=("the steps after the tests of $dir did not run: those tests failed")
    summary
    exit 1
  fi
}

# Runs a step of the run that is not a ctest run; a failure is noted and
# counted, and the run goes on to the next step. A step that ends with exit
# 77 could not run here, and its last line says why ("...: not run: WHY").
run_step() {
  local name=$1; shift
  local status=0
  "$@" 2>&1 | tee "$step_log" || status=${PIPESTATUS[0]}
  if [ "$status" -eq 77 ]; then
    local why
    why=$(tail -n 1 "$step_log")
    notes+=("$name not run: ${why#*not run: }")
  elif [ "$status" -ne 0 ]; then
    notes+=("$name failed (exit $status)")
    failed=$((failed + 1))
  fi
}

run_build build/ci
# The layer installs as a CMake package; an example door builds against it.
run_step "example door" bash scripts/build_example.sh build/ci
# The Debian packages: made, installed, run and removed again.
run_step "package test" bash scripts/test_packages.sh
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/ci-sanitize -DDOOR_SANITIZE=ON
# Coverage-guided fuzzing of the input handling, briefly (30 s a target).
run_step "fuzzing" bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
summary
[ "$failed" -eq 0 ]
