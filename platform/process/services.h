#pragma once

// What a door is handed of the platform: the line, the console, the clock,
// the waits and the files.

#include "platform/base/clock.h"
#include "platform/base/waiter.h"
#include "platform/console/console.h"
#include "platform/files/files.h"
#include "platform/line/line.h"

namespace platform {

// The platform one run of the door uses: real parts in the program, fakes in tests.
struct Services {
  Line& line;
  Console& console;
  Clock& clock;
  Waiter& waiter;
  Files& files;
};

}  // namespace platform
