// Which of a node's drop files the adapter reads, when a drop file is
// refused as not written for this call, and how the adapter says why.

#include "adapter/drop_choice.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using adapter::DropCandidate;
using adapter::DropFormat;

// Times here are int64 nanoseconds, so kNow, 1700000000 s, is about 1.7e18 and leaves room below
// the type's limit of about 9.2e18. Passing this fixed time instead of reading the clock lets a
// row sit exactly on a bound or one nanosecond past it.
constexpr std::int64_t kSecond = adapter::kNanosPerSecond;
constexpr std::int64_t kDay = 86400 * kSecond;
constexpr std::int64_t kNow = 1700000000 * kSecond;
// The ChooseDropFile and ChoiceReason rows run with the adapter's own default, so they count on it
// being at least 20 s, the oldest age they treat as within the bound, and less than a day, an age
// they expect to be refused.
constexpr int kMaxAge = adapter::kDefaultMaxAgeSeconds;

// The rows fix the order of the decision. Files past the age bound or more than 5 s ahead drop out
// first; the newest of the rest marks the call, and files up to 5 s older than it count as the
// same call. Within that group a live socket wins, then the newer time, then the form, then the
// lower name. A socket file 6 s older than the newest therefore loses, while one 5 s older wins.
TEST(ChooseDropFile, NeverAnOlderCallsFileAndAmongOneCallsTheLiveSocket) {
  struct Case {
    const char* what;
    std::vector<DropCandidate> candidates;
    // An index into the candidates in the order they were passed, not in a sorted one; nullopt
    // when the list is empty or no file passes the age check.
    std::optional<std::size_t> chosen;
  };
  // A candidate is its name, form, modification time and whether it names a live socket; rows that
  // leave out the last mean no live socket. The clock skew is probed from both sides: 4 s ahead is
  // accepted, 10 s ahead is not, even with a live socket. Names that differ just in case are
  // ordered by byte value, where 'D' (0x44) comes before 'd' (0x64), so DOOR32.SYS wins that tie.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"one", {{"door32.sys", DropFormat::kDoor32, kNow}}, 0},
      {"another door's DOOR32.SYS, days old, beside a fresh DOOR.SYS",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - 3 * kDay},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       1},
      {"an old call's DOOR32.SYS naming a live socket loses to a fresh DOOR.SYS",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - 6 * kSecond, true},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       1},
      {"a fresh DOOR32.SYS beside an old DOOR.SYS",
       {{"DOOR.SYS", DropFormat::kDoorSys, kNow - kDay}, {"DOOR32.SYS", DropFormat::kDoor32, kNow}},
       1},
      {"Magicka's three files of one second: door32.sys names the socket",
       {{"door.sys", DropFormat::kDoorSys, kNow + 900000},
        {"door32.sys", DropFormat::kDoor32, kNow, true},
        {"dorinfo1.def", DropFormat::kDorInfo, kNow + 400000}},
       1},
      {"one call's files 5 s apart still go by the socket",
       {{"door32.sys", DropFormat::kDoor32, kNow, true},
        {"door.sys", DropFormat::kDoorSys, kNow + 5 * kSecond}},
       0},
      {"one call's files, no live socket: the newer, by a nanosecond",
       {{"door32.sys", DropFormat::kDoor32, kNow}, {"door.sys", DropFormat::kDoorSys, kNow + 1}},
       1},
      {"the same time: DOOR32.SYS, then DOOR.SYS, DORINFO1.DEF, CHAIN.TXT",
       {{"chain.txt", DropFormat::kChainTxt, kNow},
        {"door.sys", DropFormat::kDoorSys, kNow},
        {"dorinfo1.def", DropFormat::kDorInfo, kNow},
        {"door32.sys", DropFormat::kDoor32, kNow}},
       3},
      {"the same time, no DOOR32.SYS: DOOR.SYS over DORINFO1.DEF",
       {{"dorinfo1.def", DropFormat::kDorInfo, kNow}, {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       1},
      {"two letter cases of one name, the older first",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - kDay},
        {"door32.sys", DropFormat::kDoor32, kNow}},
       1},
      {"two letter cases at the same time: the lower name",
       {{"door32.sys", DropFormat::kDoor32, kNow}, {"DOOR32.SYS", DropFormat::kDoor32, kNow}},
       1},
      // A file dated ahead of the clock is not this call's, however new it
      // looks: it must neither hide this call's file nor be read for it.
      {"a leftover DOOR32.SYS dated 60 s ahead beside this call's DOOR.SYS",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow + 60 * kSecond},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow - kSecond}},
       1},
      {"a leftover DOOR32.SYS dated 20 s ahead beside this call's DOOR.SYS",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow + 20 * kSecond},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow - kSecond}},
       1},
      {"one naming a live socket but dated ahead loses too",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow + 10 * kSecond, true},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       1},
      {"a file server's clock 4 s ahead still gives this call's file",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow + 4 * kSecond}}, 0},
      {"an earlier call's file within the age bound beside this call's",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - 20 * kSecond, true},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       1},
      {"none of this call's age",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow + 60 * kSecond},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow - kDay}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adapter::ChooseDropFile(c.candidates, kNow, kMaxAge), c.chosen);
  }
}

// The reason the adapter's line gives is the one that decided: the live
// socket when the files are of one time, the form between equals, and the
// age of a file that cannot be this call's.
TEST(ChoiceReason, SaysWhatDecided) {
  struct Case {
    const char* what;
    std::vector<DropCandidate> candidates;
    std::string reason;
  };
  // In the tie rows the reason names the file that came level: two files at kNow give "as new as
  // door.sys", and then the form, or the name where the forms match too, is said to have decided.
  const Case cases[] = {
      {"one", {{"door32.sys", DropFormat::kDoor32, kNow}}, "the only drop file"},
      {"one call's files of one time, one naming the caller's socket",
       {{"door.sys", DropFormat::kDoorSys, kNow},
        {"door32.sys", DropFormat::kDoor32, kNow, true},
        {"dorinfo1.def", DropFormat::kDorInfo, kNow}},
       "names the caller's socket; also there: door.sys dorinfo1.def"},
      {"the socket over a newer file",
       {{"door.sys", DropFormat::kDoorSys, kNow}, {"door32.sys", DropFormat::kDoor32, kNow - kSecond, true}},
       "names the caller's socket; also there: door.sys"},
      {"newer than the other of its call",
       {{"door.sys", DropFormat::kDoorSys, kNow}, {"door32.sys", DropFormat::kDoor32, kNow - kSecond}},
       "newest; also there: door32.sys"},
      {"of one time without a socket: the form",
       {{"door.sys", DropFormat::kDoorSys, kNow}, {"door32.sys", DropFormat::kDoor32, kNow}},
       "as new as door.sys, and the form that tells most of the line; also there: door.sys"},
      {"of one time and one form: the name",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow}, {"door32.sys", DropFormat::kDoor32, kNow}},
       "as new as door32.sys, and first by name; also there: door32.sys"},
      {"an earlier call's file within the bound",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - 20 * kSecond},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       "newest; also there: DOOR32.SYS"},
      {"beside files that cannot be this call's",
       {{"DOOR.SYS", DropFormat::kDoorSys, kNow - kSecond},
        {"DOOR32.SYS", DropFormat::kDoor32, kNow + 60 * kSecond},
        {"chain.txt", DropFormat::kChainTxt, kNow - 3 * kDay}},
       "the only one of this call; also there: DOOR32.SYS (dated 60 s ahead of the clock)"
       " chain.txt (written 3 days ago)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto chosen = adapter::ChooseDropFile(c.candidates, kNow, kMaxAge);
    // Has to stop the test on an empty choice, as the next line dereferences it.
    ASSERT_TRUE(chosen.has_value());
    // Takes the same clock and bound as the choice above, so the ages it judges and prints are
    // those the choice was made with.
    EXPECT_EQ(adapter::ChoiceReason(c.candidates, *chosen, kNow, kMaxAge), c.reason);
  }
}

// Both limits are inclusive: exactly 30 s old and exactly 5 s ahead pass, and a tenth of a second
// more is refused.
TEST(AgeProblem, RefusesAFileWrittenBeforeTheBoundOrAheadOfTheClock) {
  struct Case {
    const char* what;
    std::int64_t modified;
    // In whole seconds, while the modification time is in nanoseconds.
    int max_age;
    // Empty when the file is accepted; otherwise the complete text, compared word for word.
    std::string problem;
  };
  // 30.1 s prints as 31 s, and 7201 s stays in seconds because "2 h" would equal the bound of 7200
  // s. Longer spans show at most two units. The int64 maximum lies 7523372036.85 s past kNow,
  // which is 87076 days 1 h 34 min and prints with 2 h. For the minimum the true difference does
  // not fit in int64; the expected 106752 days match a span held at the int64 maximum,
  // 9223372036.85 s.
  const Case cases[] = {
      {"just written", kNow - kSecond / 10, 30, ""},
      {"at the bound", kNow - 30 * kSecond, 30, ""},
      {"a little ahead: a coarse file time", kNow + 2 * kSecond, 30, ""},
      {"ahead by a file server's skew", kNow + 5 * kSecond, 30, ""},
      {"just past the bound", kNow - 31 * kSecond, 30,
       "written 31 s ago, more than 30 s before the door started: not this call's drop file"},
      // A span past the bound never reads as the bound.
      {"a fraction of a second past the bound", kNow - 30 * kSecond - kSecond / 10, 30,
       "written 31 s ago, more than 30 s before the door started: not this call's drop file"},
      {"past a bound of minutes by a fraction", kNow - 120 * kSecond - kSecond / 10, 120,
       "written 121 s ago, more than 120 s before the door started: not this call's drop "
       "file"},
      {"past a bound of hours by a second", kNow - 7201 * kSecond, 7200,
       "written 7201 s ago, more than 7200 s before the door started: not this call's drop "
       "file"},
      {"a fraction of a second past the skew", kNow + 5 * kSecond + kSecond / 10, 30,
       "dated 6 s ahead of the clock, more than 5 s: not this call's drop file"},
      // Ahead of the clock the bound is the skew, whatever --max-age says.
      {"20 s ahead", kNow + 20 * kSecond, 30,
       "dated 20 s ahead of the clock, more than 5 s: not this call's drop file"},
      {"20 s ahead with a wide bound", kNow + 20 * kSecond, 3600,
       "dated 20 s ahead of the clock, more than 5 s: not this call's drop file"},
      {"an earlier call's, hours ago", kNow - (3 * 3600 + 12 * 60 + 7) * kSecond, 30,
       "written 3 h 12 min ago, more than 30 s before the door started: not this call's drop "
       "file"},
      {"a wider bound takes it", kNow - 90 * kSecond, 120, ""},
      {"days ago", kNow - 3 * kDay - 5 * 3600 * kSecond, 86400,
       "written 3 days 5 h ago, more than 86400 s before the door started: not this call's drop "
       "file"},
      {"from the future", kNow + (2 * 60 + 5) * kSecond, 30,
       "dated 2 min 5 s ahead of the clock, more than 5 s: not this call's drop file"},
      {"at the end of time", std::numeric_limits<std::int64_t>::max(), 30,
       "dated 87076 days 2 h ahead of the clock, more than 5 s: not this call's drop file"},
      {"at the start of time, beyond the range of a difference", std::numeric_limits<std::int64_t>::min(), 86400,
       "written 106752 days ago, more than 86400 s before the door started: not this "
       "call's drop file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adapter::AgeProblem(c.modified, kNow, c.max_age), c.problem);
  }
}

}  // namespace
