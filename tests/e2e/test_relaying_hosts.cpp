// The real door under a host that relays its pseudo-terminal to the caller's
// TCP connection the way WWIV runs its STDIO doors: the relay passes on what the
// door wrote a piece at a time and turns each LF into CR LF on the way, the
// caller's socket stays open in the door (named by dosdevices/com2-hangup),
// and relaying stops the moment the door has ended. Whatever the door wrote
// must reach the caller all the same: the last screen of every outcome, and
// the farewell before a rejected caller's connection is shut down; also when
// the host holds the caller on a UNIX stream socket, whose counters tell the
// door nothing, and when the host had bytes of its own still on their way to
// the caller as the door began and relays late.

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"
#include "support/line_ends.h"

namespace {

using e2e::Millis;
using namespace e2e::door_texts;
using test_support::WithCrBeforeLf;

// How often the host's relay picks up what the door wrote, and the most it
// passes on at a time: a screen reaches the caller in pieces.
constexpr Millis kRelayTick{20};
constexpr std::size_t kRelayPiece = 32;

// How the host holds the caller's connection.
enum class Link { kTcp, kUnixStream };

// The host's and the caller's ends of a connection of that kind.
e2e::LoopbackConnection Connect(Link link) {
  if (link == Link::kTcp) return e2e::ConnectOverLoopback();
  int pair[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) e2e::SystemError("socketpair");
  return {e2e::Fd(pair[0]), e2e::Fd(pair[1])};
}

// What the host does besides relaying.
struct HostWays {
  Link link = Link::kTcp;
  // The relay passes on only what the door wrote this long ago (a busy host).
  Millis lag{0};
  // Before the door starts, the host writes to the caller until the
  // connection takes no more, and the caller reads none of it until the
  // door has opened its line: bytes still on their way as the door begins.
  bool backlog = false;
};

// The host, with the door running on its pty for one caller.
class RelayingHost {
 public:
  explicit RelayingHost(std::string_view level, HostWays ways = {})
      : ways_(ways), connection_(Connect(ways.link)) {
    node_.WriteCall("38400", level);
    node_.LinkCom2(pty_.SlavePath());
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(e2e::kLineHandle),
                                    node_.Path() / "dosdevices/com2-hangup");
    if (ways.backlog) FillTheConnection();
    e2e::Launch launch;
    launch.line_socket = connection_.host.get();
    launch.stdio = pty_.SlavePath();
    launch.stdio_is_terminal = true;
    door_ = std::make_unique<e2e::HostedDoor>(node_, launch, connection_.caller.get());
    if (ways.backlog) door_->StopReading();
    door_->Loop().Watch(doors_end_);
    door_->Loop().Watch(hosts_end_);
  }

  e2e::HostedDoor& Door() { return *door_; }
  const e2e::LoopbackConnection& Connection() const { return connection_; }
  // What the host wrote to the caller before the door started.
  const std::string& Backlog() const { return backlog_; }

  // The caller begins to read once the door has written to its pty: it
  // opened its line before that.
  bool StartReadingOnceTheDoorWrote() {
    bool wrote = Until([&] { return !doors_end_.Received().empty(); });
    door_->ResumeReading();
    return wrote;
  }

  // Waits until `done` holds, relaying meanwhile; false at the deadline.
  bool Until(const std::function<bool()>& done, Millis timeout = e2e::kDefaultTimeout) {
    e2e::Deadline deadline(timeout);
    for (;;) {
      Relay();
      if (done()) return true;
      if (deadline.Passed()) return false;
      door_->Loop().Once(std::min(deadline.Left(), kRelayTick));
    }
  }
  bool WaitForText(std::string_view text) {
    return Until([&] { return door_->Screen().Contains(text); });
  }
  void Send(std::string_view keys) { ASSERT_TRUE(door_->Send(keys)); }
  std::optional<e2e::ExitStatus> WaitExit() {
    Until([&] { return !door_->Door().Running(); });
    return door_->Door().Status();
  }

  // Everything the door wrote to its pty, relayed or not.
  std::string DoorWrote() {
    std::string wrote = doors_end_.Received();
    char chunk[4096];
    ssize_t n;
    while ((n = read(pty_.Master(), chunk, sizeof chunk)) > 0) {
      wrote.append(chunk, static_cast<std::size_t>(n));
    }
    return wrote;
  }

 private:
  // Small buffers both ways, so the connection is soon full; then the
  // host's bytes until it takes no more, some of them still in the host's
  // queue, not yet taken by the caller's side.
  void FillTheConnection() {
    int small = 4096;
    setsockopt(connection_.host.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(connection_.caller.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string line = "Welcome to the board. Please wait while the door starts.\r\n";
    for (;;) {
      ssize_t n =
          send(connection_.host.get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      backlog_.append(line, 0, static_cast<std::size_t>(n));
    }
    int queued = 0;
    ioctl(connection_.host.get(), SIOCOUTQ, &queued);
    EXPECT_GT(queued, 0) << "nothing of the host's is still on its way";
  }

  // One tick of the relay, both ways; once the door has ended, the host
  // passes on nothing more, not even what it read in the same moment. Of
  // what the door wrote, only what came at least the lag ago goes on.
  void Relay() {
    if (!relaying_) return;
    if (!door_->Door().Running()) {
      relaying_ = false;
      doors_end_.Detach();
      hosts_end_.Detach();
      return;
    }
    auto now = std::chrono::steady_clock::now();
    if (now < next_tick_) return;
    next_tick_ = now + kRelayTick;
    arrived_.push_back({now, doors_end_.Received().size()});
    std::size_t ready = from_door_;
    while (!arrived_.empty() && now - arrived_.front().at >= ways_.lag) {
      ready = arrived_.front().size;
      arrived_.pop_front();
    }
    std::string piece =
        doors_end_.Received().substr(from_door_, std::min(kRelayPiece, ready - from_door_));
    hosts_end_.Queue(WithCrBeforeLf(piece));
    from_door_ += piece.size();
    doors_end_.Queue(hosts_end_.Received().substr(from_caller_));
    from_caller_ = hosts_end_.Received().size();
    hosts_end_.FlushSome();
    doors_end_.FlushSome();
  }

  // How much the door had written by a tick of the relay.
  struct Arrived {
    std::chrono::steady_clock::time_point at;
    std::size_t size;
  };

  HostWays ways_;
  e2e::NodeDir node_;
  e2e::LoopbackConnection connection_;
  e2e::Pty pty_;
  std::unique_ptr<e2e::HostedDoor> door_;
  e2e::Endpoint doors_end_{pty_.Master()};
  e2e::Endpoint hosts_end_{connection_.host.get()};
  std::string backlog_;
  bool relaying_ = true;
  std::size_t from_door_ = 0;
  std::size_t from_caller_ = 0;
  std::deque<Arrived> arrived_;
  std::chrono::steady_clock::time_point next_tick_{};
};

enum class Outcome { kPassedBy, kAccepted, kRejected };

struct Call {
  const char* name;
  std::string level;
  Outcome outcome;
  std::vector<std::string> shown;  // on the caller's screen at the end
  HostWays ways{};
};

void PrintTo(const Call& call, std::ostream* out) { *out << call.name; }

class RelayingHostCall : public testing::TestWithParam<Call> {};

// Every byte the door wrote reaches the caller, with the relay's CR before
// each LF, and nothing was left unrelayed in the pty; then the caller is let
// go or handed back as the outcome wants.
TEST_P(RelayingHostCall, TheLastScreenReachesTheCallerWhole) {
  const Call& call = GetParam();
  RelayingHost host(call.level, call.ways);
  e2e::HostedDoor& door = host.Door();
  if (call.ways.backlog) {
    ASSERT_TRUE(host.StartReadingOnceTheDoorWrote());
  }
  if (call.outcome != Outcome::kPassedBy) {
    ASSERT_TRUE(host.WaitForText(kAccountPrompt)) << door.Screen().Text();
    if (call.outcome == Outcome::kRejected) {
      host.Send("9999\r");
      ASSERT_TRUE(host.WaitForText(kQuestion)) << door.Screen().Text();
      host.Send("n");
    } else {
      host.Send("1234\r");
      ASSERT_TRUE(host.WaitForText(kPasswordPrompt)) << door.Screen().Text();
      host.Send("secret99\r");
    }
  }
  auto status = host.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end in time";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, call.outcome == Outcome::kRejected ? e2e::kRejected : e2e::kCallerGoesOn);
  door.Loop().Once(Millis(0));

  const std::string wrote = host.DoorWrote();
  EXPECT_EQ(door.Received(), host.Backlog() + WithCrBeforeLf(wrote)) << door.Screen().Text();
  for (const std::string& text : call.shown) {
    EXPECT_TRUE(door.Screen().Contains(text)) << text << "\n" << door.Screen().Text();
  }
  EXPECT_EQ(door.Received().find("/dev/"), std::string::npos) << "a device path reached the caller";
  if (call.outcome == Outcome::kRejected) {
    EXPECT_TRUE(door.Received().ends_with("\a\r\r\n")) << "the bell came last";
    e2e::ExpectConnectionShutDown(door, host.Connection());
  } else {
    e2e::ExpectConnectionHandedBack(door, host.Connection());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RelayingHostCall,
    testing::Values(
        Call{"PassedBy", "5", Outcome::kPassedBy, {"Security level not flagged, passing by......."}},
        Call{"Accepted",
             "20",
             Outcome::kAccepted,
             {"Linux line driver 1.0: pseudo-terminal\n\nVerification Complete!",
              "Returning you to Tamberlyn BBS"}},
        Call{"Rejected", "20", Outcome::kRejected, {std::string(kFarewell)}},
        Call{"RejectedOnAUnixStream",
             "20",
             Outcome::kRejected,
             {std::string(kFarewell)},
             {Link::kUnixStream}},
        Call{"RejectedBehindTheHostsOwnBytesByALateRelay",
             "20",
             Outcome::kRejected,
             {std::string(kFarewell)},
             {Link::kTcp, Millis(400), true}}),
    [](const testing::TestParamInfo<Call>& info) { return info.param.name; });

}  // namespace
