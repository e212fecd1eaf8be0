#pragma once

// One run of the gate over the platform it is handed: start-up, the call, and
// the exit status for the host.

#include "format1/door.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "gate/outcome.h"
#include "platform/base/wall_clock.h"
#include "platform/process/services.h"

namespace gate {

// What start-up learned: the door file's values and the configuration.
struct StartedCall {
  DoorInfo info;
  GateConfig config;
};

// Start-up up to the decision: reads the door file, initialises the door
// state, opens the line and reads the configuration. The door file's values
// go into `record` as soon as they are read, so a later failure still has them.
StartedCall StartUp(door::Door& door, CallRecord& record);

// Runs the whole gate for one call over `services` and says how it ended.
// Every run-time failure ends quietly. The tally of failed challenges reads
// the date from `wall`, or from the system's clock.
CallRecord RunCall(platform::Services& services, platform::WallClock& wall);
CallRecord RunCall(platform::Services& services);

// RunCall, as the exit status for the host: 0 the caller goes on, 1 the
// caller was rejected, 2 the gate could not run.
int RunGate(platform::Services& services);

}  // namespace gate
