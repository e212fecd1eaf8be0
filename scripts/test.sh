#!/usr/bin/env bash
# Builds the door twice (plain, and under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in each build, builds the
# example door against the installed layer, makes and tries the Debian
# packages, and fuzzes the input handling.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
passed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure | tee "$log"
  local total
  total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  passed=$((passed + ${total:-0}))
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
echo "tests: $passed passed, 0 failed"
