#pragma once

// A modem's answer read from the line and classified, for a door that talks
// to a modem itself.

#include <cstdint>
#include <string>

#include "tools2/watched_state.h"

namespace door {

// Result codes of ModemResult.
inline constexpr std::int16_t kModemTimeOut = 0;
inline constexpr std::int16_t kModemOk = 1;
inline constexpr std::int16_t kModemRing = 2;
inline constexpr std::int16_t kModemConnect = 3;
inline constexpr std::int16_t kModemNoCarrier = 4;
inline constexpr std::int16_t kModemNoDialtone = 5;
inline constexpr std::int16_t kModemError = 6;
inline constexpr std::int16_t kModemBusy = 7;
inline constexpr std::int16_t kModemLocalKey = 8;
inline constexpr std::int16_t kModemVoice = 9;

// Waits for a modem's answer on the line and classifies it. `text` is
// emptied and then holds the word found, "ABBORTED" after a local key, or
// everything received (for "CONNECT", with the rest of its line, and on a
// time-out). With `mode` 1 the wait ends after `seconds`; otherwise only a
// result word or a local key ends it. Received text beyond 32767 bytes is a
// run-time failure.
std::int16_t ModemResult(WatchedState& door, std::string& text, std::int16_t mode, std::int16_t seconds);

}  // namespace door
