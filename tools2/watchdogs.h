#pragma once

// The minute clock and the watchdogs of the door's waits, and CloseLine.

#include <cstdint>

#include "tools2/watched_state.h"

namespace door {

// Whole minutes since midnight, 0-1440 (the reading rounded half to even first).
std::int32_t MinuteClock(WatchedState& door);
// 1 when the minute differs from LastMinute, else 0; stores the minute.
std::int16_t MinuteTick(WatchedState& door);
// Records a lost carrier in AbortWord; 1 when the minute is past TimeLimit,
// which wraps at midnight: past it by less than half a day.
std::int16_t TimeUp(WatchedState& door);
// Closes the serial line when Port is not 0.
void CloseLine(WatchedState& door);
// Seconds until MinuteClock next changes, for waits that block.
double SecondsUntilMinuteChange(WatchedState& door);

}  // namespace door
