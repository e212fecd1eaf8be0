#pragma once

// Fakes of the clock, the operator's keyboard, the caller's line and the waits,
// driven by one timeline: keys and received bytes are scheduled at moments of
// the fake clock, and a blocking wait moves the clock on to the next of them.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "format1/door.h"
#include "platform/base/clock.h"
#include "platform/base/waiter.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/files/files.h"
#include "platform/line/line.h"
#include "platform/process/services.h"

namespace fakes {

inline constexpr double kSecondsPerDay = 86400.0;

// A clock moved by hand. Time is kept as seconds elapsed since the test began
// plus the time of day it began at, so scheduled events survive midnight.
class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(double start_of_day = 12 * 3600.0) : start_(start_of_day) {}
  float SecondsSinceMidnight() override;
  // Elapsed seconds since the test began.
  double Now() const { return elapsed_; }
  void Advance(double seconds) { elapsed_ += seconds; }
  void AdvanceTo(double elapsed) { if (elapsed > elapsed_) elapsed_ = elapsed; }
  // Restarts the clock at a time of day (seconds since midnight).
  void SetTimeOfDay(double seconds) { start_ = seconds; elapsed_ = 0; }
  // Sets the time of day on or back by `seconds` (a time correction) without
  // moving elapsed time, so scheduled events stay where they are.
  void StepTimeOfDay(double seconds) { start_ += seconds; }
  // Elapsed time at which the clock next reads `seconds` since midnight.
  double NextTimeOfDay(double seconds) const;

 private:
  double start_;
  double elapsed_ = 0;
};

// Keys that become available at scheduled moments.
class FakeKeyboard : public platform::Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}
  std::string ReadKey() override;
  // Schedules one key (one character, or NUL and a scan code) `delay` seconds from now.
  void Press(std::string key, double delay = 0);
  // Schedules each character of `text` as a key of its own.
  void Type(std::string_view text, double delay = 0);
  // Elapsed time of the next key still to come after `now`, or a negative value.
  double NextEventAfter(double now) const;
  std::size_t Pending() const { return keys_.size(); }
  int Reads() const { return reads_; }

 private:
  FakeClock& clock_;
  std::deque<std::pair<double, std::string>> keys_;
  int reads_ = 0;
};

// The caller's line: records what was sent and the control-line changes, and
// delivers scheduled received bytes and a scheduled carrier loss. It can fail
// on demand: a send whose text holds `fail_on` throws a run-time failure, as a
// broken driver would.
class FakeLine : public platform::Line {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}

  void OpenPort(std::int16_t port, std::int16_t& line_status, std::int16_t data_bits,
                std::int16_t parity, std::int32_t baud, std::int16_t handshake,
                std::int16_t direct) override;
  void SetCarrierAction(std::int16_t action) override { carrier_action = action; }
  std::int16_t ByteWaiting() override;
  std::uint8_t ReadByte() override;
  std::int16_t CarrierLost() override;
  void SetDtr(std::int16_t on) override;
  void SendText(std::string_view text) override;
  void ClosePort() override;
  std::string DriverText() override { return driver_text; }
  int Descriptor() const override { return -1; }
  bool OutputPending() const override { return false; }
  void FlushSome() override {}
  void MarkCarrierLost() override;
  bool IsOpen() const override { return port != 0 && !closed; }
  bool OutputFull() const override { return IsOpen() && output_full; }
  void DropOutput() override;
  void SetRoomWait(RoomWait wait) override { room_wait = std::move(wait); }

  // Schedules bytes from the caller `delay` seconds from now.
  void Receive(std::string_view bytes, double delay = 0);
  // Schedules the loss of carrier `delay` seconds from now.
  void LoseCarrier(double delay = 0);
  double NextEventAfter(double now) const;

  // What the door did to the line.
  std::string sent;
  int send_calls = 0;
  int carrier_questions = 0;
  std::int16_t port = 0;
  std::int32_t baud = 0;
  std::int16_t data_bits = 0;
  std::int16_t parity = 0;
  std::int16_t handshake = 0;
  std::int16_t carrier_action = -1;
  bool opened = false;
  bool closed = false;
  bool dtr_dropped = false;
  std::string driver_text = "Fake line driver (test)";
  std::string fail_on;
  // A caller who takes no output: SendText runs the wait for room first and
  // drops the text when that wait gave up or ended without room; DropOutput
  // empties the queue.
  bool output_full = false;
  int output_drops = 0;
  RoomWait room_wait;

 private:
  bool CarrierGone() const;
  FakeClock& clock_;
  std::deque<std::pair<double, std::uint8_t>> incoming_;
  double carrier_lost_at_ = -1;
};

// Blocking moves the fake clock to the next scheduled key, byte, carrier loss
// or hang-up signal, or by the time asked, whichever is sooner; a pause wakes
// only for a signal. A signal is taken as the real signal watch takes it. A
// test that would wait for longer than `limit` seconds in all fails instead
// of hanging.
class FakeWaiter : public platform::Waiter {
 public:
  FakeWaiter(FakeClock& clock, FakeKeyboard& keyboard, FakeLine& line)
      : clock_(clock), keyboard_(keyboard), line_(line) {}
  void Block(double seconds) override;
  void Pause(double seconds) override;
  // Schedules a hang-up signal (SIGHUP or SIGTERM) `delay` seconds from now.
  void HangUpSignal(double delay = 0);
  int blocks = 0;
  int pauses = 0;
  int signals_taken = 0;
  double limit = 3 * kSecondsPerDay;
  // The longest one block or pause moves the clock on: by default the serial
  // device's DCD interval, so a test sees every pass the door makes there.
  // Longer, a block lasts as long as the door asks, as on a pseudo-terminal
  // or a socket, whose hang-up wakes the wait by itself; a call then reaches
  // its idle or time limit in a few dozen passes instead of thousands.
  double longest_block = platform::kMaxBlockSeconds;
  // Runs after every block or pause has moved the clock: what a test lets happen
  // meanwhile (another program gives a lock back, the clock is set back).
  std::function<void()> on_wake;

 private:
  // Moves the clock on by `seconds` at most, to the next event sooner than
  // that (keys and bytes only when `for_input`), and takes the signals due.
  void MoveOn(double seconds, bool for_input);
  FakeClock& clock_;
  FakeKeyboard& keyboard_;
  FakeLine& line_;
  std::deque<double> signals_;
};

// Asks for a temporary directory that is never made: for a platform whose
// code under test opens no file and that is built anew many times a second.
struct NoDirectory {};
inline constexpr NoDirectory kNoDirectory{};

// A fresh temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  // No directory at all: path() names one that does not exist, and Write
  // and Read fail rather than touch the disk.
  explicit TempDir(NoDirectory);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory (parents created) with exactly `bytes`.
  void Write(const std::filesystem::path& relative, std::string_view bytes) const;
  std::string Read(const std::filesystem::path& relative) const;

 private:
  // Fails when there is no directory to write to or read from.
  void RequireMade() const;
  std::filesystem::path path_;
  bool made_ = true;
};

// The platform over fakes: a headless console, the fake line, keyboard, clock
// and waits, and numbered files in a temporary node directory.
struct FakePlatform {
  explicit FakePlatform(double start_of_day = 12 * 3600.0) : clock(start_of_day) {}
  // As above without a node directory on disk (see TempDir(NoDirectory)).
  FakePlatform(double start_of_day, NoDirectory none) : clock(start_of_day), dir(none) {}
  FakeClock clock;
  FakeKeyboard keyboard{clock};
  FakeLine line{clock};
  platform::Console console{keyboard, nullptr};
  FakeWaiter waiter{clock, keyboard, line};
  TempDir dir;
  platform::Files files{dir.path(), clock, waiter};
  platform::Services services{line, console, clock, waiter, files};

  platform::ScreenModel& screen() { return console.Screen(); }
  // Every row of the local screen, trailing blanks dropped, each ended by "\n".
  std::string ScreenText() const;
  bool ScreenBlank() const;
};

// One door over the fake platform.
struct FakeWorld : FakePlatform {
  using FakePlatform::FakePlatform;
  door::Door door{services};
};

// Opens the fake caller's line on COM2 at 2400 bits per second, 8 data bits,
// no parity and both handshakes, as the gate does for a remote call, and gives
// the door that port, so that both the caller's and the local side run.
void OpenCallerLine(door::Door& door, FakeLine& line);
inline void OpenCallerLine(FakeWorld& world) { OpenCallerLine(world.door, world.line); }

}  // namespace fakes
