#pragma once

#include <cstdint>

#include "format1/door.h"

namespace door {

// Whole minutes since midnight, 0-1440 (the reading rounded half to even first).
std::int32_t MinuteClock(Door& door);
// 1 when the minute differs from LastMinute, else 0; stores the minute.
std::int16_t MinuteTick(Door& door);
// Records a lost carrier in AbortWord; 1 when the minute is past TimeLimit.
std::int16_t TimeUp(Door& door);
// Closes the serial line when Port is not 0.
void CloseLine(Door& door);
// Seconds until MinuteClock next changes, for waits that block.
double SecondsUntilMinuteChange(Door& door);

}  // namespace door
