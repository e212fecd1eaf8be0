#pragma once

#include <cstdint>

#include "platform/files.h"

namespace gate {

// What the gate takes from the host's door information file.
struct DoorInfo {
  std::int32_t speed = 0;  // bits per second; 0 is a local call
  std::int16_t level = 0;  // the caller's security level
};

// Reads OTDOORS.DAT line by line to its end and closes it. A missing line
// leaves its value 0; a missing file, or a value beyond its field, is a
// run-time failure.
DoorInfo ReadDoorInfo(platform::Files& files);

}  // namespace gate
