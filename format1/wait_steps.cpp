// The steps every key wait's passes are built from, and the wait for room in
// a full output queue.

#include "format1/wait_steps.h"

#include <string_view>

#include "format1/print_coded.h"
#include "tools2/watchdogs.h"

namespace door {
namespace {

// The bell code of coded text, rung once when a wait is about to time out.
constexpr std::string_view kIdleWarning = "`M";

}  // namespace

std::string ReadLocalKey(Door& door) { return door.io.console.ReadKey(); }

void CompleteExtendedKey(Door& door, std::string& key) {
  if (key.size() == 1 && key.front() == kNul) key += door.io.console.ReadKey();
}

bool TakeCallerByte(Door& door, std::string& key) {
  if (door.io.line.ByteWaiting() == 0) return false;
  key.assign(1, static_cast<char>(door.io.line.ReadByte()));
  return true;
}

void WatchAbortKey(Door& door, const std::string& key) {
  if (IsAbortKey(door, key)) door.AbortWord |= kAbortLocalKey;
}

// TimeUp's own carrier check is the pass's only one: asking the line twice
// a pass would tell nothing more.
void WatchCarrierAndTime(Door& door) {
  if (TimeUp(door) != 0) door.AbortWord |= kAbortTimeLimit;
}

bool CountIdleMinute(Door& door, IdleCount& idle) {
  if (MinuteTick(door) == 0) return false;
  ++idle.minutes;
  return true;
}

// The bell goes through coded output, so the door's output switches apply.
void WarnBeforeIdleLimit(Door& door, IdleCount& idle) {
  if (idle.minutes > door.IdleLimit - 1 && !idle.warned) {
    PrintCoded(door, kIdleWarning, 0);
    idle.warned = true;
  }
}

bool WatchIdleLimit(Door& door, const IdleCount& idle) {
  if (idle.minutes <= door.IdleLimit) return false;
  door.AbortWord |= kAbortIdle;
  return true;
}

void BlockUntilNextEvent(Door& door) { door.io.waiter.Block(SecondsUntilMinuteChange(door)); }

// The caller's bytes are not read here, so what the caller types while the
// output waits is still there for the next key wait.
platform::RoomWaitEnd WaitForOutputRoom(Door& door) {
  IdleCount idle;
  for (;;) {
    WatchAbortKey(door, ReadLocalKey(door));
    WatchCarrierAndTime(door);
    CountIdleMinute(door, idle);
    WatchIdleLimit(door, idle);
    if (door.AbortWord != 0) {
      door.io.line.DropOutput();
      return platform::RoomWaitEnd::kGaveUp;
    }
    if (!door.io.line.OutputFull()) return platform::RoomWaitEnd::kRoom;
    door.io.waiter.AwaitRoom(SecondsUntilMinuteChange(door));
  }
}

// The wait refers to the door, which the line outlives: ~Door takes it back.
void WatchOutputRoom(Door& door) {
  door.io.line.SetRoomWait([&door] { return WaitForOutputRoom(door); });
}

}  // namespace door
