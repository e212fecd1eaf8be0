#pragma once

#include <functional>

#include "format1/door.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "gate/outcome.h"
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
// state, opens the line and reads the configuration. The door file's values
// go into `record` as soon as they are read, so a later failure still has them.
StartedCall StartUp(door::Door& door, const LineOpenedHook& line_opened, CallRecord& record);

// Runs the whole gate for one call over `services` and says how it ended.
// Every run-time failure ends quietly.
CallRecord RunCall(platform::Services& services, const LineOpenedHook& line_opened = {});

// RunCall, as the exit status for the host: 0 the caller goes on, 1 the
// caller was rejected, 2 the gate could not run.
int RunGate(platform::Services& services, const LineOpenedHook& line_opened = {});

}  // namespace gate
