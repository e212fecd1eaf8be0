// The caller's identity as the adapter writes it to OTCALLER.DAT and the
// gate reads it back: whatever bytes or length a drop file's field has, the
// name stays on one line and starts no code.

#include "node/caller_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fakes/fake_platform.h"

namespace {

TEST(CleanCallerName, KeepsWhatAScreenAndALineCanHoldAndCutsAtForty) {
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"John Doe", "John Doe"},
      {"  John Doe \t", "John Doe"},
      {"Jo\r\nhn\x1b[2J Doe\x7f", "John[2J Doe"},
      {"~9John `M Doe", "9John M Doe"},
      {"J\xf6rg \x9b" "Caf\xe9", "J\xf6rg \x9b" "Caf\xe9"},
      {std::string(39, 'x') + " y", std::string(39, 'x')},
      {std::string(60, 'n'), std::string(40, 'n')},
      {"\r\n\t ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(node::CleanCallerName(c.text), c.name) << testing::PrintToString(c.text);
  }
}

TEST(CallerFile, TwoCrLfLinesReadBackAsWritten) {
  EXPECT_EQ(node::CallerFileText("4711", "John Doe"), "4711\r\nJohn Doe\r\n");
  EXPECT_EQ(node::CallerFileText("", "John Doe"), "\r\nJohn Doe\r\n");
  EXPECT_EQ(node::CallerFileText("47 11", "\nJohn"), "\r\nJohn\r\n");
  struct Case {
    std::string bytes;
    node::CallerIdentity caller;
  };
  const Case cases[] = {
      {"4711\r\nJohn Doe\r\n", {"4711", "John Doe"}},
      {"4711\nJohn Doe", {"4711", "John Doe"}},
      {"4711\rJohn Doe\r", {"4711", "John Doe"}},
      {"\r\nJohn Doe\r\n", {"", "John Doe"}},
      {"-1\r\n\x1b~John\r\n", {"", "John"}},
      {"1234567890123456789\r\nX\r\n", {"", "X"}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    node::CallerIdentity caller = node::ParseCallerFile(c.bytes);
    EXPECT_EQ(caller.number, c.caller.number) << testing::PrintToString(c.bytes);
    EXPECT_EQ(caller.name, c.caller.name) << testing::PrintToString(c.bytes);
  }
}

// No OTCALLER.DAT (a host that writes OTDOORS.DAT itself) is an unnamed
// caller and no problem; one the gate cannot read is unnamed and says why.
TEST(ReadCallerIdentity, NoFileIsAnUnnamedCallerAndAFolderIsAProblem) {
  fakes::TempDir dir;
  platform::Files files(dir.path());
  node::CallerReading none = node::ReadCallerIdentity(files);
  EXPECT_TRUE(none.identity.Unnamed());
  EXPECT_EQ(none.problem, "");

  dir.Write("otcaller.dat", "7\r\nJoe Caller\r\n");
  node::CallerReading found = node::ReadCallerIdentity(files);
  EXPECT_EQ(found.identity.number, "7");
  EXPECT_EQ(found.identity.name, "Joe Caller");

  std::filesystem::remove(dir.path() / "otcaller.dat");
  std::filesystem::create_directory(dir.path() / "OTCALLER.DAT");
  node::CallerReading folder = node::ReadCallerIdentity(files);
  EXPECT_TRUE(folder.identity.Unnamed());
  EXPECT_NE(folder.problem.find("is not a regular file"), std::string::npos) << folder.problem;
}

// A node whose host writes OTDOORS.DAT itself, after calls through the
// adapter: the OTCALLER.DAT left from then names nobody of this call, or
// every later caller would be counted as that one.
TEST(ReadCallerIdentity, AnOtcallerDatOlderThanTheCallsDoorFileIsAnEarlierCalls) {
  fakes::TempDir dir;
  platform::Files files(dir.path());
  dir.Write("OTCALLER.DAT", "4711\r\nJohn Doe\r\n");
  dir.Write("OTDOORS.DAT", "Someone Else\r\n\r\n\r\n\r\n38400\r\n");
  auto now = std::filesystem::last_write_time(dir.path() / "OTDOORS.DAT");
  struct Case {
    std::chrono::seconds before;
    bool named;
  };
  const Case cases[] = {{std::chrono::seconds(0), true},
                        {std::chrono::seconds(5), true},
                        {std::chrono::seconds(7), false},
                        {std::chrono::hours(72), false}};
  for (const Case& c : cases) {
    std::filesystem::last_write_time(dir.path() / "OTCALLER.DAT", now - c.before);
    node::CallerReading reading = node::ReadCallerIdentity(files);
    EXPECT_EQ(!reading.identity.Unnamed(), c.named) << c.before.count() << " s before";
    EXPECT_EQ(reading.problem.empty(), c.named) << reading.problem;
    if (!c.named) {
      EXPECT_NE(reading.problem.find("before OTDOORS.DAT: an earlier call's"), std::string::npos)
          << reading.problem;
    }
  }
}

}  // namespace
