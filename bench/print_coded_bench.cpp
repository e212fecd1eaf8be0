// Translation rate of PrintCoded over the fake line (no system calls), for
// a screen of coded text, beside a plain copy of the same bytes.
//
//   bench_print_coded [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "coded_screen.h"
#include "fakes/fake_platform.h"
#include "format1/door.h"
#include "format1/print_coded.h"

namespace {

constexpr std::int16_t kCallerPort = 2;
constexpr std::int32_t kBaud = 2400;

// A door over fakes with its line open, as the gate has it.
struct FakeDoor {
  FakeDoor() {
    door::InitDoor(world.door);
    world.door.Baud = kBaud;
    world.door.Port = kCallerPort;
    world.line.OpenPort(world.door.Port, world.door.LineStatus, world.door.DataBits,
                        world.door.Parity, world.door.Baud, world.door.Handshake, 0);
  }
  fakes::FakeWorld world;
};

// One screen per iteration through PrintCoded, with the local screen on (the
// default) or switched off.
void PrintCodedScreens(benchmark::State& state, bool local_screen) {
  FakeDoor fake;
  if (!local_screen) fake.world.door.LocalScreen = 0;
  const std::string screen = bench::CodedScreen();
  for (auto _ : state) {
    fake.world.line.sent.clear();
    door::PrintCoded(fake.world.door, screen, 0);
    benchmark::DoNotOptimize(fake.world.line.sent.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen.size()));
}

// Both screens.
void BM_PrintCodedBothScreens(benchmark::State& state) { PrintCodedScreens(state, true); }
BENCHMARK(BM_PrintCodedBothScreens);

// The caller's side only.
void BM_PrintCodedLineOnly(benchmark::State& state) { PrintCodedScreens(state, false); }
BENCHMARK(BM_PrintCodedLineOnly);

// The reference: the same bytes copied into a buffer that keeps its room.
void BM_PlainCopy(benchmark::State& state) {
  const std::string screen = bench::CodedScreen();
  std::string copy;
  copy.reserve(screen.size());
  for (auto _ : state) {
    copy.assign(screen);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen.size()));
}
BENCHMARK(BM_PlainCopy);

}  // namespace

BENCHMARK_MAIN();
