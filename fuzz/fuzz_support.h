#pragma once

// Pieces every fuzz target shares: how an input is taken apart, how a broken
// invariant is reported, and the bounds of a door run over the fakes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fakes/fake_platform.h"
#include "format1/door.h"

namespace fuzz {

// A call ends by the idle limit within five minutes of the last key and by the
// call's time limit within thirty; a wait still running after that hangs.
inline constexpr double kWaitLimitSeconds = 40 * 60;

// The longest a fake wait sleeps: up to the next change of the minute, as a
// wait on a pseudo-terminal or a socket does.
inline constexpr double kLongestBlockSeconds = 60;
inline constexpr double kStartOfDay = 12 * 3600.0;

// Every bit AbortWord may hold.
inline constexpr std::int16_t kAbortBits =
    door::kAbortCarrier | door::kAbortTimeLimit | door::kAbortLocalKey | door::kAbortIdle;

// Stops the run with a message, so libFuzzer records the input as a crash.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Takes the next byte of the input; 0 once it is used up.
inline std::uint8_t Take(std::string_view& input) {
  if (input.empty()) return 0;
  auto byte = static_cast<std::uint8_t>(input.front());
  input.remove_prefix(1);
  return byte;
}

// `count` sizes from 1 to `largest`, each read off the seed shifted right by
// one bit more than the last: how a target cuts its stream into reads.
inline std::vector<std::size_t> SeededSizes(std::uint8_t seed, std::size_t largest, int count) {
  std::vector<std::size_t> sizes;
  for (int shift = 0; shift < count; ++shift) sizes.push_back(1 + ((seed >> shift) % largest));
  return sizes;
}

// A door over the fakes, made afresh for each input: no node directory on
// disk (the targets open no file), and waits that sleep until the next key,
// byte or minute change as on a pseudo-terminal, so an input that runs a call
// to its idle or time limit costs a few dozen passes, not thousands.
struct World : fakes::FakeWorld {
  World() : fakes::FakeWorld(kStartOfDay, fakes::kNoDirectory) {
    waiter.limit = kWaitLimitSeconds;
    waiter.longest_block = kLongestBlockSeconds;
  }
};

}  // namespace fuzz
