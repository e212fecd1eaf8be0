#pragma once

// The test's side of the clock preload (clock_ahead.cpp, built as the
// library `clockahead`): the file of seconds the door's wall clock reads
// ahead, and the environment that gives a door run the library.

#include <time.h>

#include <filesystem>
#include <string>

#include "fakes/fake_platform.h"

namespace e2e {

inline constexpr const char* kClockAheadVariable = "DOOR_TEST_CLOCK_AHEAD";

// The test process's local time of day, in whole seconds.
inline long LocalSecondsOfDay() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
}

// The door's clock, set to a time of day and moved on by the test.
class DoorClock {
 public:
  // The door's clock reads `seconds_of_day` now.
  explicit DoorClock(long seconds_of_day) { Set(seconds_of_day); }

  // From now on the door's clock reads `seconds_of_day`, going on from there.
  void Set(long seconds_of_day) {
    ahead_ = seconds_of_day - LocalSecondsOfDay();
    Write();
  }
  // Moves the door's clock on by `seconds`; a door asleep wakes that much sooner.
  void MoveOn(long seconds) {
    ahead_ += seconds;
    Write();
  }

  // How far the door's clock reads ahead of the real one, in seconds.
  long Ahead() const { return ahead_; }
  std::filesystem::path File() const { return dir_.path() / "ahead"; }
  // The variable that points the library at File(), as NAME=value.
  std::string Variable() const { return std::string(kClockAheadVariable) + "=" + File().string(); }

 private:
  // Renamed into place, so the door never reads a file half written (which
  // it would take for no step at all, the clock back at the real time).
  void Write() {
    dir_.Write("ahead.new", std::to_string(ahead_));
    std::filesystem::rename(dir_.path() / "ahead.new", File());
  }

  fakes::TempDir dir_;
  long ahead_ = 0;
};

}  // namespace e2e
