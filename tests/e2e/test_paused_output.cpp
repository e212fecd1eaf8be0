// A caller who pauses the door's output (XOFF) and then types at a prompt:
// the echo cannot go out, and the door must wait for the XON without using
// the processor, on every kind of line. A door that spins there dies under a
// host's CPU-time limit and hands the caller back unchallenged.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "e2e/door_texts.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"
#include "modem_shim/modem_line.h"

namespace {

using e2e::Millis;
using namespace e2e::door_texts;

constexpr std::string_view kXoff = "\x13";
constexpr std::string_view kXon = "\x11";
// How long the paused door is watched, and the most processor time it may
// use meanwhile: a door that polls without sleeping uses nearly all of it.
constexpr Millis kWatched{1000};
constexpr double kMostCpuSeconds = 0.2;

// The processor time (user and system) `pid` has used so far, from
// /proc/<pid>/stat: its 14th and 15th fields, in clock ticks.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks and parentheses; the fields after it
  // start with the third.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

enum class Kind { kSocket, kPseudoTerminal, kSerialDevice };

void PrintTo(Kind kind, std::ostream* out) {
  *out << (kind == Kind::kSocket ? "socket" : kind == Kind::kPseudoTerminal ? "pty" : "serial");
}

// The door at its account prompt on one kind of line, the test as its caller.
class CallerLine {
 public:
  virtual ~CallerLine() = default;
  virtual pid_t DoorPid() = 0;
  virtual bool WaitForText(std::string_view text, Millis timeout = e2e::kDefaultTimeout) = 0;
  virtual void Send(std::string_view keys) = 0;
  virtual const e2e::VtScreen& Screen() = 0;
};

// The host's socket handed down and named by dosdevices/com2: the line
// itself obeys XON and XOFF.
class SocketCall : public CallerLine {
 public:
  SocketCall() : connection_(e2e::ConnectOverLoopback()) {
    node_.WriteCall("38400", "20");
    node_.LinkCom2("/proc/self/fd/" + std::to_string(e2e::kLineHandle));
    e2e::Launch launch;
    launch.line_socket = connection_.host.get();
    door_ = std::make_unique<e2e::HostedDoor>(node_, launch, connection_.caller.get());
  }
  pid_t DoorPid() override { return door_->Door().Pid(); }
  bool WaitForText(std::string_view text, Millis timeout) override {
    return door_->WaitForText(text, timeout);
  }
  void Send(std::string_view keys) override { EXPECT_TRUE(door_->Send(keys)); }
  const e2e::VtScreen& Screen() override { return door_->Screen(); }

 private:
  e2e::NodeDir node_;
  e2e::LoopbackConnection connection_;
  std::unique_ptr<e2e::HostedDoor> door_;
};

// A terminal line: the kernel's own IXON holds the output back.
class TerminalCall : public CallerLine {
 public:
  explicit TerminalCall(const e2e::CallSetup& setup) : door_(setup) {}
  pid_t DoorPid() override { return door_.Pid(); }
  bool WaitForText(std::string_view text, Millis timeout) override {
    return door_.WaitForText(text, timeout);
  }
  void Send(std::string_view keys) override { door_.Send(keys); }
  const e2e::VtScreen& Screen() override { return door_.CallerScreen(); }

 private:
  e2e::DoorRun door_;
};

// The caller's pseudo-terminal made a serial port with modem lines, DCD up,
// by the modem preload library: the door then also reads DCD four times a
// second while it waits.
e2e::CallSetup OnModem(modem_shim::ModemLine& line,
                       std::unique_ptr<modem_shim::ShimEnvironment>& environment) {
  e2e::CallSetup setup;
  setup.prepare = [&line, &environment](e2e::NodeDir& node) {
    const auto com2 = node.Path() / "dosdevices" / "com2";
    const auto device = std::filesystem::read_symlink(com2);
    environment = std::make_unique<modem_shim::ShimEnvironment>(line, device.string());
  };
  return setup;
}

class PausedCaller : public testing::TestWithParam<Kind> {
 protected:
  std::unique_ptr<CallerLine> Start() {
    switch (GetParam()) {
      case Kind::kSocket: return std::make_unique<SocketCall>();
      case Kind::kPseudoTerminal: return std::make_unique<TerminalCall>(e2e::CallSetup{});
      case Kind::kSerialDevice: {
        std::unique_ptr<modem_shim::ShimEnvironment> environment;
        return std::make_unique<TerminalCall>(OnModem(modem_, environment));
      }
    }
    return nullptr;
  }

  modem_shim::ModemLine modem_;
};

// The echo of the key waits for the XON; meanwhile the door sleeps, and the
// XON lets the echo out.
TEST_P(PausedCaller, AKeyTypedAtAPromptCostsNoProcessorTime) {
  std::unique_ptr<CallerLine> call = Start();
  ASSERT_TRUE(call->WaitForText(kAccountPrompt)) << call->Screen().Text();
  call->Send(kXoff);
  call->Send("1");

  const double before = CpuSeconds(call->DoorPid());
  EXPECT_FALSE(call->WaitForText("Account Number: 1", kWatched)) << "the echo came despite XOFF";
  const double used = CpuSeconds(call->DoorPid()) - before;
  EXPECT_LT(used, kMostCpuSeconds) << "the paused door used the processor";

  call->Send(kXon);
  EXPECT_TRUE(call->WaitForText("Account Number: 1")) << call->Screen().Text();
  if (GetParam() == Kind::kSerialDevice) {
    EXPECT_FALSE(modem_.Calls().empty()) << "the door did not take the line for a serial device";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, PausedCaller,
                         testing::Values(Kind::kSocket, Kind::kPseudoTerminal, Kind::kSerialDevice),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kSocket           ? "Socket"
                                  : info.param == Kind::kPseudoTerminal ? "PseudoTerminal"
                                                                        : "SerialDevice";
                         });

}  // namespace
