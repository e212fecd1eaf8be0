// Which of a node's drop files the adapter reads, and when a drop file is
// refused as not written for this call.

#include "adapter/drop_choice.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using adapter::DropCandidate;
using adapter::DropFormat;

// File times and the clock are compared in nanoseconds, so every offset in the tables is a
// multiple of this or a bare count of nanoseconds.
constexpr std::int64_t kSecond = adapter::kNanosPerSecond;
constexpr std::int64_t kDay = 86400 * kSecond;
// A fixed clock keeps the results the same on every run. At 1.7e18 ns it fits a signed 64-bit
// value, whose top is about 9.22e18.
constexpr std::int64_t kNow = 1700000000 * kSecond;

TEST(ChooseDropFile, NeverAnOlderCallsFileAndAmongOneCallsTheLiveSocket) {
  struct Case {
    const char* what;
    // The fourth value of a candidate says that the file names a live socket; rows that leave it
    // out stand for files without one.
    std::vector<DropCandidate> candidates;
    // An index into the row's candidates, empty when there are none to choose from.
    std::optional<std::size_t> chosen;
  };
  // Files up to 5 s apart count as one call's, and 6 s apart as two, where the newer wins even
  // over a live socket. Within one call the live socket decides first, then the newer time, then
  // the format, then the name. In the last row the names differ by case alone: D sorts before d,
  // so index 1 wins although it is listed second.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adapter::ChooseDropFile(c.candidates), c.chosen);
  }
}

TEST(AgeProblem, RefusesAFileWrittenBeforeTheBoundOrAheadOfTheClock) {
  struct Case {
    const char* what;
    std::int64_t modified;
    // In seconds, while the file time beside it is in nanoseconds.
    int max_age;
    // An empty text means that the file is accepted.
    std::string problem;
  };
  // The bound itself still passes: 30 s is accepted and 31 s refused, and the same bound holds for
  // times ahead of the clock. Ages are told in their two largest units with the rest cut off, so 3
  // h 12 min 7 s reads 3 h 12 min.
  const Case cases[] = {
      {"just written", kNow - kSecond / 10, 30, ""},
      {"at the bound", kNow - 30 * kSecond, 30, ""},
      {"a little ahead: a coarse file time", kNow + 2 * kSecond, 30, ""},
      {"just past the bound", kNow - 31 * kSecond, 30,
       "written 31 s ago, more than 30 s before the door started: not this call's drop file"},
      {"an earlier call's, hours ago", kNow - (3 * 3600 + 12 * 60 + 7) * kSecond, 30,
       "written 3 h 12 min ago, more than 30 s before the door started: not this call's drop "
       "file"},
      {"a wider bound takes it", kNow - 90 * kSecond, 120, ""},
      {"days ago", kNow - 3 * kDay - 5 * 3600 * kSecond, 86400,
       "written 3 days 5 h ago, more than 86400 s before the door started: not this call's drop "
       "file"},
      {"from the future", kNow + (2 * 60 + 5) * kSecond, 30,
       "dated 2 min 5 s ahead of the clock, more than 30 s: it cannot be told for this call's "
       "drop file"},
      {"at the end of time", std::numeric_limits<std::int64_t>::max(), 30,
       "dated 87076 days 1 h ahead of the clock, more than 30 s: it cannot be told for this "
       "call's drop file"},
      {"at the start of time, beyond the range of a difference", std::numeric_limits<std::int64_t>::min(), 86400,
       "written 106751 days 23 h ago, more than 86400 s before the door started: not this "
       "call's drop file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clock is passed in, which lets the extreme rows be exact. From the lowest file time to
    // kNow is about 10.9e18 ns, more than 64 signed bits hold; the age expected is the largest
    // they can hold, 9223372036 s, or 106751 days 23 h.
    EXPECT_EQ(adapter::AgeProblem(c.modified, kNow, c.max_age), c.problem);
  }
}

}  // namespace
