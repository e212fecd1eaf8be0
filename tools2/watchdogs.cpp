// The minute clock and the watchdogs every key wait runs: carrier, time
// limit, idle count, abort key, and the wait for room in a full output queue.

#include "tools2/watchdogs.h"

#include <string_view>

#include "format1/print_coded.h"
#include "platform/files/text_services.h"

namespace door {
namespace {

constexpr std::int32_t kSecondsPerMinute = 60;
constexpr std::int32_t kMinutesPerDay = 24 * 60;
constexpr std::int64_t kHalfDayMinutes = kMinutesPerDay / 2;
constexpr double kSecondsPerDay = 24.0 * 60.0 * 60.0;
// The reading is rounded to whole seconds, so a minute starts half a second
// before the clock's own minute boundary.
constexpr double kRoundingLead = 0.5;
// The clock reads in hundredths: waking one hundredth after the change makes
// sure the reading has passed it.
constexpr double kClockResolution = 0.01;

// The bell code of coded text, rung once when a wait is about to time out.
constexpr std::string_view kIdleWarning = "`M";

// The minute of the day for one clock reading.
std::int32_t MinuteOf(float seconds) {
  return platform::ToInt32(static_cast<double>(seconds)) / kSecondsPerMinute;
}

// How many minutes `minute` lies past `limit` on the day's clock face, 0 to
// 1439; minute 1440 (the last half second of the day) is the next day's 0.
std::int64_t MinutesPast(std::int32_t minute, std::int32_t limit) {
  std::int64_t past = (std::int64_t{minute} - limit) % kMinutesPerDay;
  return past < 0 ? past + kMinutesPerDay : past;
}

}  // namespace

// Rounds the reading half to even before dividing, so the last half second of
// the day reads as minute 1440.
std::int32_t MinuteClock(Door& door) { return MinuteOf(door.io.clock.SecondsSinceMidnight()); }

// Every change counts, downwards too, so midnight is a tick like any other.
std::int16_t MinuteTick(Door& door) {
  std::int32_t minute = MinuteClock(door);
  std::int16_t changed = minute != door.LastMinute ? 1 : 0;
  door.LastMinute = minute;
  return changed;
}

// The carrier is always asked, but a loss only counts while a line is open.
// The limit wraps at midnight as the clock does, so a call begun at 23:45 is
// up after 00:15 like any other: the time is up once the minute is past the
// limit by less than half a day, and further "past" is the time before it.
std::int16_t TimeUp(Door& door) {
  bool lost = door.io.line.CarrierLost() != 0;
  if (door.Port != 0 && lost) door.AbortWord |= kAbortCarrier;
  std::int64_t past = MinutesPast(MinuteClock(door), door.TimeLimit);
  return past > 0 && past < kHalfDayMinutes ? 1 : 0;
}

// Port keeps its value so later checks still know a line was in use.
void CloseLine(Door& door) {
  if (door.Port != 0) door.io.line.ClosePort();
}

// Waits block until MinuteClock's next change, so the idle count never misses one.
double SecondsUntilMinuteChange(Door& door) {
  float now = door.io.clock.SecondsSinceMidnight();
  std::int32_t minute = MinuteOf(now);
  // Minute 1440 lasts until the reading returns to 0 at midnight.
  double change = minute >= kMinutesPerDay
                      ? kSecondsPerDay
                      : static_cast<double>((minute + 1) * kSecondsPerMinute) - kRoundingLead;
  return change - static_cast<double>(now) + kClockResolution;
}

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
