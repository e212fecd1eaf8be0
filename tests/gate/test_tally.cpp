// The tally of failed challenges as plain code: its lines read and written,
// the rules that lock a caller out (counted by hand from the settings), and
// what the bound on its size drops first.

#include "gate/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using node::CallerIdentity;
using gate::Tally;
using gate::TallyKind;
using gate::TallyRules;

// 2026-05-31 12:00:00 UTC.
constexpr std::int64_t kStart = 1'780'228'800;
constexpr std::int64_t kMinute = 60;
// Ten years in minutes: how far a wrongly set clock ran ahead.
constexpr double kAhead = 10 * 365 * 24 * 60;

const node::CallerIdentity kJohn{"4711", "John Doe"};
const node::CallerIdentity kAnn{"", "Ann Other"};

// What one call of a scenario does.
enum class Call {
  kFails,    // begins and fails at the account number
  kPasses,   // begins and is accepted
  kCutOff,   // begins and never ends (a crash, SIGKILL): its entry stays pending
  kEndsLate, // fails; the call began `began` minutes before
};

struct Step {
  double minute;       // minutes after kStart the call ends (and begins, but for kEndsLate)
  Call call;
  bool locked_out;     // the call finds the caller locked out and is not challenged
  double until = 0;    // when locked out: minutes after kStart the lock ends
  double began = 0;    // kEndsLate: minutes after kStart the call began
};

struct Scenario {
  const char* name;
  TallyRules rules;
  std::vector<Step> steps;
};

// Shown by its name in the test's name.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const TallyRules kDefaults{};  // 3 in 15 minutes, locked 15, doubling up to 1440

std::int64_t At(double minute) { return kStart + static_cast<std::int64_t>(minute * kMinute); }

// Runs the calls of a scenario of John's on one tally, as the gate would:
// the tally settled, the begin, then the end of the challenge, pruning
// after each write.
void RunScenario(const Scenario& scenario) {
  Tally tally;
  int token = 0;
  for (const Step& step : scenario.steps) {
    SCOPED_TRACE(testing::Message() << "call at minute " << step.minute);
    std::string id = std::to_string(++token);
    std::int64_t begin = At(step.call == Call::kEndsLate ? step.began : step.minute);
    gate::SettleTally(tally, begin, scenario.rules);
    gate::CallerStanding standing =
        gate::BeginChallenge(tally, kJohn, id, begin, scenario.rules);
    ASSERT_EQ(standing.locked, step.locked_out);
    if (standing.locked) {
      EXPECT_EQ(standing.until, At(step.until));
      continue;
    }
    gate::PruneTally(tally, begin, scenario.rules, kJohn);
    std::int64_t end = At(step.minute);
    if (step.call == Call::kFails || step.call == Call::kEndsLate) {
      gate::RecordFailure(tally, kJohn, id, TallyKind::kAccount, end, scenario.rules);
    } else if (step.call == Call::kPasses) {
      gate::ClearCaller(tally, kJohn);
    }
    gate::PruneTally(tally, end, scenario.rules, kJohn);
    // What the tally says must survive its own text.
    tally = gate::ParseTally(gate::TallyText(tally));
    ASSERT_TRUE(tally.damaged_lines.empty());
  }
}

class LockRules : public testing::TestWithParam<Scenario> {};

TEST_P(LockRules, LockTheCallerAsTheSettingsSay) { RunScenario(GetParam()); }

TallyRules Rules(int failures, int window, int lock, int longest) {
  return {failures, window * kMinute, lock * kMinute, longest * kMinute};
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, LockRules,
    testing::Values(
        Scenario{"ThreeFailuresLockTheFourthCall", kDefaults,
                 {{0, Call::kFails, false}, {1, Call::kFails, false}, {2, Call::kFails, false},
                  {3, Call::kFails, true, 17}}},
        Scenario{"TheLockEndsFifteenMinutesAfterTheLastFailure", kDefaults,
                 {{0, Call::kFails, false}, {5, Call::kFails, false}, {10, Call::kFails, false},
                  {24.9, Call::kFails, true, 25}, {25, Call::kPasses, false}}},
        Scenario{"AfterALockThreeTriesAgainAndTheNextLockIsTwiceAsLong", kDefaults,
                 {{0, Call::kFails, false}, {1, Call::kFails, false}, {2, Call::kFails, false},
                  {17, Call::kFails, false}, {18, Call::kFails, false}, {19, Call::kFails, false},
                  {20, Call::kFails, true, 49}, {49, Call::kFails, false},
                  {50, Call::kFails, false}, {51, Call::kFails, false},
                  {52, Call::kFails, true, 111}}},
        Scenario{"FailuresFurtherApartThanTheWindowNeverLock", kDefaults,
                 {{0, Call::kFails, false}, {8, Call::kFails, false}, {16, Call::kFails, false},
                  {24, Call::kFails, false}, {32, Call::kFails, false}}},
        Scenario{"AnAcceptanceClearsTheFailuresBeforeIt", kDefaults,
                 {{0, Call::kFails, false}, {1, Call::kFails, false}, {2, Call::kPasses, false},
                  {3, Call::kFails, false}, {4, Call::kFails, false}, {5, Call::kFails, false},
                  {6, Call::kFails, true, 20}}},
        Scenario{"ACallCutOffCountsAsFailed", kDefaults,
                 {{0, Call::kFails, false}, {1, Call::kCutOff, false}, {2, Call::kFails, false},
                  {3, Call::kFails, true, 17}}},
        Scenario{"ThreeCallsUnderWayLockOutAFourth", kDefaults,
                 {{0, Call::kCutOff, false}, {0, Call::kCutOff, false},
                  {0, Call::kCutOff, false}, {0.5, Call::kPasses, true, 15}}},
        Scenario{"AFailureDuringTheLockRunsItOn", kDefaults,
                 {{0, Call::kFails, false}, {1, Call::kFails, false},
                  {10, Call::kEndsLate, false, 0, 2}, {20, Call::kFails, true, 25}}},
        Scenario{"ADayAfterALockEndedTheNextIsTheFirstAgain", kDefaults,
                 {{0, Call::kFails, false}, {1, Call::kFails, false}, {2, Call::kFails, false},
                  {1458, Call::kFails, false}, {1459, Call::kFails, false},
                  {1460, Call::kFails, false}, {1461, Call::kFails, true, 1475}}},
        Scenario{"TheLongestCapsTheDoubling", Rules(3, 15, 15, 40),
                 {{0, Call::kFails, false}, {1, Call::kFails, false}, {2, Call::kFails, false},
                  {17, Call::kFails, false}, {18, Call::kFails, false}, {19, Call::kFails, false},
                  {49, Call::kFails, false}, {50, Call::kFails, false}, {51, Call::kFails, false},
                  {52, Call::kFails, true, 91}}},
        Scenario{"OneFailureLocksWhenTheSettingSaysOne", Rules(1, 15, 5, 5),
                 {{0, Call::kFails, false}, {4, Call::kFails, true, 5}, {5, Call::kFails, false},
                  {6, Call::kFails, true, 10}}},
        // One failure locks at once, before the pruning of the write could
        // drop the lock of a day ago: it is forgotten all the same.
        Scenario{"ADayAfterALockEndedOneFailureLocksForTheFirstLengthAgain",
                 Rules(1, 15, 15, 1440),
                 {{0, Call::kFails, false}, {1, Call::kFails, true, 15},
                  {1456, Call::kFails, false}, {1457, Call::kFails, true, 1471}}},
        // Calls while the clock ran ten years ahead, then calls after it was
        // set right: what they left counts as made now, and a lock lasts no
        // longer than its length from now.
        Scenario{"FailuresDatedAheadOfTheClockCountAsMadeNow", kDefaults,
                 {{kAhead, Call::kFails, false}, {kAhead + 1, Call::kCutOff, false},
                  {2, Call::kFails, false}, {3, Call::kFails, true, 17}}},
        Scenario{"ALockDatedAheadOfTheClockEndsItsLengthFromNow", kDefaults,
                 {{kAhead, Call::kFails, false}, {kAhead + 1, Call::kFails, false},
                  {kAhead + 2, Call::kFails, false}, {kAhead + 3, Call::kFails, true, kAhead + 17},
                  {0, Call::kFails, true, 15}, {14, Call::kFails, true, 15},
                  {15, Call::kFails, false}, {16, Call::kFails, false}, {17, Call::kFails, false},
                  {18, Call::kFails, true, 47}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The sysop reads the tally: each kind of entry as the comment at its top
// says, in the order of their times.
TEST(TallyText, OneEntryALineInTheOrderOfTheirTimes) {
  Tally tally;
  tally.entries.push_back({kStart + 900, TallyKind::kLock, "", 2, 6, kJohn});
  tally.entries.push_back({kStart, TallyKind::kAccount, "", 0, 0, kJohn});
  tally.entries.push_back({kStart + 1, TallyKind::kPending, "5f1c9a2e0b7d4c13", 0, 0, kAnn});
  tally.entries.push_back({kStart + 2, TallyKind::kPassword, "", 0, 0, node::CallerIdentity{}});
  tally.entries.push_back({kStart + 3, TallyKind::kError, "", 0, 0, {"12", ""}});
  std::string text = gate::TallyText(tally);
  EXPECT_EQ(text.substr(text.find("\n2026")),
            "\n2026-05-31T12:00:00Z failed account 4711 John Doe\n"
            "2026-05-31T12:00:01Z pending 5f1c9a2e0b7d4c13 - Ann Other\n"
            "2026-05-31T12:00:02Z failed password -\n"
            "2026-05-31T12:00:03Z failed error 12\n"
            "2026-05-31T12:15:00Z locked-until 2/6 4711 John Doe\n");
  EXPECT_TRUE(text.starts_with("# ")) << "a comment says what the file is";

  Tally back = gate::ParseTally(text);
  ASSERT_EQ(back.entries.size(), 5u);
  EXPECT_TRUE(back.damaged_lines.empty());
  EXPECT_EQ(gate::TallyText(back), text);
  EXPECT_TRUE(back.entries[2].caller.Unnamed());
}

// A line that does not read is passed over, the lines around it still count.
TEST(ParseTally, PassesOverALineThatDoesNotReadAndNamesIt) {
  const std::string good = "2026-05-31T12:00:00Z failed account 4711 John Doe\n";
  const std::string damaged[] = {
      "2026-05-31 12:00:00 failed account 4711 John Doe",
      "2026-13-31T12:00:00Z failed account 4711 John Doe",
      "2026-05-31T12:00:00Z failed typing 4711 John Doe",
      "2026-05-31T12:00:00Z pending XYZ 4711 John Doe",
      "2026-05-31T12:00:00Z locked-until 0/3 4711 John Doe",
      "2026-05-31T12:00:00Z locked-until 1 4711 John Doe",
      "2026-05-31T12:00:00Z failed account 47a1 John Doe",
      "2026-05-31T12:00:00Z failed account",
      "2026-05-31T12:00:00Z failed account 4711  John Doe",
      "2026-05-31T12:00:00Z failed account 4711 John ~Doe",
      "2026-05-31T12:00:00Z failed account 4711 " + std::string(41, 'x'),
      "\x01\xff binary \x7f",
  };
  for (const std::string& line : damaged) {
    SCOPED_TRACE(line);
    Tally tally = gate::ParseTally(good + line + "\r\n# a comment\n\n" + good);
    EXPECT_EQ(tally.damaged_lines, std::vector<std::size_t>{2});
    EXPECT_EQ(tally.entries.size(), 2u);
  }
}

TEST(SameCaller, TheUsersNumberDecidesWhereThereIsOneElseTheNameInAnyCase) {
  struct Case {
    node::CallerIdentity a;
    node::CallerIdentity b;
    bool same;
  };
  const Case cases[] = {
      {{"4711", "John Doe"}, {"4711", "Johnny"}, true},
      {{"4711", "John Doe"}, {"4712", "John Doe"}, false},
      {{"4711", "John Doe"}, {"", "John Doe"}, false},
      {{"", "John Doe"}, {"", "JOHN DOE"}, true},
      {{"", "John Doe"}, {"", "John Do"}, false},
      {{"", ""}, {"", ""}, true},
      {{"", ""}, {"", "John Doe"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gate::SameCaller(c.a, c.b), c.same) << c.a.number << "/" << c.a.name << " vs "
                                                  << c.b.number << "/" << c.b.name;
  }
}

// A caller's failures beyond the newest few can no longer decide a lock, so
// they go; so do failures older than the window and locks a day past.
TEST(PruneTally, KeepsWhatCanStillDecideALock) {
  Tally tally;
  for (int i = 0; i < 5; ++i) {
    tally.entries.push_back({At(20 + i), TallyKind::kAccount, "", 0, 0, kJohn});
  }
  tally.entries.push_back({At(0), TallyKind::kAccount, "", 0, 0, kAnn});
  tally.entries.push_back({At(10), TallyKind::kLock, "", 1, 3, kAnn});
  tally.entries.push_back({At(-1500), TallyKind::kLock, "", 1, 3, {"9", "Old"}});
  gate::PruneTally(tally, At(25), kDefaults, kJohn);
  std::vector<std::int64_t> times;
  for (const auto& entry : tally.entries) times.push_back(entry.time);
  EXPECT_EQ(times, (std::vector<std::int64_t>{At(22), At(23), At(24), At(10)}));
}

// A lock's counts at the most its line reads (1000 locks, 1 000 000
// failures) stay there when failures go on: a count one over would make
// the line unreadable, and the next write would drop the lock.
TEST(RecordFailure, ALocksCountsStayWithinWhatItsLineReads) {
  constexpr int kMostLocks = 1000;
  constexpr int kMostFailures = 1'000'000;
  struct Case {
    const char* what;
    gate::TallyEntry lock;
    double failure;  // minutes after kStart
  };
  const Case cases[] = {
      {"a failure during a lock of the most failures",
       {At(30), TallyKind::kLock, "", 1, kMostFailures, kJohn}, 20},
      {"a new lock after one of the most failures",
       {At(-10), TallyKind::kLock, "", 1, kMostFailures, kJohn}, 0},
      {"a new lock after the most locks in a row",
       {At(-10), TallyKind::kLock, "", kMostLocks, 1, kJohn}, 0},
  };
  const TallyRules one_locks = Rules(1, 15, 15, 1440);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tally tally;
    tally.entries.push_back(c.lock);
    gate::RecordFailure(tally, kJohn, "ab", TallyKind::kPassword, At(c.failure), one_locks);
    Tally back = gate::ParseTally(gate::TallyText(tally));
    EXPECT_TRUE(back.damaged_lines.empty()) << gate::TallyText(tally);
    gate::CallerStanding standing = gate::StandingOf(back, kJohn, At(c.failure), one_locks);
    EXPECT_TRUE(standing.locked) << gate::TallyText(tally);
    EXPECT_EQ(standing.failures, std::min(c.lock.failures + 1, kMostFailures));
  }
}

// The times of the tally's entries, in its order.
std::vector<std::int64_t> Times(const Tally& tally) {
  std::vector<std::int64_t> times;
  for (const auto& entry : tally.entries) times.push_back(entry.time);
  return times;
}

// Entries written while the clock ran ten years ahead come back to now
// (a lock to its length from now), and so fall away as any others do.
TEST(PruneTally, BringsEntriesDatedAheadOfTheClockBackSoThatTheyFallAway) {
  Tally tally;
  tally.entries.push_back({At(kAhead), TallyKind::kAccount, "", 0, 0, kJohn});
  tally.entries.push_back({At(kAhead + 1), TallyKind::kPending, "ab", 0, 0, kJohn});
  tally.entries.push_back({At(kAhead + 40), TallyKind::kLock, "", 2, 6, kAnn});
  gate::PruneTally(tally, At(0), kDefaults, kJohn);
  EXPECT_EQ(Times(tally), (std::vector<std::int64_t>{At(0), At(0), At(30)}));
  gate::PruneTally(tally, At(16), kDefaults, kJohn);
  EXPECT_EQ(Times(tally), (std::vector<std::int64_t>{At(30)}));
  gate::PruneTally(tally, At(30 + 1441), kDefaults, kJohn);
  EXPECT_TRUE(tally.entries.empty());
}

node::CallerIdentity Flood(int i) { return {"", "flood " + std::to_string(i)}; }

// Names by the thousand, one failure each, go before a caller with more
// failures, before one locked out, and never the caller being written.
TEST(PruneTally, AFloodOfNamesCannotPushACallersFailuresOut) {
  Tally tally;
  const std::int64_t now = At(10);
  tally.entries.push_back({At(1), TallyKind::kAccount, "", 0, 0, kJohn});
  tally.entries.push_back({At(2), TallyKind::kAccount, "", 0, 0, kJohn});
  tally.entries.push_back({At(20), TallyKind::kLock, "", 1, 3, kAnn});
  for (int i = 0; i < 2000; ++i) {
    tally.entries.push_back({At(5), TallyKind::kAccount, "", 0, 0, Flood(i)});
  }
  const node::CallerIdentity newcomer{"", "newcomer"};
  tally.entries.push_back({now, TallyKind::kPending, "ab", 0, 0, newcomer});
  gate::PruneTally(tally, now, kDefaults, newcomer);

  EXPECT_EQ(tally.entries.size(), gate::kTallyMostEntries);
  EXPECT_EQ(gate::StandingOf(tally, kJohn, now, kDefaults).failures, 2);
  EXPECT_TRUE(gate::StandingOf(tally, kAnn, now, kDefaults).locked);
  EXPECT_EQ(gate::StandingOf(tally, newcomer, now, kDefaults).pending, 1);
  // The oldest names of the flood went first: those kept are the latest.
  EXPECT_EQ(gate::StandingOf(tally, Flood(0), now, kDefaults).failures, 0);
  EXPECT_EQ(gate::StandingOf(tally, Flood(1999), now, kDefaults).failures, 1);
}

TEST(LockEndWords, TheTimeOnTheSameDayElseTheDateToo) {
  const char* before = std::getenv("TZ");
  std::string saved = before ? before : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(gate::LockEndWords(At(15), At(0)), "12:15");
  EXPECT_EQ(gate::LockEndWords(At(12 * 60 + 5), At(0)), "2026-06-01 00:05");
  if (before) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
