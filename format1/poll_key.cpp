#include "format1/poll_key.h"

#include "tools2/watchdogs.h"

namespace door {

// Order: local key (completed when it came as a lone NUL), then the caller's
// byte, which replaces it; no watchdog runs, since a poll that returns at
// once has nothing to time out and leaves aborting to the waits.
std::string PollKey(Door& door) {
  std::string key = ReadLocalKey(door);
  CompleteExtendedKey(door, key);
  TakeCallerByte(door, key);
  return key;
}

}  // namespace door
