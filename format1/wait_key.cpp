// WaitKey: the door's wait for one key from either keyboard, with every
// watchdog run on each pass.

#include <cstdint>
#include <string>

#include "format1/print_coded.h"
#include "format1/wait_steps.h"
#include "tools2/watchdogs.h"

namespace door {

// Every watchdog runs before the key is looked at, so an ending found in the
// same pass wins over the key, and a wait begun with AbortWord set ends after
// one pass.
std::string WaitKey(Door& door, std::int16_t echo) {
  IdleCount idle;
  for (;;) {
    std::string key = ReadLocalKey(door);
    TakeCallerByte(door, key);
    WatchAbortKey(door, key);
    WatchCarrierAndTime(door);
    if (CountIdleMinute(door, idle)) WarnBeforeIdleLimit(door, idle);
    WatchIdleLimit(door, idle);
    if (door.AbortWord != 0) return {};
    if (!key.empty()) {
      if (echo != 0) PrintCoded(door, key, 0);
      return key;
    }
    BlockUntilNextEvent(door);
  }
}

}  // namespace door
