// The sysop's commands of the real binary: `gate --check` on a good node and
// on setups that would switch the gate off unseen, `gate --init` with
// the items from files and through a terminal answering its questions (also
// when a SECURE.DAT appears meanwhile, or a signal ends it), and the real
// door on the node --init made.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"
#include "e2e/pty.h"
#include "gate/check.h"

namespace {

namespace fs = std::filesystem;
using e2e::HostedDoor;
using e2e::Launch;
using e2e::NodeDir;
using namespace e2e::door_texts;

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
      launch.argv = {e2e::GateBinary()};
      launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    } else {
      std::string line = shell_prefix + " exec '" + e2e::GateBinary() + "'";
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

// The warning the check gives where this machine has no log socket (a
// container without a log daemon), so a count of warnings holds either way.
int LogSocketWarnings() {
  struct stat info {};
  return stat("/dev/log", &info) == 0 && S_ISSOCK(info.st_mode) ? 0 : 1;
}

// The warning the check gives when run as root, whose rights are not the
// doors' (a test run in a container often is root).
int RootWarnings() { return geteuid() == 0 ? 1 : 0; }

std::string Warnings(int count) {
  return std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

// A node whose SECURE.DAT is `config`, its line linked to a pty of its own.
struct CheckedNode {
  explicit CheckedNode(std::string_view config) {
    // Only the owner may change the node, whatever the umask of the run.
    fs::create_directories(node.Path() / "dosdevices");
    for (const fs::path& folder : {node.Path(), node.Path() / "dosdevices", node.Drive(),
                                   node.Drive() / "OT", node.Drive() / "OT/DISPLAY"}) {
      fs::permissions(folder, fs::perms(0755));
    }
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
  EXPECT_TRUE(Has(out, "Armed (0 errors, " + Warnings(2 + LogSocketWarnings() + RootWarnings()) +
                           "): a caller at level 20 is challenged and can pass."))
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
    EXPECT_TRUE(Has(check.Output(), "ERROR    the open-file limit is 5 and the gate needs 8"))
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

// The example node that the package installs prints its items in its
// README: a node that still holds its SECURE.DAT is not armed, and the
// verdict says why without showing the items.
TEST(Check, TheExampleNodesItemsAreNotArmed) {
  std::ifstream example(std::string(TEST_SOURCE_DIR) + "/../demo/node/SECURE.DAT",
                        std::ios::binary);
  std::string config((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(config.empty());
  CheckedNode checked(config);
  Command check(checked.node, {"--check"});
  EXPECT_EQ(check.Exit(), kNotArmed) << check.Output();
  std::string out = check.Output();
  EXPECT_TRUE(Has(out, "ERROR    SECURE.DAT: the account number and the password are those of the"
                       " example node"))
      << out;
  EXPECT_TRUE(Has(out, "): anyone who read the example node's published items passes the"
                       " gate.\n"))
      << out;
  EXPECT_FALSE(Has(out, "secret-pass")) << out;
}

// The open-file limit --check asks for is what a call really takes, with the
// operator's terminal (the most descriptors a call uses): at that limit a
// flagged caller is challenged and accepted, one below it the gate ends
// quietly before the challenge.
TEST(Check, TheOpenFileLimitItAsksForIsWhatACallTakes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own under so low a limit";
#endif
  struct Case {
    std::uint64_t limit;
    int exit_status;
  };
  const Case cases[] = {{gate::kDescriptorsNeeded, e2e::kCallerGoesOn},
                        {gate::kDescriptorsNeeded - 1, e2e::kCouldNotRun}};
  for (const Case& c : cases) {
    SCOPED_TRACE("soft open-file limit " + std::to_string(c.limit));
    NodeDir node;
    e2e::Pty line;
    e2e::Pty operators;
    node.WriteCall("2400", "20");
    node.LinkCom2(line.SlavePath());
    Launch launch;
    launch.argv = {"/bin/sh", "-c",
                   "ulimit -S -n " + std::to_string(c.limit) + " && exec '" +
                       e2e::GateBinary() + "'"};
    launch.stdio = operators.SlavePath();
    HostedDoor door(node, launch, line.Master());
    e2e::Endpoint local(operators.Master());
    door.Loop().Watch(local);
    if (c.exit_status == e2e::kCallerGoesOn) {
      ASSERT_TRUE(door.WaitForText("Account Number")) << door.Screen().Text();
      door.Send("1234\r");
      ASSERT_TRUE(door.WaitForText("Password")) << door.Screen().Text();
      door.Send("secret99\r");
    }
    e2e::ExpectExited(door, c.exit_status);
    if (c.exit_status == e2e::kCallerGoesOn) {
      EXPECT_FALSE(local.Received().empty()) << "the operator's terminal was drawn on";
    }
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
  node.WriteCall("0", "20");
  Command bad(node, {"3", "5"});
  EXPECT_EQ(bad.Exit(), kBadUsage);
  EXPECT_EQ(bad.Output(), "gate: unknown command 3 (gate --help shows the commands)\n");
}

// Runs the real door in `node_dir` on a line of its own and answers its
// questions; true when the caller was accepted.
bool CallerAccepted(const NodeDir& site, const fs::path& node_dir, std::string_view password) {
  e2e::Pty line;
  fs::create_symlink(line.SlavePath(), node_dir / "dosdevices/com2");
  std::ofstream(node_dir / "OTDOORS.DAT") << e2e::DoorInfoFile("2400", "20");
  Launch launch;
  launch.argv = {"/bin/sh", "-c",
                 "cd '" + node_dir.string() + "' && exec '" + e2e::GateBinary() + "'"};
  HostedDoor door(site, launch, line.Master());
  bool asked = door.WaitForText(kAccountPrompt);
  door.Send("1234\r");
  asked = asked && door.WaitForText(kPasswordPrompt);
  door.Send(std::string(password) + "\r");
  door.WaitUntil([&] {
    return door.Screen().Contains(kAccepted) ||
           door.Screen().Contains(kSecondPrompt);
  });
  bool accepted = door.Screen().Contains(kAccepted);
  if (!accepted) {
    asked = asked && door.Screen().Contains(kSecondPrompt);
    door.Send(std::string(password) + "\r");
    asked = asked && door.WaitForText("Do you want to leave a message");
    door.Send("n");
  }
  auto status = door.WaitExit();
  fs::remove(node_dir / "dosdevices/com2");
  EXPECT_TRUE(asked) << door.Screen().Text();
  EXPECT_TRUE(status && status->exited);
  EXPECT_EQ(status ? status->code : -1, accepted ? e2e::kCallerGoesOn : e2e::kRejected);
  return accepted;
}

TEST(Init, WithTheItemsFromFilesMakesANodeTheDoorGuards) {
  NodeDir site;
  site.Write("acct.txt", "1234\n");
  site.Write("pw.txt", "secret99\n");
  fs::path node_dir = site.Path() / "node1";
  Command init(site, {"--init", node_dir.string(), "--level", "20", "--account-file",
                      (site.Path() / "acct.txt").string(), "--password-file",
                      (site.Path() / "pw.txt").string()});
  EXPECT_EQ(init.Exit(), kArmed) << init.Output();
  EXPECT_TRUE(Has(init.Output(), "Armed (0 errors")) << init.Output();
  EXPECT_FALSE(Has(init.Output(), "secret99"));

  Command check(site, {"--check", node_dir.string()});
  EXPECT_EQ(check.Exit(), kArmed) << check.Output();

  EXPECT_TRUE(CallerAccepted(site, node_dir, "secret99"));
  EXPECT_FALSE(CallerAccepted(site, node_dir, "wrongpw1"));
}

TEST(Init, AsksOnTheTerminalWithoutEchoingThePassword) {
  NodeDir site;
  fs::path node_dir = site.Path() / "node1";
  Command init(site, {"--init", node_dir.string()}, true);
  ASSERT_TRUE(init.WaitForOutput("Flagged security level (-32768..32767): ")) << init.Output();
  init.run->Send("twenty\r");
  ASSERT_TRUE(init.WaitForOutput("refused: the flagged level must be a decimal number"));
  init.run->Send("20\r");
  ASSERT_TRUE(init.WaitForOutput("Account number (4 to 15 characters): "));
  init.run->Send("12,34\r");
  ASSERT_TRUE(init.WaitForOutput("refused: the account number holds a comma"));
  init.run->Send("1234\r");
  ASSERT_TRUE(init.WaitForOutput("Password (8 to 30 characters, not shown): "));
  init.run->Send("secret99\r");
  ASSERT_TRUE(init.WaitForOutput("The password again: "));
  init.run->Send("secret98\r");
  ASSERT_TRUE(init.WaitForOutput("refused: the two passwords differ"));
  ASSERT_TRUE(init.WaitForOutput("Password (8 to 30 characters, not shown): ", 2));
  EXPECT_FALSE(fs::exists(node_dir)) << "nothing is made while items are asked for";
  init.run->Send("secret99\r");
  ASSERT_TRUE(init.WaitForOutput("The password again: ", 2));
  init.run->Send("secret99\r");
  ASSERT_TRUE(init.WaitForOutput("The board's name, for the completion screen (Enter for none): "));
  init.run->Send("The ~Eel Pit\r");
  ASSERT_TRUE(init.WaitForOutput("refused: the board's name holds a tilde"));
  init.run->Send("The Eel Pit\r");
  ASSERT_TRUE(init.WaitForOutput("Armed (0 errors")) << init.Output();
  EXPECT_EQ(init.Exit(), kArmed);
  std::string out = init.Output();
  EXPECT_FALSE(Has(out, "secret99")) << "the password was echoed";
  EXPECT_FALSE(Has(out, "secret98")) << "the password was echoed";
  EXPECT_TRUE(Has(out, "1234")) << "the account number is echoed as typed";
  EXPECT_TRUE(e2e::SameSettings(init.pty.Settings(), e2e::Pty().Settings()))
      << "the terminal echoes again";

  EXPECT_TRUE(CallerAccepted(site, node_dir, "secret99"));
  EXPECT_FALSE(CallerAccepted(site, node_dir, "wrongpw1"));
}

// Without a terminal to ask on, a missing item is refused and nothing made.
TEST(Init, WithoutATerminalRefusesAndLeavesNothingBehind) {
  NodeDir site;
  site.Write("acct.txt", "1234\n");
  fs::path node_dir = site.Path() / "node1";
  Command init(site, {"--init", node_dir.string(), "--level", "20", "--account-file",
                      (site.Path() / "acct.txt").string()});
  EXPECT_EQ(init.Exit(), kBadUsage);
  EXPECT_TRUE(Has(init.Output(), "gate --init: no terminal to ask on (/dev/tty: ")) << init.Output();
  EXPECT_FALSE(fs::exists(node_dir));
}

// The account number in the arguments would be in every user's list of
// processes while the password is asked: refused, with what to use instead.
TEST(Init, RefusesTheAccountNumberInTheArguments) {
  NodeDir site;
  fs::path node_dir = site.Path() / "node1";
  Command init(site, {"--init", node_dir.string(), "--level", "20", "--account", "1234"}, true);
  EXPECT_EQ(init.Exit(), kBadUsage);
  EXPECT_TRUE(Has(init.Output(), "gate: --account would show the account number to every user of"
                                 " this machine (in the list of processes): give --account-file"
                                 " FILE, or answer the question"))
      << init.Output();
  EXPECT_FALSE(Has(init.Output(), "Flagged security level")) << "nothing is asked";
  EXPECT_FALSE(fs::exists(node_dir));
}

// Types the answers to --init's questions, the password twice.
void AnswerQuestions(Command& init, std::string_view password) {
  ASSERT_TRUE(init.WaitForOutput("Flagged security level (-32768..32767): ")) << init.Output();
  init.run->Send("20\r");
  ASSERT_TRUE(init.WaitForOutput("Account number (4 to 15 characters): "));
  init.run->Send("1234\r");
  ASSERT_TRUE(init.WaitForOutput("Password (8 to 30 characters, not shown): "));
  init.run->Send(std::string(password) + "\r");
  ASSERT_TRUE(init.WaitForOutput("The password again: "));
  init.run->Send(std::string(password) + "\r");
  ASSERT_TRUE(init.WaitForOutput("The board's name, for the completion screen (Enter for none): "));
  init.run->Send("\r");
}

// A SECURE.DAT that another sysop (or anyone) puts in place while --init
// waits for its answers is kept: only --force replaces one.
TEST(Init, NeverReplacesASecureDatThatAppearedWhileItAsked) {
  NodeDir site;
  fs::path node_dir = site.Path() / "node1";
  Command init(site, {"--init", node_dir.string()}, true);
  ASSERT_TRUE(init.WaitForOutput("Flagged security level (-32768..32767): ")) << init.Output();
  fs::create_directories(node_dir);
  site.Write("node1/SECURE.DAT", "4321,theirs-99,30\r\n");
  AnswerQuestions(init, "secret99");
  EXPECT_EQ(init.Exit(), kBadUsage) << init.Output();
  EXPECT_TRUE(Has(init.Output(), (node_dir / "SECURE.DAT").string() +
                                     " appeared while --init asked its questions and is kept;"
                                     " --force replaces it"))
      << init.Output();
  std::ifstream kept(node_dir / "SECURE.DAT");
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "4321,theirs-99,30\r\n");
}

// A signal that ends --init while the password is asked for (the sysop's
// Ctrl-C, a closed terminal, a kill) leaves the terminal echoing again.
TEST(Init, AnEndingSignalAtThePasswordPutsTheEchoBack) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    NodeDir site;
    Command init(site, {"--init", (site.Path() / "node1").string()}, true);
    ASSERT_TRUE(init.WaitForOutput("Flagged security level (-32768..32767): "));
    init.run->Send("20\r");
    ASSERT_TRUE(init.WaitForOutput("Account number (4 to 15 characters): "));
    init.run->Send("1234\r");
    ASSERT_TRUE(init.WaitForOutput("Password (8 to 30 characters, not shown): "));
    ASSERT_TRUE(init.run->WaitUntil([&] { return (init.pty.Settings().c_lflag & ECHO) == 0; }));
    init.run->Door().Signal(signal_number);
    auto status = init.run->WaitExit();
    ASSERT_TRUE(status.has_value()) << signal_number;
    EXPECT_FALSE(status->exited) << signal_number;
    EXPECT_EQ(status->signal, signal_number);
    EXPECT_TRUE(e2e::SameSettings(init.pty.Settings(), e2e::Pty().Settings()))
        << "signal " << signal_number << ": the terminal does not echo";
    EXPECT_FALSE(fs::exists(site.Path() / "node1"));
  }
}

}  // namespace
