// The gate's command line: none is the door; the sysop's commands and their
// options; anything else is bad usage, never a door that reads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate/command_line.h"

namespace {

using Kind = gate::Command::Kind;

// One row pairs an argument list, without the program's name (the empty list is the door), with
// what parsing it must give.
struct LineCase {
  std::vector<std::string> arguments;
  Kind kind;
  // Stays "." when no directory is named, and on bad usage even if one was: "--check a b" expects
  // ".", not "a".
  std::string node_dir;
};

TEST(ParseCommandLine, TellsTheCommands) {
  // --reset-tries needs a caller first and may take a directory second, so "John Doe" alone leaves
  // the directory at ".". "--unnamed" counts as that caller in spite of its dashes, while an empty
  // caller is refused.
  const LineCase cases[] = {
      {{}, Kind::kDoor, "."},
      {{"--help"}, Kind::kHelp, "."},
      {{"-h"}, Kind::kHelp, "."},
      {{"--version"}, Kind::kVersion, "."},
      {{"--check"}, Kind::kCheck, "."},
      {{"--check", "/srv/bbs/node1"}, Kind::kCheck, "/srv/bbs/node1"},
      {{"--init"}, Kind::kInit, "."},
      {{"--init", "node2"}, Kind::kInit, "node2"},
      {{"--reset-tries", "John Doe"}, Kind::kResetTries, "."},
      {{"--reset-tries", "#4711", "/srv/bbs/node1"}, Kind::kResetTries, "/srv/bbs/node1"},
      {{"--reset-tries", "--unnamed"}, Kind::kResetTries, "."},
      // What hosts may pass by mistake is no command.
      {{"1"}, Kind::kBadUsage, "."},
      {{"1", "5"}, Kind::kBadUsage, "."},
      {{"--chek"}, Kind::kBadUsage, "."},
      {{"--check", "a", "b"}, Kind::kBadUsage, "."},
      {{"--help", "me"}, Kind::kBadUsage, "."},
      {{"--version", "2"}, Kind::kBadUsage, "."},
      {{"--init", "a", "b"}, Kind::kBadUsage, "."},
      {{"--init", "--level"}, Kind::kBadUsage, "."},
      {{"--init", "--colour", "red"}, Kind::kBadUsage, "."},
      {{"--init", "--force=yes"}, Kind::kBadUsage, "."},
      {{"--init", "--board"}, Kind::kBadUsage, "."},
      {{"--init", "--lockout"}, Kind::kBadUsage, "."},
      {{"--reset-tries"}, Kind::kBadUsage, "."},
      {{"--reset-tries", ""}, Kind::kBadUsage, "."},
      {{"--reset-tries", "a", "b", "c"}, Kind::kBadUsage, "."},
  };
  for (const LineCase& c : cases) {
    gate::Command command = gate::ParseCommandLine(c.arguments);
    std::string shown = testing::PrintToString(c.arguments);
    EXPECT_EQ(command.kind, c.kind) << shown;
    EXPECT_EQ(command.node_dir, c.node_dir) << shown;
    // Checked both ways: bad usage must bring an error text, and every other kind must leave it
    // empty.
    EXPECT_EQ(command.error.empty(), c.kind != Kind::kBadUsage) << shown << command.error;
  }
}

// A value may follow its option as the next argument or after "=", and the directory may stand
// between options. The "-20" after --level is its value, although it begins with a dash.
TEST(ParseCommandLine, TakesTheOptionsOfInitInAnyOrderAndForm) {
  gate::Command command = gate::ParseCommandLine(
      {"--init", "--level", "-20", "--account-file=acct.txt", "/srv/bbs/node3", "--password-file",
       "pw.txt", "--drive-c=/srv/bbs/c", "--board", "The Eel Pit", "--force"});
  // Stops the test on another kind, since the checks below read options that belong to --init.
  ASSERT_EQ(command.kind, Kind::kInit) << command.error;
  const gate::InitOptions& init = command.init;
  EXPECT_EQ(init.node_dir, "/srv/bbs/node3");
  EXPECT_EQ(command.node_dir, "/srv/bbs/node3");
  // The level is still text at this point; RunInit is what refuses one like "20x".
  EXPECT_EQ(init.level, "-20");
  EXPECT_EQ(init.account_file, std::filesystem::path("acct.txt"));
  EXPECT_EQ(init.password_file, std::filesystem::path("pw.txt"));
  EXPECT_EQ(init.drive_c, std::filesystem::path("/srv/bbs/c"));
  EXPECT_EQ(init.board, "The Eel Pit");
  EXPECT_TRUE(init.force);

  gate::Command lockout = gate::ParseCommandLine(
      {"--init", "--lockout-failures=5", "--lockout", "off", "--lockout-longest", "60"});
  ASSERT_EQ(lockout.kind, Kind::kInit) << lockout.error;
  // Lockout options are gathered as pairs, names without their dashes, in the order given;
  // comparing the whole vector checks that order too.
  EXPECT_EQ(lockout.init.settings,
            (std::vector<std::pair<std::string, std::string>>{
                {"lockout-failures", "5"}, {"lockout", "off"}, {"lockout-longest", "60"}}));

  // After "--" nothing is read as an option, so a name with a leading dash can be the directory.
  gate::Command bare = gate::ParseCommandLine({"--init", "--", "-odd-name"});
  ASSERT_EQ(bare.kind, Kind::kInit) << bare.error;
  EXPECT_EQ(bare.init.node_dir, "-odd-name");
  // Options not given stay unset rather than empty, which lets RunInit tell "keep what the node
  // has" from a new value.
  EXPECT_FALSE(bare.init.level || bare.init.account_file || bare.init.password_file ||
               bare.init.drive_c || bare.init.board || bare.init.force);
}

// Arguments are readable by every user of the machine while --init asks its
// questions, so a secret item there is refused, with what to use instead.
TEST(ParseCommandLine, RefusesSecretItemsInTheArguments) {
  // Both forms of passing a value are refused, and a proper --password-file beside --account does
  // not excuse it.
  const std::vector<std::string> cases[] = {
      {"--init", "--account", "1234"},
      {"--init", "node1", "--account=1234", "--password-file", "pw.txt"},
      {"--init", "--password", "secret99"},
  };
  for (const auto& arguments : cases) {
    gate::Command command = gate::ParseCommandLine(arguments);
    std::string shown = testing::PrintToString(arguments);
    EXPECT_EQ(command.kind, Kind::kBadUsage) << shown;
    EXPECT_NE(command.error.find("to every user of this machine"), std::string::npos) << shown;
    // This piece of text fits both --account-file and --password-file, so one search serves all
    // the cases.
    EXPECT_NE(command.error.find("-file FILE, or answer the question"), std::string::npos)
        << command.error;
  }
}

// Packaging reads the version from --version, one line with the number last.
TEST(VersionText, IsOneLineWithTheProjectsVersion) {
  std::string text = gate::VersionText();
  const std::string name = "gate (Ostrel Security Guard) ";
  // Must hold before the cut below: substr throws when the text is shorter than the name.
  ASSERT_TRUE(text.starts_with(name)) << text;
  std::string version = text.substr(name.size());
  EXPECT_FALSE(version.empty());
  // Only digits and dots may follow, up to the very end, so a trailing line end would fail here as
  // well.
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << text;
  EXPECT_NE(gate::UsageText().find("--version"), std::string::npos);
}

}  // namespace
