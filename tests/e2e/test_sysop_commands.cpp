// The sysop's commands of the real binary: `gate --check` on a good node and
// on the setups that used to switch the gate off unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"

namespace {

namespace fs = std::filesystem;
using e2e::HostedDoor;
using e2e::Launch;
using e2e::NodeDir;

constexpr int kArmed = 0;
constexpr int kNotArmed = 1;
constexpr int kBadUsage = 2;

// A command of the gate run in `node` with a pseudo-terminal as its
// standard input, output and error (and as its controlling terminal, so
// /dev/tty is that pty, when `terminal`).
struct Command {
  Command(const NodeDir& node, std::vector<std::string> arguments, bool terminal = false,
          std::string shell_prefix = "") {
    Launch launch;
    if (shell_prefix.empty()) {
      launch.argv = {GATE_BINARY};
      launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    } else {
      std::string line = shell_prefix + " exec '" + GATE_BINARY + "'";
      for (const std::string& argument : arguments) line += " '" + argument + "'";
      launch.argv = {"/bin/sh", "-c", line};
    }
    launch.stdio = pty.SlavePath();
    launch.stdio_is_terminal = terminal;
    run = std::make_unique<HostedDoor>(node, launch, pty.Master());
  }
  // What the command wrote, line ends as "\n".
  std::string Output() const {
    std::string text = run->Received();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }
  // Waits until `part` was written `times` times in all.
  bool WaitForOutput(std::string_view part, int times = 1) {
    return run->WaitUntil([&] {
      std::string out = Output();
      int seen = 0;
      for (auto at = out.find(part); at != std::string::npos; at = out.find(part, at + 1)) ++seen;
      return seen >= times;
    });
  }
  int Exit() {
    auto status = run->WaitExit();
    return status && status->exited ? status->code : -1;
  }
  e2e::Pty pty;
  std::unique_ptr<HostedDoor> run;
};

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A node whose SECURE.DAT is `config`, its line linked to a pty of its own.
struct CheckedNode {
  explicit CheckedNode(std::string_view config) {
    node.Write("SECURE.DAT", config);
    fs::permissions(node.Path() / "SECURE.DAT", fs::perms::owner_read | fs::perms::owner_write);
    node.Write("OTDOORS.DAT", e2e::DoorInfoFile("2400", "20"));
    node.LinkCom2(line.SlavePath());
  }
  NodeDir node;
  e2e::Pty line;
};

TEST(Check, AGoodNodeIsArmed) {
  CheckedNode checked("1234,secret99,20\r\n");
  Command check(checked.node, {"--check", checked.node.Path().string()});
  EXPECT_EQ(check.Exit(), kArmed) << check.Output();
  std::string out = check.Output();
  EXPECT_TRUE(Has(out, "flagged level 20 (item 3)")) << out;
  EXPECT_TRUE(Has(out, "a pseudo-terminal this user can open")) << out;
  EXPECT_TRUE(Has(out, "Armed (0 errors, 1 warning): a caller at level 20 is challenged and can"
                       " pass."))
      << out;
  EXPECT_FALSE(Has(out, "secret99"));
  // Reading is all it does: the line was never opened, nothing was written.
  EXPECT_EQ(checked.line.Settings().c_lflag, e2e::Pty().Settings().c_lflag);
  EXPECT_FALSE(checked.node.ReadMessageFile().has_value());
}

// The three setups that let flagged callers through, or locked them all
// out, without a sign.
TEST(Check, NamesTheSetupsThatSwitchedTheGateOff) {
  {
    CheckedNode blank_lines("1234\r\n\r\nsecret99\r\n\r\n20\r\n");
    Command check(blank_lines.node, {"--check"});
    EXPECT_EQ(check.Exit(), kNotArmed);
    std::string out = check.Output();
    EXPECT_TRUE(Has(out, "ERROR    item 2 (the password) is empty")) << out;
    EXPECT_TRUE(Has(out, "ERROR    item 3 (the flagged level) is not a number")) << out;
    EXPECT_TRUE(Has(out, "NOT ARMED (2 errors")) << out;
    EXPECT_FALSE(Has(out, "secret99"));
  }
  {
    CheckedNode low_limit("1234,secret99,20\r\n");
    Command check(low_limit.node, {"--check"}, false, "ulimit -n 5 &&");
    EXPECT_EQ(check.Exit(), kNotArmed);
    EXPECT_TRUE(Has(check.Output(), "ERROR    the open-file limit is 5 and the gate needs 7"))
        << check.Output();
  }
  {
    CheckedNode dollar("1234,$money$99,20\r\n");
    Command check(dollar.node, {"--check"});
    EXPECT_EQ(check.Exit(), kArmed) << "a clear password a caller can type";
    EXPECT_TRUE(Has(check.Output(), "begins with \"$\" but libcrypt takes it for no hash"))
        << check.Output();
  }
}

TEST(Commands, HelpVersionAndBadUsage) {
  NodeDir node;
  Command help(node, {"--help"});
  EXPECT_EQ(help.Exit(), 0);
  EXPECT_TRUE(Has(help.Output(), "gate --check [NODE_DIR]"));
  EXPECT_TRUE(Has(help.Output(), "--version"));

  Command version(node, {"--version"});
  EXPECT_EQ(version.Exit(), 0);
  EXPECT_EQ(version.Output(), "gate (Ostrel Security Guard) 1.0\n");

  // Arguments a host might pass never make a door run.
  node.Write("OTDOORS.DAT", e2e::DoorInfoFile("0", "20"));
  node.Write("SECURE.DAT", "1234,secret99,20\r\n");
  Command bad(node, {"3", "5"});
  EXPECT_EQ(bad.Exit(), kBadUsage);
  EXPECT_EQ(bad.Output(), "gate: unknown command 3 (gate --help shows the commands)\n");
}

}  // namespace
