// The real door on a caller's TCP connection that the host accepted and hands
// down as an open descriptor named by dosdevices/com2. The test is the host,
// which keeps its own copy of the connection, and the caller at the far end.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/hosted_door.h"

namespace {

using e2e::ExpectConnectionHandedBack;
using e2e::ExpectConnectionShutDown;
using e2e::ExpectExitedZero;
using e2e::HostedDoor;
using e2e::Launch;
using e2e::LoopbackConnection;
using e2e::Millis;
using e2e::NodeDir;
using namespace e2e::door_texts;

// A node directory whose COM2 is the descriptor the host hands down.
void PrepareNode(const NodeDir& node, std::string_view level) {
  node.WriteCall("38400", level);
  node.LinkCom2("/proc/self/fd/" + std::to_string(e2e::kLineHandle));
}

struct Step {
  std::string wait_for;
  std::string keys;
};

enum class Outcome { kPassedBy, kAccepted, kRejected };

struct SocketCall {
  const char* name;
  std::string level;
  std::vector<Step> steps;
  Outcome outcome;
  std::string shown;  // on the caller's screen once the door ended
};

// Failure messages name the call rather than dump its bytes.
void PrintTo(const SocketCall& call, std::ostream* out) { *out << call.name; }

class SocketLine : public testing::TestWithParam<SocketCall> {};

TEST_P(SocketLine, EndsTheCallAndLeavesTheConnectionAsTheOutcomeWants) {
  const SocketCall& call = GetParam();
  NodeDir node;
  PrepareNode(node, call.level);
  LoopbackConnection connection = e2e::ConnectOverLoopback();
  Launch launch;
  launch.line_socket = connection.host.get();
  HostedDoor door(node, launch, connection.caller.get());

  for (const Step& step : call.steps) {
    ASSERT_TRUE(door.WaitForText(step.wait_for)) << "waiting for " << step.wait_for << "\n"
                                                 << door.Screen().Text();
    ASSERT_TRUE(door.Send(step.keys));
  }
  e2e::ExpectExited(door, call.outcome == Outcome::kRejected ? e2e::kRejected : e2e::kCallerGoesOn);

  EXPECT_TRUE(door.Screen().Contains(call.shown)) << door.Screen().Text();
  if (call.outcome == Outcome::kRejected) {
    ExpectConnectionShutDown(door, connection);
    EXPECT_FALSE(node.ReadMessageFile().has_value()) << "no message was asked for";
  } else {
    ExpectConnectionHandedBack(door, connection);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SocketLine,
    testing::Values(
        SocketCall{"PassBy", "5", {}, Outcome::kPassedBy,
                   "Security level not flagged, passing by......."},
        SocketCall{"Accepted",
                   "20",
                   {{std::string(kAccountPrompt), "1234\r"}, {"Password:", "secret99\r"}},
                   Outcome::kAccepted,
                   "Linux line driver 1.0: socket\n"
                   "\n"
                   "Verification Complete!"},
        SocketCall{"RejectedWithoutMessage",
                   "20",
                   {{std::string(kAccountPrompt), "9999\r"}, {std::string(kQuestion), "n"}},
                   Outcome::kRejected, std::string(kFarewell)},
        // A telnet client's Enter is CR LF: the LF must not answer the question.
        SocketCall{"TelnetEnterThenNo",
                   "20",
                   {{std::string(kAccountPrompt), "9999\r\n"}, {std::string(kQuestion), "n"}},
                   Outcome::kRejected, std::string(kFarewell)}),
    [](const testing::TestParamInfo<SocketCall>& info) { return info.param.name; });

// The caller closes the connection at the account prompt: the door hears it
// as the carrier lost, runs the rejection out and ends promptly.
TEST(SocketLineHangUp, CallerClosingAtTheAccountPromptEndsTheDoorWithinTwoSeconds) {
  NodeDir node;
  PrepareNode(node, "20");
  LoopbackConnection connection = e2e::ConnectOverLoopback();
  Launch launch;
  launch.line_socket = connection.host.get();
  HostedDoor door(node, launch, connection.caller.get());
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("12"));
  ASSERT_TRUE(door.WaitForText("Account Number: 12"));

  door.StopReading();
  connection.caller.Close();

  e2e::ExpectExited(door, e2e::kRejected, Millis(2000));
  errno = 0;
  EXPECT_EQ(send(connection.host.get(), "x", 1, MSG_NOSIGNAL), -1)
      << "the door hangs a rejected caller up";
}

}  // namespace
