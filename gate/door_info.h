#pragma once

// The door information file the host writes for the call, and what the gate
// takes from it.

#include <cstdint>
#include <string_view>

#include "node/node_files.h"
#include "platform/files/files.h"
#include "platform/files/item_reader.h"

namespace gate {

// The door information file that the host (or gate-adapter) writes for the
// call, and the lines the gate reads from it, counted from 1.
inline constexpr std::string_view kDoorInfoFile = node::kDoorInfo;
inline constexpr int kDoorInfoSpeedLine = node::kDoorInfoSpeedLine;
inline constexpr int kDoorInfoLevelLine = node::kDoorInfoLevelLine;

// The COM port of every remote call.
inline constexpr std::int16_t kCallerPort = node::kCallerPort;

// What the gate takes from the host's door information file.
struct DoorInfo {
  std::int32_t speed = 0;  // bits per second; 0 is a local call
  std::int16_t level = 0;  // the caller's security level
};

// Reads OTDOORS.DAT line by line to its end and closes it. A missing line
// leaves its value 0; a missing file, or a value beyond
// its field, is a run-time failure.
DoorInfo ReadDoorInfo(platform::Files& files);

// The same reading over the file's bytes already in `reader`: every line to
// the end, a missing line 0, a value beyond its field a run-time failure.
DoorInfo ReadDoorInfo(platform::ItemReader& reader);

}  // namespace gate
