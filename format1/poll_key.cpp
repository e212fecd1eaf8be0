// PollKey: one look at both keyboards, made of the same key steps as the
// waits.

#include "format1/poll_key.h"

#include "format1/wait_steps.h"
#include "tools2/watchdogs.h"

namespace door {

// No watchdog runs: a poll that returns at once has nothing to time out, and
// aborting is left to the waits.
std::string PollKey(Door& door) {
  std::string key = ReadLocalKey(door);
  CompleteExtendedKey(door, key);
  TakeCallerByte(door, key);
  return key;
}

}  // namespace door
