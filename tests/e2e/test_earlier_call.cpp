// A second call on a node whose earlier call's door still runs: the earlier
// caller is gone but their host is still there, so the gate waits at a
// prompt on a pty nobody types at (a host that gives the node to the next
// caller before its door ended). The new call's run-gate ends the earlier
// door first and only then clears the marks, takes the log and runs: the two
// calls never share a mark, a log or an outcome record.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/host_standins.h"
#include "e2e/hosted_door.h"
#include "node/outcome.h"
#include "support/host_files.h"

namespace {

using e2e::HostedDoor;
using e2e::Millis;
using e2e::NodeDir;
using namespace e2e::door_texts;

// The grace the new call gives an earlier door that does not end (5 s),
// and the second it waits after SIGKILL, with room for a loaded machine.
constexpr Millis kPastTheGrace{10000};

// One call on the node: its own pty as a forkpty host gives it, run-gate on
// the node, and this call's drop file written just before.
class Call {
 public:
  explicit Call(const NodeDir& node) {
    node.Write("door32.sys", test_support::Door32Sys("0", "-1", "38400", "20", "\n"));
    e2e::Launch launch;
    launch.argv = {e2e::DoorCommandBinary(), "."};
    launch.stdio = pty_.SlavePath();
    launch.stdio_is_terminal = true;
    door_.emplace(node, launch, pty_.Master());
  }
  HostedDoor& Door() { return *door_; }

 private:
  e2e::Pty pty_;
  std::optional<HostedDoor> door_;
};

// The lines of `text` that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.starts_with(prefix)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// True when the process `pid` is gone or has ended and waits to be reaped.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z';
}

// The new caller logs in; nothing of the earlier call is left to hang them
// up or to speak for their call.
void ExpectTheNewCallAlone(const NodeDir& node, Call& later) {
  HostedDoor& door = later.Door();
  ASSERT_TRUE(door.Send("1234\r"));
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("secret99\r"));
  e2e::ExpectExitedZero(door);

  EXPECT_FALSE(e2e::HasHangupFile(node.Path())) << "the earlier call's mark is left";
  std::optional<node::Outcome> outcome = node::ReadOutcome(node.Path());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->process, door.Door().Pid());
  EXPECT_EQ(outcome->end, node::CallEnd::kAccepted);
  std::string log = e2e::ReadWholeFile(node.Path() / "run-gate.log");
  std::vector<std::string> gate_lines = LinesStartingWith(log, "gate: ");
  ASSERT_EQ(gate_lines.size(), 1u) << log;
  EXPECT_TRUE(gate_lines[0].ends_with(": accepted")) << log;
  EXPECT_EQ(LinesStartingWith(log, "gate-adapter: ").size(), 1u) << log;
  EXPECT_TRUE(log.ends_with("run-gate: the gate ended 0: the caller goes on (exit 0)\n")) << log;
}

// The earlier caller was typing a message when they went: SIGHUP is a lost
// carrier to the earlier gate, so its rejection runs out its way (the line
// typed so far is kept) before the new call starts.
TEST(EarlierCall, IsEndedFirstAndItsRejectionRunsOut) {
  NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  Call earlier(node);
  HostedDoor& gone = earlier.Door();
  ASSERT_TRUE(gone.WaitForText(kAccountPrompt)) << gone.Screen().Text();
  ASSERT_TRUE(gone.Send("9999\r"));
  ASSERT_TRUE(gone.WaitForText(kQuestion)) << gone.Screen().Text();
  ASSERT_TRUE(gone.Send("y"));
  ASSERT_TRUE(gone.WaitForText(kInstructions)) << gone.Screen().Text();
  ASSERT_TRUE(gone.Send("half a li"));
  ASSERT_TRUE(gone.WaitForText("half a li")) << gone.Screen().Text();

  Call later(node);
  ASSERT_TRUE(later.Door().WaitForText(kAccountPrompt)) << later.Door().Screen().Text();
  ASSERT_TRUE(gone.Door().Reap()) << "the new call ran before the earlier door ended";
  EXPECT_TRUE(gone.Door().Status()->exited) << "signal " << gone.Door().Status()->signal;
  EXPECT_EQ(gone.Door().Status()->code, e2e::kRejected);
  EXPECT_EQ(node.ReadMessageFile(), "half a li\r\n\r\n") << "the earlier rejection was cut short";
  ExpectTheNewCallAlone(node, later);
  std::string log = e2e::ReadWholeFile(node.Path() / "run-gate.log");
  EXPECT_NE(log.find("run-gate: an earlier call's door still runs on the node"),
            std::string::npos)
      << log;
}

// An earlier door that does not end on SIGHUP (both its processes stopped)
// is SIGKILLed once the grace time is over, and the new call goes on.
TEST(EarlierCall, ThatIgnoresTheHangUpIsKilledAfterTheGrace) {
  NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  Call earlier(node);
  HostedDoor& stuck = earlier.Door();
  ASSERT_TRUE(stuck.WaitForText(kAccountPrompt)) << stuck.Screen().Text();
  std::vector<pid_t> gate = e2e::Children(stuck.Door().Pid());
  ASSERT_EQ(gate.size(), 1u);
  ASSERT_EQ(kill(gate[0], SIGSTOP), 0);
  stuck.Door().Signal(SIGSTOP);

  Call later(node);
  ASSERT_TRUE(later.Door().WaitForText(kAccountPrompt, kPastTheGrace))
      << later.Door().Screen().Text();
  ASSERT_TRUE(stuck.Door().Reap()) << "the new call ran before the earlier door ended";
  EXPECT_FALSE(stuck.Door().Status()->exited);
  EXPECT_EQ(stuck.Door().Status()->signal, SIGKILL);
  EXPECT_TRUE(Ended(gate[0])) << "the earlier gate is still there";
  ExpectTheNewCallAlone(node, later);
  std::string log = e2e::ReadWholeFile(node.Path() / "run-gate.log");
  EXPECT_NE(log.find("still there after the grace time: SIGKILL"), std::string::npos) << log;
}

}  // namespace
