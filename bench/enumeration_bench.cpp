// Finding the account number as an attacker's script would: the real gate on
// one node, one call after another, one account number a call from --from
// up, until the password prompt shows the right one (--account). A call
// that is locked out is placed again after --every minutes, the door's clock
// moved on by the clock preload instead of waiting. Prints the calls placed,
// the tries among them and the time they took on the door's clock.
//
//   bench_enumeration [--from 4690] [--account 4711] [--every 15]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "e2e/door_clock.h"
#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

constexpr long kNoon = 12 * 3600;
constexpr long kSecondsPerMinute = 60;
// What a call takes on the door's clock between two calls of the script.
constexpr long kSecondsACall = 30;
constexpr bench::Millis kCallTimeout{10000};

enum class Result { kWrongNumber, kRightNumber, kLockedOut, kFailed };

// One call trying `number` on a node whose drive C is `drive`.
Result TryNumber(const fs::path& drive, const e2e::DoorClock& clock, int number) {
  e2e::CallSetup setup;
  setup.prepare = [&drive](e2e::NodeDir& node) {
    node.WriteCaller("7", "Attacker");
    fs::remove(node.Path() / "dosdevices/c:");
    fs::create_directory_symlink(drive, node.Path() / "dosdevices/c:");
  };
  setup.env = {{"LD_PRELOAD", CLOCK_AHEAD_LIBRARY},
               {e2e::kClockAheadVariable, clock.File().string()},
               {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  e2e::DoorRun door(setup);
  bool prompted = door.WaitUntil(
      [&] { return door.CallerScreen().Contains("Account Number:") || !door.Running(); },
      kCallTimeout);
  if (!prompted) return Result::kFailed;
  if (!door.CallerScreen().Contains("Account Number:")) {
    door.WaitExit(kCallTimeout);
    return door.CallerScreen().Contains("Authorization Failed") ? Result::kLockedOut
                                                               : Result::kFailed;
  }
  door.Send(std::to_string(number) + "\r");
  bool answered = door.WaitUntil(
      [&] {
        return door.CallerScreen().Contains("Password:") ||
               door.CallerScreen().Contains("Do you want to leave a message");
      },
      kCallTimeout);
  if (!answered) return Result::kFailed;
  bool right = door.CallerScreen().Contains("Password:");
  door.HangUp();
  door.WaitExit(kCallTimeout);
  return right ? Result::kRightNumber : Result::kWrongNumber;
}

}  // namespace

// Calls until the right number is found; exit code 1 when a call went wrong.
int main(int argc, char** argv) {
  int from = 4690;
  int account = 4711;
  long every = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--from") == 0) from = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--account") == 0) account = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--every") == 0) every = std::atol(argv[i + 1]);
  }
  fakes::TempDir drive;
  fs::create_directories(drive.path() / "OT/DISPLAY");
  // Every node the harness makes has the account number 1234: the script's
  // `account` is typed as 1234, and every other number it tries as 1NNNN,
  // five digits that match no account of four.
  e2e::DoorClock clock(kNoon);
  long elapsed = 0;
  int calls = 0;
  int tries = 0;
  int number = from;
  for (;;) {
    ++calls;
    Result result = TryNumber(drive.path(), clock, number == account ? 1234 : 10000 + number);
    if (result == Result::kFailed) {
      std::printf("call %d went wrong\n", calls);
      return 1;
    }
    if (result == Result::kLockedOut) {
      clock.MoveOn(every * kSecondsPerMinute);
      elapsed += every * kSecondsPerMinute;
      continue;
    }
    ++tries;
    clock.MoveOn(kSecondsACall);
    elapsed += kSecondsACall;
    if (result == Result::kRightNumber) break;
    ++number;
  }
  std::printf("account %d found from %d: %d calls placed, %d of them tries, %d locked out;"
              " %.1f hours on the door's clock (a call every %ld minutes while locked out)\n",
              account, from, calls, tries, calls - tries,
              static_cast<double>(elapsed) / 3600.0, every);
  return 0;
}
