#pragma once

#include "format1/door.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "platform/services.h"

namespace gate {

// What start-up learned: the door file's values and the configuration.
struct StartedCall {
  DoorInfo info;
  GateConfig config;
};

// Start-up up to the decision: reads the door file, initialises the door
// state, opens the line and reads the configuration.
StartedCall StartUp(door::Door& door);

// Runs the whole gate for one call over `services`; returns the exit code,
// which is always 0. Every run-time failure ends quietly.
int RunGate(platform::Services& services);

}  // namespace gate
