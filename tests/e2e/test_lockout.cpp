// The lockout over real lines: the real gate on nodes whose drive C is one
// shared folder, so that they share the tally of failed challenges, with the
// door's clock moved on by the clock preload (no test sleeps through a
// window). Three failures and the fourth call is asked nothing; the lock's
// end, after a clock that ran ahead too; an acceptance clearing the tally;
// nodes failing at once; a damaged, a misplaced and an unwritable tally; a
// door killed in the middle of its write; and the sysop's check and reset.

#include <signal.h>
#include <syslog.h>
#include <time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_clock.h"
#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/fault_checks.h"
#include "e2e/harness.h"
#include "e2e/system_log_capture.h"
#include "support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using e2e::CallSetup;
using e2e::DoorRun;
using e2e::NodeDir;
using e2e::SystemLogCapture;
using namespace e2e::door_texts;

constexpr long kNoon = 12 * 3600;
constexpr long kMinute = 60;

// A caller as the host names them in the drop file.
struct Caller {
  std::string number;
  std::string name;
};

const Caller kJohn{"4711", "John Doe"};
const Caller kAnn{"", "Ann Other"};

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A board of nodes whose drive C is one shared folder, and the door's clock.
class Board {
 public:
  Board() { fs::create_directories(Drive() / "OT/DISPLAY"); }

  fs::path Drive() const { return drive_.path(); }
  fs::path TallyFile() const { return Drive() / "OT/GATE/TALLY.DAT"; }
  std::string Tally() const {
    std::ifstream in(TallyFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The tally's entries, each as its kind and detail.
  std::vector<std::string> Kinds() const { return e2e::TallyKinds(Tally()); }

  // A call of `caller` on a node of this board, with the clock preload.
  CallSetup Call(const Caller& caller) const {
    CallSetup setup;
    fs::path drive = Drive();
    setup.prepare = [drive, caller](NodeDir& node) {
      node.WriteCaller(caller.number, caller.name);
      fs::path link = node.Path() / "dosdevices/c:";
      fs::remove(link);
      fs::create_directory_symlink(drive, link);
    };
    setup.env = Environment();
    return setup;
  }

  // The environment of every program of the board's: the door's clock.
  std::map<std::string, std::string> Environment() const {
    return {{"LD_PRELOAD", CLOCK_AHEAD_LIBRARY},
            {e2e::kClockAheadVariable, clock.File().string()},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  }

  // The door's calendar time now.
  std::int64_t DoorNow() const { return static_cast<std::int64_t>(time(nullptr)) + clock.Ahead(); }

  e2e::DoorClock clock{kNoon};

 private:
  fakes::TempDir drive_;
};

// The caller types a wrong account number and leaves no message.
void FailAtTheAccount(DoorRun& door) {
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.CallerScreen().Text();
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.CallerScreen().Text();
  door.Send("n");
  e2e::ExpectExited(door, e2e::kRejected);
}

// The caller gives the account number and the password.
void Pass(DoorRun& door) {
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.CallerScreen().Text();
  door.Send("1234\r");
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.CallerScreen().Text();
  door.Send("secret99\r");
  e2e::ExpectExitedZero(door);
  EXPECT_TRUE(door.CallerScreen().Contains(kAccepted));
}

// A whole failed call of `caller` on `board`.
void FailedCall(const Board& board, const Caller& caller) {
  DoorRun door(board.Call(caller));
  FailAtTheAccount(door);
}

// The call was asked nothing: the rejection's screens without the message
// question, the hang-up, exit status 1.
void ExpectLockedOut(DoorRun& door) {
  e2e::ExpectExited(door, e2e::kRejected);
  EXPECT_TRUE(door.CallerScreen().Contains(kVerdict)) << door.CallerScreen().Text();
  EXPECT_TRUE(door.CallerScreen().Contains(kFarewell)) << door.CallerScreen().Text();
  EXPECT_FALSE(Has(door.Received(), kAccountPrompt)) << "a locked-out caller is asked nothing";
  EXPECT_FALSE(Has(door.Received(), kQuestion)) << "nor offered a message";
  EXPECT_EQ(door.CallerLine().OutputSpeed(), B0) << "hung up";
}

// The local time of day the tally's lock of the caller with `number` ends,
// "HH:MM", as the door says it in the log.
std::string LockEnd(const std::string& tally, const std::string& number) {
  std::size_t start = 0;
  while (start < tally.size()) {
    std::size_t end = tally.find('\n', start);
    std::string line = tally.substr(start, end - start);
    start = end == std::string::npos ? tally.size() : end + 1;
    if (line.size() < 20 || !Has(line, " locked-until ")) continue;
    std::size_t number_at = line.find(' ', line.find(' ', 21) + 1) + 1;
    if (line.compare(number_at, number.size() + 1, number + " ") != 0) continue;
    tm parts{};
    strptime(line.substr(0, 20).c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    time_t when = timegm(&parts);
    tm local{};
    localtime_r(&when, &local);
    char text[8];
    strftime(text, sizeof text, "%H:%M", &local);
    return text;
  }
  return "(no lock)";
}

// The log line of the door that ran in `node`, or "(none)" without a log
// to stand in for.
std::string LogLineOf(const NodeDir& node, e2e::LogLine* whole = nullptr) {
  SystemLogCapture& log = SystemLogCapture::Shared();
  if (!log.Ready()) return "(none)";
  return log.OnlyLineOfNode(node.Path(), whole);
}

TEST(Lockout, ThreeFailuresThenTheFourthCallIsAskedNothing) {
  Board board;
  for (int call = 0; call < 3; ++call) {
    FailedCall(board, kJohn);
    board.clock.MoveOn(kMinute);
  }
  EXPECT_EQ(board.Kinds(), (std::vector<std::string>{"failed account", "failed account",
                                                     "failed account", "locked-until 1/3"}));
  const std::string before = board.Tally();

  SystemLogCapture::Shared().Take();
  DoorRun locked(board.Call(kJohn));
  ExpectLockedOut(locked);
  EXPECT_EQ(board.Tally(), before) << "a locked-out call is no try and changes nothing";
  e2e::LogLine whole;
  std::string line = LogLineOf(locked.Node(), &whole);
  if (line != "(none)") {
    EXPECT_TRUE(line.ends_with(": locked out until " + LockEnd(before, "4711") +
                               " after 3 failed challenges"))
        << line;
    EXPECT_EQ(whole.severity, LOG_NOTICE);
  }

  // Another caller of the board is challenged as ever.
  DoorRun other(board.Call(kAnn));
  Pass(other);
}

TEST(Lockout, TheLockEndsFifteenMinutesAfterTheLastFailure) {
  Board board;
  for (int call = 0; call < 3; ++call) {
    FailedCall(board, kJohn);
    board.clock.MoveOn(5 * kMinute);
  }
  // The last failure was five minutes ago: the lock has ten to go.
  board.clock.MoveOn(9 * kMinute + 50);
  {
    DoorRun still(board.Call(kJohn));
    ExpectLockedOut(still);
  }
  board.clock.MoveOn(15);
  DoorRun after(board.Call(kJohn));
  FailAtTheAccount(after);
  // Three tries again after a lock: the failure before it no longer counts.
  FailedCall(board, kJohn);
  DoorRun third(board.Call(kJohn));
  FailAtTheAccount(third);
  DoorRun fourth(board.Call(kJohn));
  ExpectLockedOut(fourth);
  std::vector<std::string> kinds = board.Kinds();
  EXPECT_EQ(kinds.back(), "locked-until 2/6") << "the second lock in a row";
}

// Failures while the door's clock ran ten years ahead, then the clock set
// right: the caller is locked out for the lock's length from then, not
// until the wrong date, and challenged once it has passed.
TEST(Lockout, ALockMadeWhileTheClockRanAheadEndsItsLengthAfterTheClockIsSetRight) {
  constexpr long kTenYears = 10L * 365 * 24 * 3600;
  Board board;
  board.clock.MoveOn(kTenYears);
  for (int call = 0; call < 3; ++call) FailedCall(board, kJohn);
  {
    DoorRun locked(board.Call(kJohn));
    ExpectLockedOut(locked);
  }
  board.clock.MoveOn(-kTenYears);
  {
    DoorRun still(board.Call(kJohn));
    ExpectLockedOut(still);
  }
  board.clock.MoveOn(15 * kMinute);
  DoorRun after(board.Call(kJohn));
  FailAtTheAccount(after);
}

TEST(Lockout, AnAcceptanceClearsTheCallersTally) {
  Board board;
  FailedCall(board, kJohn);
  FailedCall(board, kAnn);
  FailedCall(board, kJohn);
  {
    DoorRun door(board.Call(kJohn));
    Pass(door);
  }
  EXPECT_EQ(board.Kinds(), std::vector<std::string>{"failed account"}) << "Ann's failure stays";
  EXPECT_TRUE(Has(board.Tally(), " - Ann Other\n")) << board.Tally();
  FailedCall(board, kJohn);
  FailedCall(board, kJohn);
  DoorRun third(board.Call(kJohn));
  FailAtTheAccount(third);
}

// The tally is changed in one read-modify-write under its lock: doors on
// eight nodes failing at the same moment each leave their failure, and six
// calls of one caller begun at once give three challenges, the three calls
// under way counting as failures for the other three.
TEST(Lockout, NodesAtTheSameMomentLoseNoEntryAndGiveNoExtraTry) {
  Board board;
  {
    std::vector<std::unique_ptr<DoorRun>> doors;
    for (int node = 0; node < 8; ++node) {
      doors.push_back(std::make_unique<DoorRun>(
          board.Call({std::to_string(100 + node), "Caller " + std::to_string(node)})));
    }
    for (auto& door : doors) ASSERT_TRUE(door->WaitForText(kAccountPrompt));
    for (auto& door : doors) door->Send("9999\r");
    for (auto& door : doors) {
      ASSERT_TRUE(door->WaitForText(kQuestion));
      door->Send("n");
    }
    for (auto& door : doors) e2e::ExpectExited(*door, e2e::kRejected);
  }
  EXPECT_EQ(board.Kinds(), std::vector<std::string>(8, "failed account")) << board.Tally();

  std::vector<std::unique_ptr<DoorRun>> calls;
  for (int call = 0; call < 6; ++call) calls.push_back(std::make_unique<DoorRun>(board.Call(kJohn)));
  int challenged = 0;
  for (auto& call : calls) {
    ASSERT_TRUE(call->WaitUntil([&] {
      return call->CallerScreen().Contains(kAccountPrompt) || !call->Running();
    }));
    if (call->CallerScreen().Contains(kAccountPrompt)) {
      ++challenged;
      call->HangUp();
    }
  }
  for (auto& call : calls) e2e::ExpectExited(*call, e2e::kRejected);
  EXPECT_EQ(challenged, 3);
}

// The drop file's fields cannot put a line of their own into the tally: a
// name holding a line end and a forged lock of another caller stays one
// name, and only its own caller is locked out.
TEST(Lockout, ACallersNameCannotLockOutAnotherCaller) {
  Board board;
  const Caller forger{"", "Eve\x1b[2J 2026-01-01T00:00:00Z locked-until 9/9 - Ann Other~`"};
  for (int call = 0; call < 3; ++call) FailedCall(board, forger);
  DoorRun forged(board.Call(forger));
  ExpectLockedOut(forged);
  EXPECT_EQ(e2e::TallyKinds(board.Tally()).size(), 4u);
  EXPECT_FALSE(Has(board.Tally(), "\x1b")) << board.Tally();
  DoorRun ann(board.Call(kAnn));
  Pass(ann);
}

// A tally with damaged lines: they are left out at the next write, the
// lines that read still count, and the call's log line says so.
TEST(Lockout, ADamagedTallyKeepsWhatReadsAndNeverStopsTheChallenge) {
  Board board;
  FailedCall(board, kJohn);
  FailedCall(board, kJohn);
  {
    std::ofstream out(board.TallyFile(), std::ios::binary | std::ios::app);
    out << "\x01\xfe\xff garbage from a bad disk\n2026-05-31T12:00:00Z failed acc";
  }
  SystemLogCapture::Shared().Take();
  DoorRun third(board.Call(kJohn));
  FailAtTheAccount(third);
  std::string line = LogLineOf(third.Node());
  if (line != "(none)") {
    EXPECT_TRUE(Has(line, "; lockout: C:\\OT\\GATE\\TALLY.DAT: lines 5, 6 did not read"
                          " and were left out"))
        << line;
  }
  EXPECT_EQ(e2e::TallyKinds(board.Tally()),
            (std::vector<std::string>{"failed account", "failed account", "failed account",
                                      "locked-until 1/3"}));
  DoorRun fourth(board.Call(kJohn));
  ExpectLockedOut(fourth);
}

// What stands in the tally's place (a folder, a link), or a disk that takes
// no more, never stops the challenge and never lets a caller past: every
// call is challenged, the log line says what went wrong, and what the
// tally held before is left whole.
TEST(Lockout, ATallyThatCannotBeKeptLeavesEveryCallChallenged) {
  struct Case {
    const char* name;
    std::function<void(const Board&)> spoil;
    std::string said;
    int calls;  // each challenged, two failures on the tally before them
  };
  const Case cases[] = {
      {"a folder in its place",
       [](const Board& board) {
         fs::remove(board.TallyFile());
         fs::create_directory(board.TallyFile());
       },
       "TALLY.DAT is not a regular file; the caller is challenged without the lockout", 3},
      {"a link in its place",
       [](const Board& board) {
         fs::rename(board.TallyFile(), board.Drive() / "elsewhere");
         fs::create_symlink(board.Drive() / "elsewhere", board.TallyFile());
       },
       "TALLY.DAT is a symbolic link, which is refused here; the caller is challenged"
       " without the lockout",
       3},
      {"another program keeps its lock",
       [](const Board&) {},
       "TALLY.LCK stays locked by another program; the caller is challenged without the"
       " lockout",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    FailedCall(board, kJohn);
    FailedCall(board, kJohn);
    const std::string before = board.Tally();
    c.spoil(board);
    std::optional<test_support::HeldLock> held;
    if (c.said.starts_with("TALLY.LCK")) held.emplace(board.Drive() / "OT/GATE/TALLY.LCK");
    for (int call = 0; call < c.calls; ++call) {
      SystemLogCapture::Shared().Take();
      DoorRun door(board.Call(kJohn));
      FailAtTheAccount(door);
      e2e::LogLine whole;
      std::string line = LogLineOf(door.Node(), &whole);
      if (line == "(none)") continue;
      EXPECT_TRUE(Has(line, c.said)) << line;
      EXPECT_EQ(whole.severity, LOG_ERR);
    }
    if (fs::is_symlink(board.TallyFile())) {
      std::ifstream in(board.Drive() / "elsewhere", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before)
          << "the link was not followed";
    } else if (!fs::is_directory(board.TallyFile())) {
      EXPECT_EQ(board.Tally(), before);
    }
  }
}

// A disk that takes nothing more (the file-size limit stands in for it):
// the writes fail whole, the tally keeps what it held, no temporary stays.
TEST(Lockout, AFullDiskLeavesTheTallyAsItWas) {
  Board board;
  FailedCall(board, kJohn);
  FailedCall(board, kJohn);
  const std::string before = board.Tally();
  {
    test_support::FileSizeLimit limit(before.size() + 10);
    SystemLogCapture::Shared().Take();
    DoorRun door(board.Call(kJohn));
    FailAtTheAccount(door);
    std::string line = LogLineOf(door.Node());
    if (line != "(none)") {
      EXPECT_TRUE(Has(line, "File too large; the caller is challenged without the lockout"))
          << line;
    }
  }
  EXPECT_EQ(board.Tally(), before);
  EXPECT_FALSE(fs::exists(board.Drive() / "OT/GATE/TALLY.NEW"));
}

// A door killed by SIGKILL halfway through writing the tally, when the
// caller's failure is recorded: the tally is the one before, whole, and its
// pending entry counts the killed call as failed; the next door's write
// goes through the temporary left behind.
TEST(Lockout, ADoorKilledInTheMiddleOfItsWriteLeavesTheTallyWholeAndTheCallCounted) {
  Board board;
  {
    CallSetup setup = board.Call(kJohn);
    setup.env["LD_PRELOAD"] = std::string(CLOCK_AHEAD_LIBRARY) + ":" + KILL_WRITE_LIBRARY;
    setup.env["DOOR_TEST_KILL_FILE"] = "TALLY.NEW";
    setup.env["DOOR_TEST_KILL_AT_WRITE"] = "2";
    DoorRun door(setup);
    ASSERT_TRUE(door.WaitForText(kAccountPrompt));
    door.Send("9999\r");
    auto status = door.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGKILL);
  }
  std::vector<std::string> kinds = board.Kinds();
  ASSERT_EQ(kinds.size(), 1u) << board.Tally();
  EXPECT_TRUE(kinds[0].starts_with("pending ")) << kinds[0];
  EXPECT_TRUE(fs::exists(board.Drive() / "OT/GATE/TALLY.NEW")) << "the half-written temporary";

  FailedCall(board, kJohn);
  FailedCall(board, kJohn);
  EXPECT_FALSE(fs::exists(board.Drive() / "OT/GATE/TALLY.NEW"));
  DoorRun fourth(board.Call(kJohn));
  ExpectLockedOut(fourth);
}

// One of the sysop's commands run on a node of the board, with the board's
// clock: its exit status and what it wrote.
struct Ran {
  int code = -1;
  std::string output;
};

Ran RunCommand(const Board& board, const NodeDir& node, std::vector<std::string> arguments) {
  fakes::TempDir dir;
  dir.Write("out", "");
  e2e::Command command;
  command.argv = {e2e::GateBinary()};
  command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
  command.dir = node.Path();
  command.stdio = (dir.path() / "out").string();
  command.env = board.Environment();
  e2e::ChildProcess child(command);
  auto status = child.Wait();
  Ran ran;
  if (status && status->exited) ran.code = status->code;
  ran.output = dir.Read("out");
  return ran;
}

TEST(Lockout, TheCheckShowsWhoIsLockedOutAndTheResetClearsThem) {
  Board board;
  for (int call = 0; call < 3; ++call) FailedCall(board, kJohn);
  NodeDir node;
  fs::remove(node.Path() / "dosdevices/c:");
  fs::create_directory_symlink(board.Drive(), node.Path() / "dosdevices/c:");

  Ran check = RunCommand(board, node, {"--check"});
  EXPECT_TRUE(Has(check.output, "ok       lockout (the default, no GATE.INI): after 3 failed"
                                " challenges within 15 minutes, locked out for 15 minutes,"
                                " doubling with each lock in a row up to 1440 minutes"))
      << check.output;
  EXPECT_TRUE(Has(check.output, "note     \"John Doe\" (#4711) locked out until " +
                                    LockEnd(board.Tally(), "4711") +
                                    " (lock 1 in a row, after 3 failed challenges): gate"
                                    " --reset-tries '#4711' clears it"))
      << check.output;

  Ran nobody = RunCommand(board, node, {"--reset-tries", "Jon Doe"});
  EXPECT_EQ(nobody.code, 1);
  EXPECT_TRUE(Has(nobody.output, "no failed challenges are recorded for \"Jon Doe\"")) << nobody.output;

  Ran reset = RunCommand(board, node, {"--reset-tries", "JOHN DOE", node.Path().string()});
  EXPECT_EQ(reset.code, 0) << reset.output;
  EXPECT_TRUE(Has(reset.output, "cleared \"John Doe\" (#4711)")) << reset.output;
  EXPECT_TRUE(board.Kinds().empty()) << board.Tally();

  DoorRun door(board.Call(kJohn));
  Pass(door);
  Ran again = RunCommand(board, node, {"--reset-tries", "#4711"});
  EXPECT_EQ(again.code, 1) << again.output;
}

}  // namespace
