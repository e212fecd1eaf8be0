#pragma once

#include <functional>

#include "format1/door.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "platform/services.h"

namespace gate {

// Called once during start-up, right after the caller's line was opened (or
// found absent on a local call), before anything is shown. The real program
// decides there whether the operator's terminal can be the local console.
using LineOpenedHook = std::function<void()>;

// What start-up learned: the door file's values and the configuration.
struct StartedCall {
  DoorInfo info;
  GateConfig config;
};

// Start-up up to the decision: reads the door file, initialises the door
// state, opens the line and reads the configuration.
StartedCall StartUp(door::Door& door, const LineOpenedHook& line_opened);

// Runs the whole gate for one call over `services`; returns the exit code,
// which is always 0. Every run-time failure ends quietly.
int RunGate(platform::Services& services, const LineOpenedHook& line_opened = {});

}  // namespace gate
