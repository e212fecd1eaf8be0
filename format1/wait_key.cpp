#include <cstdint>
#include <string>

#include "format1/print_coded.h"
#include "tools2/watchdogs.h"

namespace door {

// Order of a pass: both keyboards, abort key, carrier and time, idle count
// (with the bell when it changed), idle limit, then the key; every watchdog
// runs before the key is looked at, so a key read in a pass that ends the
// wait is lost, and once AbortWord holds a bit every wait ends after one pass.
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
