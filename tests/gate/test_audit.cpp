// The sysop's record of a run: the one line the system log gets, and the
// causes of quiet endings in words that name the file, the line or item and
// the system's error, never an item of SECURE.DAT.

#include <syslog.h>

#include <gtest/gtest.h>

#include <string>

#include "format1/door.h"
#include "gate/audit.h"
#include "gate/gate.h"
#include "gate/gate_world.h"
#include "support/host_files.h"

namespace {

using gate::CallRecord;
using gate::Outcome;
using gate::RejectedAt;
using platform::LineKind;

// A record as a run that read the door file leaves it.
CallRecord Record(Outcome outcome, std::int32_t speed = 2400, std::int16_t level = 20) {
  // Fields not assigned here keep the defaults of CallRecord. The helpers below start from this
  // record and change single fields, so a changed default can alter the expected text of many rows
  // at once.
  CallRecord record;
  record.outcome = outcome;
  record.door_file_read = true;
  record.speed = speed;
  record.level = level;
  return record;
}

// One row of the table: a record, the kind of line it ran on, and the text and priority the log
// must get for it. The kind stands beside the record because AuditLine takes it as part of a
// separate argument.
struct LineCase {
  const char* name;
  CallRecord record;
  // An empty optional is not the same as LineKind::kNone: the first must read "line not opened",
  // the second "line local".
  std::optional<LineKind> line;
  // The text after the kNode prefix, which the test puts in front, so the rows leave out the
  // node's path.
  std::string expected;
  // The rows expect LOG_INFO for a caller passed by or accepted, LOG_NOTICE for a rejection or a
  // lockout, and LOG_ERR for quiet endings and run-time failures. A tally that failed or a
  // disabled hash raises the priority to LOG_ERR whatever the outcome.
  int priority;
};

// Builds a rejection at the step `at`. A `message_lines` of -1 stands for no message, while 1 and
// 3 must read "message of 1 line" and "message of 3 lines", so the singular is covered too.
CallRecord Rejected(RejectedAt at, int message_lines, std::int16_t abort_word = 0,
                    bool signal = false) {
  CallRecord record = Record(Outcome::kRejected);
  record.rejected_at = at;
  record.message_lines = message_lines;
  // The word is a set of bits, so causes can be joined: kAbortTimeLimit | kAbortIdle must read
  // "(wait ended: time limit and idle)". With 0 the line has no "wait ended" part.
  record.abort_word = abort_word;
  // Tells apart two endings that share kAbortCarrier: with the flag the line says "hang-up
  // signal", without it "carrier lost".
  record.hang_up_signal = signal;
  return record;
}

// Takes the record by value and returns it, so a row can wrap it around Rejected(...) in one
// expression. The other With... helpers work the same way.
CallRecord WithLostMessage(CallRecord record, int lines, std::string why) {
  // Replaces the count Rejected was given. With -1 the line must say only "message lost: " and the
  // reason; with 2 it must say "message of 2 lines lost: " and the reason, since the length was
  // known when the writing failed.
  record.message_lines = lines;
  record.message_lost = std::move(why);
  return record;
}

// A failure once the challenge had begun. No step is set in `rejected_at`, and the expected line
// names none: it says "during the challenge", then how the wait ended, then the failure's own
// text.
CallRecord ChallengeFailure(std::string failure, std::int16_t abort_word, bool signal) {
  CallRecord record = Record(Outcome::kChallengeFailure);
  record.failure = std::move(failure);
  record.abort_word = abort_word;
  record.hang_up_signal = signal;
  return record;
}

CallRecord Quiet(std::string failure, bool door_file_read = true) {
  CallRecord record = Record(Outcome::kQuietEnding);
  // Only the flag changes; speed and level still hold 2400 and 20 from Record. The row that passes
  // false expects neither number, so it would fail if the line printed values that were never read
  // from a door file.
  record.door_file_read = door_file_read;
  record.failure = std::move(failure);
  return record;
}

// The flag is independent of the outcome. Its row uses a caller who was passed by and never met
// the password, and still expects the remark about item 2 after the outcome, with LOG_ERR in place
// of LOG_INFO.
CallRecord WithDisabledHash(CallRecord record) {
  record.password_hash_disabled = true;
  return record;
}

// `until` is finished text that goes into the line as it stands, so the rows give both a bare
// time, "15:07", and a date with a time.
CallRecord LockedOut(std::string until, int failures) {
  // A lockout is recorded as a rejection with its own step. Though the count is -1 here too, the
  // expected line has no "no message" part.
  CallRecord record = Rejected(RejectedAt::kLockedOut, -1);
  record.locked_until = std::move(until);
  record.lock_failures = failures;
  return record;
}

// The note follows the outcome as "; lockout: ...". `tally_failed` alone decides whether it raises
// the priority: the unwritten tally turns a rejection's LOG_NOTICE into LOG_ERR, while the unread
// setting leaves an accepted call at LOG_INFO.
CallRecord WithLockoutNote(CallRecord record, std::string note, bool tally_failed) {
  record.lockout_note = std::move(note);
  record.tally_failed = tally_failed;
  return record;
}

// Must name the same directory as the path given to AuditLine in the test below, or every row
// fails.
const char kNode[] = "node /srv/bbs/node1, ";

class AuditLines : public testing::TestWithParam<LineCase> {};

TEST_P(AuditLines, SayWhereWhatLineAndHowTheRunEnded) {
  const LineCase& c = GetParam();
  EXPECT_EQ(gate::AuditLine(c.record, {"/srv/bbs/node1", c.line}), kNode + c.expected);
  EXPECT_EQ(gate::AuditPriority(c.record), c.priority);
}

// The last argument turns each row's name into the test's name, so names must be unique and hold
// only letters, digits and underscores. In the row with bytes above 0x7F the literal is split
// after "\x9b" because a hexadecimal escape takes in every hexadecimal digit that follows;
// unsplit, the "2" of "2J" would become part of the escape. Doubled backslashes in the expected
// texts stand for one real backslash in the log line: a newline byte must come out as the four
// characters \x0A.
INSTANTIATE_TEST_SUITE_P(
    Records, AuditLines,
    testing::Values(
        LineCase{"PassedBy", Record(Outcome::kPassedBy, 38400, 10), LineKind::kPseudoTerminal,
                 "line pseudo-terminal, speed 38400, level 10: passed by (level not flagged)",
                 LOG_INFO},
        LineCase{"Accepted", Record(Outcome::kAccepted), LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: accepted", LOG_INFO},
        LineCase{"AcceptedOnALocalCall", Record(Outcome::kAccepted, 0), LineKind::kNone,
                 "line local, speed 0, level 20: accepted", LOG_INFO},
        LineCase{"RejectedAtTheAccount", Rejected(RejectedAt::kAccount, -1), LineKind::kSocket,
                 "line socket, speed 2400, level 20: rejected at the account number, no message",
                 LOG_NOTICE},
        LineCase{"RejectedAtThePasswordWithAMessage", Rejected(RejectedAt::kPassword, 3),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: rejected at the password (after two"
                 " tries), message of 3 lines",
                 LOG_NOTICE},
        LineCase{"OneLineOfMessage", Rejected(RejectedAt::kPassword, 1), LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: rejected at the password (after two"
                 " tries), message of 1 line",
                 LOG_NOTICE},
        LineCase{"WaitEndedAtTheFirstPasswordTry",
                 Rejected(RejectedAt::kPasswordFirstTry, -1, door::kAbortIdle),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: rejected at the password (after one"
                 " try) (wait ended: idle), no message",
                 LOG_NOTICE},
        LineCase{"MessageLostAtTheOpening",
                 WithLostMessage(Rejected(RejectedAt::kAccount, -1), -1,
                                 "/srv/bbs/c/OT/DISPLAY/1.BBS is a symbolic link, not a regular"
                                 " file"),
                 LineKind::kPseudoTerminal,
                 "line pseudo-terminal, speed 2400, level 20: rejected at the account number,"
                 " message lost: /srv/bbs/c/OT/DISPLAY/1.BBS is a symbolic link, not a regular"
                 " file",
                 LOG_NOTICE},
        LineCase{"MessageLostAtTheWriting",
                 WithLostMessage(Rejected(RejectedAt::kAccount, -1), 2,
                                 "write failed: File too large"),
                 LineKind::kPseudoTerminal,
                 "line pseudo-terminal, speed 2400, level 20: rejected at the account number,"
                 " message of 2 lines lost: write failed: File too large",
                 LOG_NOTICE},
        LineCase{"FailureDuringTheChallenge",
                 ChallengeFailure("ended by a second hang-up signal (SIGHUP or SIGTERM)",
                                  door::kAbortCarrier, true),
                 LineKind::kPseudoTerminal,
                 "line pseudo-terminal, speed 2400, level 20: rejected by a run-time failure"
                 " during the challenge (wait ended: hang-up signal): ended by a second hang-up"
                 " signal (SIGHUP or SIGTERM)",
                 LOG_ERR},
        LineCase{"CarrierLost", Rejected(RejectedAt::kAccount, -1, door::kAbortCarrier),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: rejected at the account number (wait"
                 " ended: carrier lost), no message",
                 LOG_NOTICE},
        LineCase{"HangUpSignal", Rejected(RejectedAt::kAccount, -1, door::kAbortCarrier, true),
                 LineKind::kPseudoTerminal,
                 "line pseudo-terminal, speed 2400, level 20: rejected at the account number (wait"
                 " ended: hang-up signal), no message",
                 LOG_NOTICE},
        LineCase{"TimeLimitAndIdle",
                 Rejected(RejectedAt::kPassword, -1, door::kAbortTimeLimit | door::kAbortIdle),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: rejected at the password (after two"
                 " tries) (wait ended: time limit and idle), no message",
                 LOG_NOTICE},
        LineCase{"OperatorsAbortKey", Rejected(RejectedAt::kAccount, -1, door::kAbortLocalKey),
                 LineKind::kNone,
                 "line local, speed 2400, level 20: rejected at the account number (wait ended:"
                 " operator's abort key), no message",
                 LOG_NOTICE},
        LineCase{"QuietEndingBeforeTheLine",
                 Quiet("cannot open /srv/bbs/node1/OTDOORS.DAT: No such file or directory", false),
                 std::nullopt,
                 "line not opened: quiet ending, caller not challenged: cannot open"
                 " /srv/bbs/node1/OTDOORS.DAT: No such file or directory",
                 LOG_ERR},
        LineCase{"QuietEndingAfterTheLine", Quiet("SECURE.DAT: item 3 is outside -32768..32767"),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: quiet ending, caller not challenged:"
                 " SECURE.DAT: item 3 is outside -32768..32767",
                 LOG_ERR},
        LineCase{"ControlBytesCannotStartALine", Quiet("bad\nnode 2: accepted\x7f"),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: quiet ending, caller not challenged:"
                 " bad\\x0Anode 2: accepted\\x7F",
                 LOG_ERR},
        // C1 controls (0x9B is a CSI) and every other byte above 0x7F, on
        // machines whose char is signed and on those where it is unsigned.
        LineCase{"BytesAbove127AreEscaped", Quiet("\x9b" "2J \x80\x9f\xa0\xc3\xa9\xff"),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: quiet ending, caller not challenged:"
                 " \\x9B2J \\x80\\x9F\\xA0\\xC3\\xA9\\xFF",
                 LOG_ERR},
        LineCase{"LockedOut", LockedOut("15:07", 3), LineKind::kSocket,
                 "line socket, speed 2400, level 20: locked out until 15:07 after 3 failed"
                 " challenges",
                 LOG_NOTICE},
        LineCase{"LockedOutUntilAnotherDay", LockedOut("2026-06-02 09:15", 9), LineKind::kSocket,
                 "line socket, speed 2400, level 20: locked out until 2026-06-02 09:15 after 9"
                 " failed challenges",
                 LOG_NOTICE},
        LineCase{"TallyNotWritten",
                 WithLockoutNote(Rejected(RejectedAt::kAccount, -1),
                                 "cannot write /srv/bbs/c/OT/GATE/TALLY.DAT: No space left on"
                                 " device; the challenge counts as failed from its start",
                                 true),
                 LineKind::kSocket,
                 "line socket, speed 2400, level 20: rejected at the account number, no message;"
                 " lockout: cannot write /srv/bbs/c/OT/GATE/TALLY.DAT: No space left on device;"
                 " the challenge counts as failed from its start",
                 LOG_ERR},
        LineCase{"SettingNotRead",
                 WithLockoutNote(Record(Outcome::kAccepted),
                                 "GATE.INI line 2: lockout-failures = x is not a whole number of"
                                 " failed challenges from 1 to 50; the default 3 is used",
                                 false),
                 LineKind::kSocket,
                 "line socket, speed 2400, level 20: accepted; lockout: GATE.INI line 2:"
                 " lockout-failures = x is not a whole number of failed challenges from 1 to 50;"
                 " the default 3 is used",
                 LOG_INFO},
        LineCase{"DisabledHashOnEveryRun", WithDisabledHash(Record(Outcome::kPassedBy)),
                 LineKind::kSerialDevice,
                 "line serial device, speed 2400, level 20: passed by (level not flagged);"
                 " SECURE.DAT: item 2 is a hash of a method this system's libcrypt has turned"
                 " off, so no password matches it",
                 LOG_ERR}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The path alone has 3001 characters, far over the limit. The three dots count towards the 1000,
// which leaves 997 characters for the text itself.
TEST(AuditLine, IsCutShortWhenANodePathIsLong) {
  std::string node = "/" + std::string(3000, 'n');
  std::string line = gate::AuditLine(Record(Outcome::kAccepted), {node, LineKind::kNone});
  EXPECT_EQ(line.size(), 1000u);
  EXPECT_TRUE(line.ends_with("...")) << line.substr(line.size() - 10);
}

// One node's files and the cause RunCall must give for them. Since an empty string means the file
// is not written at all, a row cannot describe a file that exists but is empty.
struct CauseCase {
  const char* name;
  std::string door_file;  // empty: none
  std::string config;     // empty: none; kFolder: a folder of that name
  std::string cause;      // with "<node>" for the node directory
};

// GoogleTest finds these overloads through the namespace of the argument's type. They make a
// failing row show its short name in place of a dump of the struct's bytes.
void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// A marker compared with `config` as a whole, so no row can use this very text as the contents of
// SECURE.DAT.
const std::string kFolder = "(a folder)";

class QuietEndingCauses : public testing::TestWithParam<CauseCase> {};

// The cause names the file and what is wrong at which line or item, and
// never shows what SECURE.DAT holds.
TEST_P(QuietEndingCauses, NameTheFileAndTheLineOrItem) {
  const CauseCase& c = GetParam();
  gate_test::GateWorld world;
  // The rows about SECURE.DAT supply a door file that reads well, and the rows about the door file
  // supply good items, so each row has one thing wrong and its cause can come from nowhere else.
  if (!c.door_file.empty()) world.dir.Write("OTDOORS.DAT", c.door_file);
  if (c.config == kFolder) {
    std::filesystem::create_directory(world.dir.path() / "SECURE.DAT");
  } else if (!c.config.empty()) {
    world.dir.Write("SECURE.DAT", c.config);
  }

  // Runs the whole call and gets back the kind of record AuditLine turns into text; its `failure`
  // is what ends the log line of a quiet ending.
  CallRecord record = gate::RunCall(world.services);

  // Stops here on another outcome, because the cause compared below belongs to a quiet ending.
  ASSERT_EQ(record.outcome, Outcome::kQuietEnding);
  std::string cause = c.cause;
  if (auto at = cause.find("<node>"); at != std::string::npos) {
    cause.replace(at, 6, world.dir.path().string());
  }
  EXPECT_EQ(record.failure, cause);
  // The comparison above already fixes the exact text. This loop guards the table itself: if a
  // row's expected cause were edited to quote a password along with the code, the test would still
  // fail.
  for (std::string_view secret : {"secret99", "12345678", "2024summer"}) {
    EXPECT_EQ(record.failure.find(secret), std::string::npos) << secret;
  }
}

std::string DoorFile(std::string_view speed, std::string_view level) {
  return test_support::DoorInfoFile(speed, level);
}

// The level must fit 16 bits, so 40000 is refused against 32767, and the speed 32 bits, so
// 99999999999 is refused against 2147483647; "1e999" gets other words because it is too large for
// a number at all. Door file lines are quoted in the cause, with a control byte shown as "?", but
// items of SECURE.DAT are named by position only. In "1234\r\n\r\n12345678\r\n" the blank line is
// read as an empty item 2, which makes 12345678 item 3, out of range and not quoted.
INSTANTIATE_TEST_SUITE_P(
    Causes, QuietEndingCauses,
    testing::Values(
        CauseCase{"NoDoorFile", "", "1234,secret99,20\r\n",
                  "cannot open <node>/OTDOORS.DAT: No such file or directory"},
        CauseCase{"LevelLineOutOfRange", DoorFile("2400", "40000"), "1234,secret99,20\r\n",
                  "OTDOORS.DAT: line 11 \"40000\" is outside -32768..32767"},
        CauseCase{"SpeedLineOutOfRange", DoorFile("99999999999", "20"), "1234,secret99,20\r\n",
                  "OTDOORS.DAT: line 5 \"99999999999\" is outside -2147483648..2147483647"},
        CauseCase{"LevelLineBeyondAnyNumber", DoorFile("2400", "1e999"), "1234,secret99,20\r\n",
                  "OTDOORS.DAT: line 11 \"1e999\" is too large for a number"},
        CauseCase{"ControlBytesOfALineAreNotQuoted", DoorFile("2400", "\t40000"),
                  "1234,secret99,20\r\n",
                  "OTDOORS.DAT: line 11 \"?40000\" is outside -32768..32767"},
        CauseCase{"NoConfiguration", DoorFile("2400", "20"), "",
                  "cannot open <node>/SECURE.DAT: No such file or directory"},
        CauseCase{"ConfigurationIsAFolder", DoorFile("2400", "20"), kFolder,
                  "<node>/SECURE.DAT is not a regular file"},
        CauseCase{"TwoItems", DoorFile("2400", "20"), "1234,secret99\r\n",
                  "SECURE.DAT: item 3 is missing: the file ends before it"},
        CauseCase{"OneItem", DoorFile("2400", "20"), "1234\r\n",
                  "SECURE.DAT: item 2 is missing: the file ends before it"},
        // A misplaced line end puts a password where the level belongs.
        CauseCase{"PasswordAsTheLevel", DoorFile("2400", "20"), "1234\r\n\r\n12345678\r\n",
                  "SECURE.DAT: item 3 is outside -32768..32767"},
        CauseCase{"PasswordBeyondAnyNumber", DoorFile("2400", "20"),
                  "1234,,9999e9999secret99\r\n", "SECURE.DAT: item 3 is too large for a number"}),
    [](const testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

}  // namespace
