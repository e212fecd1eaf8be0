#pragma once

// The part of the door state that the minute clock and the watchdogs keep,
// with the abort word's bits. The door state (format1/door.h) is built on
// it, so every watchdog is handed the door itself.

#include <cstdint>

#include "platform/process/services.h"

namespace door {

// Bits of AbortWord: why the waits stop. Only ever added during a run.
inline constexpr std::int16_t kAbortCarrier = 1;
inline constexpr std::int16_t kAbortTimeLimit = 2;
inline constexpr std::int16_t kAbortLocalKey = 4;
inline constexpr std::int16_t kAbortIdle = 8;

// The platform the run uses, the port of the caller's line (0: none), the
// abort word, the minute after which the call's time is up, and the minute
// the last MinuteTick saw. Every field starts at zero; InitDoor gives the
// defaults.
struct WatchedState {
  explicit WatchedState(platform::Services& services) : io(services) {}
  WatchedState(const WatchedState&) = delete;
  WatchedState& operator=(const WatchedState&) = delete;

  platform::Services& io;

  std::int16_t Port = 0;
  std::int16_t AbortWord = 0;
  std::int32_t TimeLimit = 0;
  std::int32_t LastMinute = 0;
};

}  // namespace door
