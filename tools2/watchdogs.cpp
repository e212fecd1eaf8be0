// The minute clock and the watchdogs: the minute of the day and its changes,
// the carrier and the time limit, and closing the line.

#include "tools2/watchdogs.h"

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
std::int32_t MinuteClock(WatchedState& door) { return MinuteOf(door.io.clock.SecondsSinceMidnight()); }

// Every change counts, downwards too, so midnight is a tick like any other.
std::int16_t MinuteTick(WatchedState& door) {
  std::int32_t minute = MinuteClock(door);
  std::int16_t changed = minute != door.LastMinute ? 1 : 0;
  door.LastMinute = minute;
  return changed;
}

// The carrier is always asked, but a loss only counts while a line is open.
// The limit wraps at midnight as the clock does, so a call begun at 23:45 is
// up after 00:15 like any other: the time is up once the minute is past the
// limit by less than half a day, and further "past" is the time before it.
std::int16_t TimeUp(WatchedState& door) {
  bool lost = door.io.line.CarrierLost() != 0;
  if (door.Port != 0 && lost) door.AbortWord |= kAbortCarrier;
  std::int64_t past = MinutesPast(MinuteClock(door), door.TimeLimit);
  return past > 0 && past < kHalfDayMinutes ? 1 : 0;
}

// Port keeps its value so later checks still know a line was in use.
void CloseLine(WatchedState& door) {
  if (door.Port != 0) door.io.line.ClosePort();
}

// Waits block until MinuteClock's next change, so the idle count never misses one.
double SecondsUntilMinuteChange(WatchedState& door) {
  float now = door.io.clock.SecondsSinceMidnight();
  std::int32_t minute = MinuteOf(now);
  // Minute 1440 lasts until the reading returns to 0 at midnight.
  double change = minute >= kMinutesPerDay
                      ? kSecondsPerDay
                      : static_cast<double>((minute + 1) * kSecondsPerMinute) - kRoundingLead;
  return change - static_cast<double>(now) + kClockResolution;
}

}  // namespace door
