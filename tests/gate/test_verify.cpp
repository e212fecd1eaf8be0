// The verification dialog and its two outcomes: acceptance with the caller
// still connected, rejection with an optional message and a hang-up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format1/door.h"
#include "gate/dialog.h"
#include "gate/password_check.h"
#include "gate/secrets_equal.h"
#include "gate_world.h"
#include "support/file_faults.h"
#include "support/host_files.h"

namespace {

using gate_test::Count;
using gate::RejectedAt;
using gate_test::GateWorld;

constexpr std::string_view kClear = "\x1b[2J\x1b[H";

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A remote caller of the flagged level who types `keys`.
void FlaggedCall(GateWorld& world, std::string_view keys) {
  world.Call("20");
  world.line.Receive(keys);
}

TEST(Verify, RightAccountAndPasswordAreAccepted) {
  GateWorld world;
  FlaggedCall(world, "1234\rsecret99\r");

  EXPECT_EQ(world.Run(), 0);

  const std::string& sent = world.line.sent;
  EXPECT_TRUE(Has(sent, "Account Number"));
  EXPECT_TRUE(Has(sent, "1234\r\n"));  // the account number echoes in clear
  EXPECT_EQ(Count(sent, "*"), 8);      // one asterisk per password character
  EXPECT_FALSE(Has(sent, "secret99"));
  EXPECT_FALSE(Has(sent, "Wrong,"));
  EXPECT_TRUE(Has(sent, "Verification Complete!"));
  // Without a name of the node's or the call's, the one the gate always
  // showed; the door file's line 2 ("Ostrel Node 1") is not it.
  EXPECT_TRUE(sent.ends_with("Tamberlyn BBS\r\n\a\a\a\r\n\x1b[0m"));
  EXPECT_TRUE(world.line.closed);
  EXPECT_FALSE(world.line.dtr_dropped);
  EXPECT_EQ(world.files.OpenCount(), 0);
  EXPECT_FALSE(world.MessageFileExists());
}

// The completion screen after both screens were cleared; the driver's
// identification stops at a zero byte.
TEST(Verify, AcceptanceScreenShowsTheDriverLine) {
  GateWorld world;
  FlaggedCall(world, "1234\rsecret99\r");
  world.line.driver_text = std::string("Test driver 1.0\0junk", 20);

  world.Run();

  EXPECT_EQ(world.ScreenText(),
            "\n"
            "  Ostrel Security Guard v1.0\n"
            "Written for the Ostrel board network\n"
            "\n"
            "Door terminal layer of the Ostrel gate\n"
            "Test driver 1.0\n"
            "\n"
            "Verification Complete!\n"
            "\n\n\n"
            "Returning you to Tamberlyn BBS\n" +
                std::string(13, '\n'));
  EXPECT_EQ(world.screen().At(8, 1).attr, 0x0A);    // light green
  EXPECT_EQ(world.screen().At(12, 18).attr, 0x0D);  // the board's name in light magenta
  EXPECT_EQ(world.screen().CursorRow(), 14);
  EXPECT_GE(world.screen().BellCount(), 1);
  EXPECT_FALSE(Has(world.line.sent, "junk"));
}

// The completion screen names the board: the node's setting (BOARD.DAT),
// else the call's (OTBOARD.DAT, from the drop file), else the name the gate
// always showed; never a line of the door file, which a host may fill with
// anything. Either name is shown without codes or control bytes, and a file
// that cannot be read costs the call nothing.
TEST(Verify, TheCompletionScreenNamesTheBoard) {
  struct Case {
    const char* name;
    std::optional<std::string> board_file;  // none: no BOARD.DAT; "/": a folder of that name
    std::optional<std::string> call_board_file;  // OTBOARD.DAT, the same way
    std::string shown;
  };
  const Case cases[] = {
      {"the call's", std::nullopt, "Harbour Lights\r\n", "Harbour Lights"},
      {"the setting first", "The Lantern\r\n", "Harbour Lights\r\n", "The Lantern"},
      {"the old name without either", std::nullopt, std::nullopt, "Tamberlyn BBS"},
      {"an empty setting", "\r\n", std::nullopt, "Tamberlyn BBS"},
      {"codes and controls left out", std::nullopt, "  ~4Red`M\x1b[2J Board  \r\n",
       "4RedM[2J Board"},
      {"an unreadable setting", "/", "Harbour Lights\r\n", "Harbour Lights"},
      {"an unreadable call's name", std::nullopt, "/", "Tamberlyn BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateWorld world;
    FlaggedCall(world, "1234\rsecret99\r");
    for (auto [name, bytes] : {std::pair{"BOARD.DAT", c.board_file},
                               std::pair{"OTBOARD.DAT", c.call_board_file}}) {
      if (bytes == "/") {
        std::filesystem::create_directory(world.dir.path() / name);
      } else if (bytes) {
        world.dir.Write(name, *bytes);
      }
    }

    EXPECT_EQ(world.Run(), 0);

    EXPECT_TRUE(Has(world.ScreenText(), "\nReturning you to " + c.shown + "\n"))
        << world.ScreenText();
    EXPECT_TRUE(world.line.sent.ends_with(c.shown + "\r\n\a\a\a\r\n\x1b[0m"));
  }
}

TEST(Verify, WrongAccountIsRejectedWithoutAPasswordPrompt) {
  GateWorld world;
  FlaggedCall(world, "9999\rn");

  EXPECT_EQ(world.Run(), 1);

  const std::string& sent = world.line.sent;
  EXPECT_FALSE(Has(sent, "assword"));
  EXPECT_EQ(Count(sent, "*"), 0);
  EXPECT_TRUE(sent.ends_with(
      "9999\r\n"
      "\x1b[2J\x1b[H"
      "\x1b[0;31;40mOstrel\x1b[0;1;31;40m Security\x1b[0;31;40m Guard\r\n"
      "\r\n"
      "\x1b[0;1;36;40mAuthorization Failed\r\n"
      "\r\n"
      "Do you want to leave a message to SYSOP (Y/n)\r\n"
      "\r\n\r\n"
      "\x1b[0;31;40mKicking you off!!!\r\n"
      "\a\a\a\r\n"))
      << sent;
  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_TRUE(world.line.closed);
  EXPECT_FALSE(world.MessageFileExists());
  EXPECT_EQ(world.files.OpenCount(), 0);
}

// The second prompt starts on a new line after the first answer; a right
// second answer is accepted.
TEST(Verify, WrongThenRightPasswordIsAccepted) {
  GateWorld world;
  FlaggedCall(world, "1234\rwrongpw1\rsecret99\r");

  world.Run();

  const std::string& sent = world.line.sent;
  EXPECT_TRUE(Has(sent, "********\r\n\x1b[0;1;31;40mWrong,\x1b[0;1;34;40mWhat is your password"));
  EXPECT_EQ(Count(sent, "*"), 16);
  EXPECT_TRUE(Has(sent, "Verification Complete!"));
  EXPECT_FALSE(world.line.dtr_dropped);
}

// No line end follows the second answer: the rejection clears the screens.
TEST(Verify, TwoWrongPasswordsAreRejected) {
  GateWorld world;
  FlaggedCall(world, "1234\rwrongpw1\rwrongpw2\rn");

  world.Run();

  EXPECT_TRUE(Has(world.line.sent, "********" + std::string(kClear)));
  EXPECT_FALSE(Has(world.line.sent, "Verification"));
  EXPECT_TRUE(world.line.dtr_dropped);
}

// A password differing only in case or length is wrong.
TEST(Verify, ComparisonIsWholeAndCaseSensitive) {
  GateWorld world;
  FlaggedCall(world, "1234\rSECRET99\rsecret999\rn");

  world.Run();

  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_FALSE(Has(world.line.sent, "Verification"));
}

struct Message {
  const char* name;
  std::string keys;  // after the wrong account number
  std::string existing;
  std::optional<std::string> file;  // none: the file is never created
};

class MessagePart : public testing::TestWithParam<Message> {};

TEST_P(MessagePart, AppendsWhatTheCallerTypedAndHangsUp) {
  const Message& m = GetParam();
  GateWorld world;
  if (!m.existing.empty()) world.dir.Write(gate_test::kMessagePath, m.existing);
  FlaggedCall(world, "9999\r" + m.keys);

  EXPECT_EQ(world.Run(), 1);

  if (m.file) {
    EXPECT_EQ(world.MessageFile(), m.existing + *m.file);
    EXPECT_EQ(Count(world.line.sent, "You have three lines to enter message"), 1);
  } else {
    EXPECT_FALSE(world.MessageFileExists());
    EXPECT_FALSE(Has(world.line.sent, "You have three lines"));
  }
  EXPECT_TRUE(world.line.sent.ends_with("Kicking you off!!!\r\n\a\a\a\r\n"));
  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_TRUE(world.line.closed);
  EXPECT_EQ(world.files.OpenCount(), 0);
  EXPECT_LT(world.clock.Now(), 1.0);  // nothing waited for a key that never came
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MessagePart,
    testing::Values(
        Message{"ThreeLinesAndNoFourth", "yline one\rline two\rline three\r", "",
                "line one\r\nline two\r\nline three\r\n"},
        Message{"EnterThenAnEmptyLine", "\r\r", "", "\r\n"},
        Message{"AppendedAfterWhatIsThere", "Ysorry\r\r", "earlier\r\n", "sorry\r\n\r\n"},
        Message{"AnyOtherKeyMeansYes", "xhi\r\r", "", "hi\r\n\r\n"},
        Message{"EscapeKeptOutOfTheFile", "ya\x1b[5mb\r\r", "", "a[5mb\r\n\r\n"},
        Message{"LowerCaseNo", "n", "", std::nullopt},
        Message{"UpperCaseNo", "N", "", std::nullopt}),
    [](const testing::TestParamInfo<Message>& info) { return info.param.name; });

// The caller's ESC still reaches the screens; only the file is kept clean.
TEST(Reject, EscapeStillEchoesToTheCaller) {
  GateWorld world;
  FlaggedCall(world, "9999\rya\x1b[5mb\r\r");
  world.Run();
  EXPECT_TRUE(Has(world.line.sent, "a\x1b[5mb"));
}

// A wait stopped at the message question or in the middle of the message
// (the caller hung up or went quiet): an empty answer takes no message and
// leaves the file alone; a message line is kept as far as it was typed, the
// next field returns empty at once and ends the message; the caller is hung
// up all the same, nothing waits for a key that never comes, and the record
// names that wait as the one that ended the dialog.
TEST(Reject, AStoppedWaitAtTheQuestionOrInTheMessage) {
  struct Case {
    const char* name;
    std::string keys;  // after the wrong account number
    std::optional<double> carrier_lost_at;
    std::optional<std::string> file;  // none: the file is never created
    bool farewell_reaches_the_caller;
    double ends_before;  // seconds into the call
    std::int16_t abort_word;
    int message_lines;
  };
  const Case cases[] = {
      {"carrier lost at the question", "", 1.0, std::nullopt, false, 2.0, door::kAbortCarrier,
       -1},
      {"idle at the question", "", std::nullopt, std::nullopt, true, 6 * 60.0, door::kAbortIdle,
       -1},
      {"carrier lost mid-line", "yhalf a li", 1.0, "half a li\r\n\r\n", false, 2.0,
       door::kAbortCarrier, 2},
      {"idle mid-message", "yfirst\rsecond ha", std::nullopt, "first\r\nsecond ha\r\n\r\n", true,
       6 * 60.0, door::kAbortIdle, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateWorld world;
    FlaggedCall(world, "9999\r" + c.keys);
    if (c.carrier_lost_at) world.line.LoseCarrier(*c.carrier_lost_at);

    gate::CallRecord record = gate::RunCall(world.services);

    EXPECT_EQ(gate::ExitStatus(record), 1);
    if (c.file) {
      EXPECT_EQ(world.MessageFile(), *c.file);
    } else {
      EXPECT_FALSE(world.MessageFileExists());
    }
    EXPECT_EQ(world.line.sent.ends_with("Kicking you off!!!\r\n\a\a\a\r\n"),
              c.farewell_reaches_the_caller);
    EXPECT_TRUE(world.line.dtr_dropped);
    EXPECT_TRUE(world.line.closed);
    EXPECT_EQ(world.files.OpenCount(), 0);
    EXPECT_LT(world.clock.Now(), c.ends_before);
    EXPECT_EQ(record.abort_word, c.abort_word);
    EXPECT_EQ(record.message_lines, c.message_lines);
    EXPECT_EQ(record.message_lost, "");
  }
}

struct Unwritable {
  const char* name;
  void (*spoil)(GateWorld&);
  std::string lost;  // how the record's reason for the lost message ends
};

void PrintTo(const Unwritable& u, std::ostream* out) { *out << u.name; }

class UnwritableMessageFile : public testing::TestWithParam<Unwritable> {};

// A message file that cannot be opened or written ends the message part;
// the farewell and the hang-up follow all the same, and the record says the
// message was lost and why. A link in the file's place is not followed: what
// it names (here a shell's start-up file) is left exactly as it was.
TEST_P(UnwritableMessageFile, StillHangsUp) {
  GateWorld world;
  world.dir.Write("profile", "export PATH\n");
  GetParam().spoil(world);
  FlaggedCall(world, "9999\rysome text\r\r");

  gate::CallRecord record = gate::RunCall(world.services);

  EXPECT_EQ(gate::ExitStatus(record), 1);
  EXPECT_TRUE(world.line.sent.ends_with("Kicking you off!!!\r\n\a\a\a\r\n"));
  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_TRUE(world.line.closed);
  EXPECT_EQ(world.files.OpenCount(), 0);
  EXPECT_TRUE(record.message_lost.ends_with(GetParam().lost)) << record.message_lost;
  EXPECT_EQ(world.dir.Read("profile"), "export PATH\n");
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, UnwritableMessageFile,
    testing::Values(
        Unwritable{"FileIsADirectory",
                   [](GateWorld& w) {
                     std::filesystem::create_directory(w.dir.path() / gate_test::kMessagePath);
                   },
                   "1.BBS: Is a directory"},
        Unwritable{"DisplayFolderMissing",
                   [](GateWorld& w) {
                     std::filesystem::remove_all(w.dir.path() / "drive_c/OT");
                   },
                   "1.BBS: No such file or directory"},
        Unwritable{"DeviceInPlaceOfTheFile",
                   [](GateWorld& w) {
                     std::filesystem::create_symlink("/dev/full",
                                                     w.dir.path() / gate_test::kMessagePath);
                   },
                   "1.BBS is a symbolic link, not a regular file"},
        Unwritable{"LinkToAShellStartUpFile",
                   [](GateWorld& w) {
                     std::filesystem::create_symlink(w.dir.path() / "profile",
                                                     w.dir.path() / gate_test::kMessagePath);
                   },
                   "1.BBS is a symbolic link, not a regular file"},
        Unwritable{"HardLinkToAShellStartUpFile",
                   [](GateWorld& w) {
                     std::filesystem::create_hard_link(w.dir.path() / "profile",
                                                       w.dir.path() / gate_test::kMessagePath);
                   },
                   "1.BBS is one of 2 names of one file (a hard link), not a file of its own"},
        Unwritable{"FifoInPlaceOfTheFile",
                   [](GateWorld& w) {
                     mkfifo((w.dir.path() / gate_test::kMessagePath).c_str(), 0600);
                   },
                   "1.BBS is not a regular file"}),
    [](const testing::TestParamInfo<Unwritable>& info) { return info.param.name; });

// Any other failure inside the rejection skips to the hang-up.
TEST(Reject, LineFailureInsideTheRejectionStillHangsUp) {
  GateWorld world;
  FlaggedCall(world, "9999\rn");
  world.line.fail_on = "Authorization";

  EXPECT_EQ(world.Run(), 1);

  EXPECT_FALSE(Has(world.line.sent, "Kicking"));
  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_TRUE(world.line.closed);
}

// Outside the rejection a failure takes the quiet ending: the line is given
// back with DTR up, and the caller, who has seen the dialog, goes back to the
// board in its own colours.
TEST(Accept, LineFailureInsideTheAcceptanceEndsQuietly) {
  GateWorld world;
  FlaggedCall(world, "1234\rsecret99\r");
  world.line.fail_on = "Verification";

  EXPECT_EQ(world.Run(), 2);

  EXPECT_FALSE(Has(world.line.sent, "Returning"));
  EXPECT_TRUE(world.line.sent.ends_with("\x1b[0m")) << world.line.sent;
  EXPECT_TRUE(world.line.closed);
  EXPECT_FALSE(world.line.dtr_dropped);
  EXPECT_EQ(world.files.OpenCount(), 0);
}

// Another program that takes the lock on the message file at `from` seconds
// into the call (at once for 0) and gives it back at `until`, as the fake
// waits move the clock past those moments.
class LockHolder {
 public:
  LockHolder(GateWorld& world, double from, double until) : world_(world) {
    if (from <= 0) Take();
    world.waiter.on_wake = [this, from, until] {
      double now = world_.clock.Now();
      if (fd_ < 0 && !done_ && now >= from) Take();
      if (fd_ >= 0 && now >= until) Give();
    };
  }
  ~LockHolder() { Give(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Held() const { return done_; }

 private:
  void Take() {
    fd_ = open((world_.dir.path() / gate_test::kMessagePath).c_str(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) Give();
    done_ = fd_ >= 0;
  }
  void Give() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  GateWorld& world_;
  int fd_ = -1;
  bool done_ = false;
};

// The caller typed a line, and hangs up (SIGHUP or SIGTERM) while the door
// waits for another program to let go of the message file. One signal costs
// nothing: the wait goes on, the line is saved once the lock comes free, and
// the caller is hung up. A second signal ends the door at once, without the
// line and without waiting for the lock.
TEST(Reject, AHangUpDuringTheLockWaitKeepsTheMessageUnlessSignalledTwice) {
  struct Case {
    const char* name;
    std::vector<double> signals;
    std::string file;
    double ended_at;
  };
  const Case cases[] = {
      {"one signal", {3.0}, "sorry\r\n\r\n", 6.0},
      {"two signals", {3.0, 4.0}, "", 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateWorld world;
    world.Call("20");
    world.line.Receive("9999\ry");
    world.line.Receive("sorry\r", 2.0);
    LockHolder holder(world, 1.0, 6.0);
    for (double at : c.signals) world.waiter.HangUpSignal(at);

    world.Run();

    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(world.MessageFile(), c.file);
    EXPECT_NEAR(world.clock.Now(), c.ended_at, 0.1);
    EXPECT_TRUE(world.line.dtr_dropped);
    EXPECT_TRUE(world.line.closed);
    EXPECT_FALSE(Has(world.line.sent, "Kicking")) << "nothing reaches a caller who hung up";
    EXPECT_EQ(world.files.OpenCount(), 0);
  }
}

// A file that another program keeps locked for the whole call: the door waits
// for it as long as it is willing to (10 s on its own clock), then gives the
// message up, says goodbye and hangs up.
TEST(Reject, AMessageFileLockedForTheWholeCallIsGivenUpAfterTheLockTimeout) {
  GateWorld world;
  world.dir.Write(gate_test::kMessagePath, "earlier\r\n");
  LockHolder holder(world, 0.0, 1e9);
  FlaggedCall(world, "9999\rysorry\r\r");

  EXPECT_EQ(world.Run(), 1);

  EXPECT_EQ(world.MessageFile(), "earlier\r\n");
  EXPECT_GE(world.clock.Now(), 10.0);
  EXPECT_LT(world.clock.Now(), 10.5);
  EXPECT_FALSE(Has(world.line.sent, "You have three lines"));
  EXPECT_TRUE(world.line.sent.ends_with("Kicking you off!!!\r\n\a\a\a\r\n"));
  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_TRUE(world.line.closed);
}

// The record of a message given up to another program's lock says it was
// lost, and whether the caller had typed it: at the opening the caller is
// not asked for one; at the writing the lines typed are counted as lost.
TEST(Reject, AMessageGivenUpToALockIsRecordedAsLost) {
  struct Case {
    const char* name;
    double lock_from;  // seconds into the call
    std::string lost;  // the record's words
    int message_lines;
  };
  const Case cases[] = {
      {"locked at the opening", 0.0, " stays locked by another program", -1},
      {"locked while the caller types", 1.0, " stays locked by another program", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateWorld world;
    world.dir.Write(gate_test::kMessagePath, "earlier\r\n");
    LockHolder holder(world, c.lock_from, 1e9);
    FlaggedCall(world, "9999\ry");
    world.line.Receive("sorry\r\r", 2.0);

    gate::CallRecord record = gate::RunCall(world.services);

    EXPECT_EQ(world.MessageFile(), "earlier\r\n");
    EXPECT_EQ(record.message_lines, c.message_lines);
    EXPECT_EQ(record.message_lost,
              (world.dir.path() / "dosdevices/c:/OT/DISPLAY/1.BBS").string() + c.lost);
    EXPECT_TRUE(world.line.dtr_dropped);
  }
}

// A message whose write the file-size limit cuts off is recorded as lost,
// with the system's reason and the lines it had, not as a message of none;
// the file keeps nothing of it.
TEST(Reject, AMessageCutOffByTheFileSizeLimitIsRecordedAsLost) {
  GateWorld world;
  world.dir.Write(gate_test::kMessagePath, "earlier\r\n");
  FlaggedCall(world, "9999\rysome text\r\r");

  gate::CallRecord record;
  {
    test_support::FileSizeLimit limit(std::string_view("earlier\r\n").size() + 4);
    record = gate::RunCall(world.services);
  }

  EXPECT_EQ(world.MessageFile(), "earlier\r\n");
  EXPECT_EQ(record.message_lines, 2);
  EXPECT_EQ(record.message_lost, "write failed: File too large");
  EXPECT_TRUE(world.line.dtr_dropped);
}

// A local call runs the whole dialog on the console from the local keyboard.
TEST(Verify, LocalCallRunsOnTheConsoleAlone) {
  GateWorld world;
  world.Call("20", "0");
  world.keyboard.Type("9999\ryfrom the console\r\r");

  EXPECT_EQ(world.Run(), 1);

  EXPECT_EQ(world.MessageFile(), "from the console\r\n\r\n");
  EXPECT_FALSE(world.line.opened);
  EXPECT_EQ(world.line.sent, "");
  EXPECT_FALSE(world.line.dtr_dropped);
  EXPECT_TRUE(Has(world.ScreenText(), "Kicking you off!!!"));
}

// How a wait of the dialog is stopped, from the start of the call.
enum class Stop { kIdle, kTimeLimit, kCarrierLost, kAbortKey };

struct StopCase {
  const char* name;
  Stop stop;
  std::int16_t abort_bit;
};

constexpr StopCase kStops[] = {
    {"idle", Stop::kIdle, door::kAbortIdle},
    {"time limit", Stop::kTimeLimit, door::kAbortTimeLimit},
    {"carrier lost", Stop::kCarrierLost, door::kAbortCarrier},
    {"abort key", Stop::kAbortKey, door::kAbortLocalKey},
};

// Makes the first wait that takes no answer stop by `stop`. For the time
// limit the caller's terminal sends a NUL every minute, which no field takes
// but which keeps the call from going idle until the thirty minutes are up.
void StopTheWait(GateWorld& world, Stop stop) {
  constexpr double kLater = 10.0;
  switch (stop) {
    case Stop::kIdle: break;
    case Stop::kTimeLimit:
      for (int minute = 1; minute <= 40; ++minute) {
        world.line.Receive(std::string(1, '\0'), minute * 60.0 - world.clock.Now());
      }
      break;
    case Stop::kCarrierLost: world.line.LoseCarrier(kLater); break;
    case Stop::kAbortKey: world.keyboard.Press(std::string("\0\x86", 2), kLater); break;
  }
}

struct StoppedAnswer {
  const char* name;
  std::string config;
  std::string keys;  // typed before the wait that is stopped
  RejectedAt at;
};

// What a caller typed before a wait was stopped is no answer, even where it
// equals the configured item: an empty item, or one shorter than the field's
// minimum, which Enter can never end. Each stop of each such wait rejects the
// caller at that question, the stopped wait named, and hangs up.
TEST(Verify, AWaitThatEndedIsNoAnswer) {
  const StoppedAnswer answers[] = {
      {"empty password", "1234,,20\r\n", "1234\r", RejectedAt::kPasswordFirstTry},
      {"empty account and password", "\"\",\"\",20\r\n", "", RejectedAt::kAccount},
      {"account of two characters", "12,,20\r\n", "12", RejectedAt::kAccount},
      {"password of seven characters", "1234,secret7,20\r\n", "1234\rsecret7",
       RejectedAt::kPasswordFirstTry},
  };
  for (const StoppedAnswer& a : answers) {
    for (const StopCase& stop : kStops) {
      SCOPED_TRACE(std::string(a.name) + ", " + stop.name);
      GateWorld world;
      world.Call("20");
      world.dir.Write("SECURE.DAT", a.config);
      world.line.Receive(a.keys);
      StopTheWait(world, stop.stop);

      gate::CallRecord record = gate::RunCall(world.services);

      EXPECT_EQ(record.outcome, gate::Outcome::kRejected);
      EXPECT_EQ(record.rejected_at, a.at);
      EXPECT_EQ(record.abort_word & stop.abort_bit, stop.abort_bit) << record.abort_word;
      EXPECT_EQ(gate::ExitStatus(record), 1);
      EXPECT_FALSE(Has(world.line.sent, "Verification"));
      EXPECT_FALSE(Has(world.line.sent, "Wrong,"));
      EXPECT_TRUE(world.line.dtr_dropped);
    }
  }
}

// A question's answer is wiped in all of its storage once it is compared,
// whatever became of it: the first wrong password is gone before the second
// prompt, and a stopped wait leaves nothing of what was typed either.
TEST(AskAndCompare, WipesTheAnswersStorageWhateverBecameOfIt) {
  struct Case {
    const char* name;
    std::string keys;
    gate::Answer answer;
  };
  const Case cases[] = {
      {"wrong", "wrongpw1\r", gate::Answer::kWrong},
      {"right", "secret99\r", gate::Answer::kRight},
      {"wait ended", "secret9", gate::Answer::kWaitEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeWorld world;
    door::InitDoor(world.door);
    world.keyboard.Type(c.keys);
    std::string answer;
    answer.reserve(64);
    const char* storage = answer.data();
    const std::size_t room = answer.capacity();

    gate::Answer got = gate::AskAndCompare(world.door, answer, "~9Password: ", 30, 8,
                                           gate_test::kPassword, gate::PasswordMatches);

    EXPECT_EQ(got, c.answer);
    ASSERT_EQ(answer.data(), storage) << "the field outgrew the room taken for it";
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(std::string(storage, room), std::string(room, '\0'));
  }
}

TEST(SecretsEqual, EqualOnlyForTheSameBytesAndLength) {
  using namespace std::string_view_literals;
  struct {
    std::string_view typed, configured;
    bool equal;
  } cases[] = {
      {"secret99", "secret99", true},  {"", "", true},
      {"xecret99", "secret99", false}, {"secret9x", "secret99", false},
      {"secret9", "secret99", false},  {"secret999", "secret99", false},
      {"", "secret99", false},         {"Secret99", "secret99", false},
      {"a\0b"sv, "a\0b"sv, true},       {"a\0b"sv, "a\0c"sv, false},
      {"a"sv, "a\0"sv, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate::SecretsEqual(c.typed, c.configured), c.equal)
        << c.typed << " / " << c.configured;
  }
}

}  // namespace
