#include <cstdint>
#include <string>
#include <string_view>

#include "format1/print_coded.h"
#include "tools2/watchdogs.h"

namespace door {
namespace {

// The bell code of coded text, rung once when a wait is about to time out.
constexpr std::string_view kIdleWarning = "`M";

// Minute changes seen during one wait without a key, and whether the
// warning bell has rung.
struct IdleWatch {
  int minutes = 0;
  bool warned = false;
};

// A key from either keyboard; a byte from the caller wins over a local key
// read in the same pass.
std::string ReadEitherKey(Door& door) {
  std::string key = door.io.console.ReadKey();
  if (door.io.line.ByteWaiting() != 0) key.assign(1, static_cast<char>(door.io.line.ReadByte()));
  return key;
}

// Counts a change of the minute and rings the bell when one more change
// would reach the idle limit.
void CountIdleMinute(Door& door, IdleWatch& idle) {
  if (MinuteTick(door) == 0) return;
  ++idle.minutes;
  if (idle.minutes > door.IdleLimit - 1 && !idle.warned) {
    PrintCoded(door, kIdleWarning, 0);
    idle.warned = true;
  }
}

// Runs the watchdogs of one pass, in their fixed order, into AbortWord.
void RunWatchdogs(Door& door, const std::string& key, IdleWatch& idle) {
  if (IsAbortKey(door, key)) door.AbortWord |= kAbortLocalKey;
  if (door.Port != 0 && door.io.line.CarrierLost() != 0) door.AbortWord |= kAbortCarrier;
  if (TimeUp(door) != 0) door.AbortWord |= kAbortTimeLimit;
  CountIdleMinute(door, idle);
  if (idle.minutes > door.IdleLimit) door.AbortWord |= kAbortIdle;
}

}  // namespace

// Polls both keyboards and the watchdogs; a pass that found nothing blocks
// until the next key, byte, hang-up or minute change instead of spinning.
// Once AbortWord holds any bit every wait ends after one pass, losing the key.
std::string WaitKey(Door& door, std::int16_t echo) {
  IdleWatch idle;
  for (;;) {
    std::string key = ReadEitherKey(door);
    RunWatchdogs(door, key, idle);
    if (door.AbortWord != 0) return {};
    if (!key.empty()) {
      if (echo != 0) PrintCoded(door, key, 0);
      return key;
    }
    door.io.waiter.Block(SecondsUntilMinuteChange(door));
  }
}

}  // namespace door
