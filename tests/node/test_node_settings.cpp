// The node's settings file GATE.INI as plain code: every setting with its
// default filled in, what does not read named with the default standing in,
// and the keys `gate --init` sets written back without disturbing the rest.

#include "node/node_settings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using node::LockoutSettings;

// The bytes of one GATE.INI and what reading them must give. The name becomes part of a gtest test
// name, so it must be unique and hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::string bytes;
  LockoutSettings lockout;
  std::vector<std::string> problems;
};

// Shown by its name in the test's name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The values fill LockoutSettings by position. Four of them are ints, so two in the wrong order
// would still compile and only show as a wrong expectation.
LockoutSettings Lockout(bool on, int failures, int window, int minutes, int longest) {
  return {on, failures, window, minutes, longest};
}

const LockoutSettings kDefaults{};

class ReadSettings : public testing::TestWithParam<Case> {};

TEST_P(ReadSettings, GiveEverySettingAndNameWhatDidNotRead) {
  const Case& c = GetParam();
  node::NodeSettings settings = node::ParseNodeSettings(c.bytes);
  // Compared field by field, so a failure tells which setting is off; a setting added to
  // LockoutSettings needs its own line here to be checked at all.
  EXPECT_EQ(settings.lockout.on, c.lockout.on);
  EXPECT_EQ(settings.lockout.failures, c.lockout.failures);
  EXPECT_EQ(settings.lockout.window_minutes, c.lockout.window_minutes);
  EXPECT_EQ(settings.lockout.lock_minutes, c.lockout.lock_minutes);
  EXPECT_EQ(settings.lockout.longest_minutes, c.lockout.longest_minutes);
  // The whole list must match, in wording and in order: a repeated key is reported before the
  // value on that same line that did not read.
  EXPECT_EQ(settings.problems, c.problems);
}

// A later line wins even when it does not read: failures = 5 and then three gives the default 3,
// not 5. The numbers 0 and 1441 lie just outside the range 1 to 1440. A longest of 10 under a lock
// of 30 is raised to 30, while the lock keeps its length.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadSettings,
    testing::Values(
        Case{"Empty", "", kDefaults, {}},
        Case{"EveryKeyCommentsAndAnyLineEnd",
             "# the lockout\r\nLockout = ON\r\n  lockout-failures=5\n\tLOCKOUT-WINDOW =  30 \r"
             "lockout-minutes = 20\nlockout-longest = 120",
             Lockout(true, 5, 30, 20, 120), {}},
        Case{"Off", "lockout = off\n", Lockout(false, 3, 15, 15, 1440), {}},
        Case{"AMisspelledOffLeavesTheLockoutOn", "lockout = of\n", kDefaults,
             {"GATE.INI line 1: lockout = of is not on or off; the default on is used"}},
        Case{"ANumberThatDoesNotReadTakesTheDefault",
             "lockout-failures = 5\nlockout-failures = three\nlockout-window = 0\n"
             "lockout-minutes = 1441\n",
             kDefaults,
             {"GATE.INI line 2: lockout-failures is set again (first on line 1); the last value"
              " counts",
              "GATE.INI line 2: lockout-failures = three is not a whole number of failed"
              " challenges from 1 to 50; the default 3 is used",
              "GATE.INI line 3: lockout-window = 0 is not a whole number of minutes from 1 to"
              " 1440; the default 15 is used",
              "GATE.INI line 4: lockout-minutes = 1441 is not a whole number of minutes from 1"
              " to 1440; the default 15 is used"}},
        Case{"UnknownKeysAndLinesWithoutAnEqualsSign", "lockout-failure = 5\njust words\n",
             kDefaults,
             {"GATE.INI line 1: unknown key \"lockout-failure\"; it is passed over",
              "GATE.INI line 2 is not key = value; it is passed over"}},
        Case{"ALongestBelowTheLockKeepsLocksAtTheirLength",
             "lockout-minutes = 30\nlockout-longest = 10\n", Lockout(true, 3, 15, 30, 30),
             {"GATE.INI: lockout-longest 10 is shorter than lockout-minutes 30: locks stay at 30"
              " minutes"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// `gate --init` sets the keys it is given: the first line of each gets the
// value, a second goes, a missing one is added; the rest stays.
TEST(WithSettings, SetsEachKeyOnceAndKeepsEveryOtherLine) {
  std::string before =
      "# mine\r\nboard = The Eel Pit\r\nLOCKOUT-FAILURES = 9\r\nlockout-failures = 8\r\n";
  std::string after = node::WithSettings(before, {{"lockout-failures", "4"}, {"lockout", "off"}});
  // The value 4 lands where the 9 stood, with the key spelled as given, the line with 8 is gone,
  // and lockout, which had no line, comes last. Each CR LF has become a plain LF.
  EXPECT_EQ(after, "# mine\nboard = The Eel Pit\nlockout-failures = 4\nlockout = off\n");
  // The defaults written into an empty file must read back as the same defaults, with nothing to
  // report.
  node::NodeSettings settings = node::ParseNodeSettings(node::WithSettings(
      "", node::DefaultLockoutSettings()));
  EXPECT_TRUE(settings.problems.empty());
  EXPECT_TRUE(settings.lockout.on);
  EXPECT_EQ(settings.lockout.failures, 3);
  // An empty string means the value is accepted.
  EXPECT_EQ(node::SettingProblem("lockout-window", "15"), "");
  EXPECT_EQ(node::SettingProblem("lockout-window", "forever"),
            "lockout-window must be a whole number of minutes from 1 to 1440");
}

}  // namespace
