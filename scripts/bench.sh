#!/usr/bin/env bash
# Builds the door and its benchmarks in Release (build/bench) and runs them
# all: idle CPU, echo latency, writes per screen, coded output rate,
# start-up, a flagged call's start-up with the lockout's tally, and the
# account number found call after call under the lockout, each beside a
# reference measured in the same run. About three minutes; bench/README.md
# explains the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/bench
bin=$dir/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DDOOR_TESTS=ON -DDOOR_BENCH=ON \
  -DDOOR_SANITIZE=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target gate gate-adapter run-gate bench_busy_poll bench_rss_probe \
  bench_empty_cxx bench_idle bench_echo bench_write_count bench_print_coded bench_startup \
  bench_flagged_start bench_enumeration >/dev/null

status=0
run() {
  echo
  "$@" || status=1
}

run "$bin/bench_idle" --seconds 10 --doors 100
# Echo latency beside cat; under strace, also the door's system calls per
# echoed key, counted with strace -c over the same 1000 keys.
if command -v strace >/dev/null; then
  run "$bin/bench_echo" --keys 1000 --strace
else
  run "$bin/bench_echo" --keys 1000
fi

echo
"$bin/bench_write_count" 2>/dev/null || status=1
# The same run under strace: the line's write calls between the markers the
# program writes to standard error.
if command -v strace >/dev/null; then
  trace=$(mktemp)
  out=$(strace -f -qq -e trace=write,writev,pwrite64,sendto,sendmsg -s 64 -o "$trace" \
    "$bin/bench_write_count" 2>/dev/null) || status=1
  fd=$(sed -n 's/^  line descriptor \([0-9]*\)$/\1/p' <<<"$out")
  awk -v fd="$fd" '
    /write\(2, "== begin / {
      name = $0; sub(/.*== begin /, "", name); sub(/ ==.*/, "", name); counting = 1; n = 0; next
    }
    /write\(2, "== end / {
      printf "  strace: %-24s %d write call(s) on the line (descriptor %s)\n", name, n, fd
      counting = 0; next
    }
    counting && $0 ~ ("(write|writev|pwrite64|sendto|sendmsg)\\(" fd ",") { n++ }
  ' "$trace"
  rm -f "$trace"
else
  echo "  (strace is not installed: apt-get install strace for the cross-check)"
fi

echo
echo "PrintCoded translation rate over the fake line (Google Benchmark)"
"$bin/bench_print_coded" --benchmark_min_time=0.5 2>&1 | grep -E '^(BM_|Benchmark|-)' || status=1

run "$bin/bench_startup" --runs 40
run "$bin/bench_flagged_start" --runs 40
run "$bin/bench_enumeration"
exit $status
