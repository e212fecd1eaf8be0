#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/waiter.h"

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
