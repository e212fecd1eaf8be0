// A caller who holds Ctrl-C, Ctrl-\ or Ctrl-Z from the first moment of the
// call, on a host that starts the door as forkpty does: a fresh pty as the
// door's controlling terminal and its standard input, output and error, in
// the kernel's default (cooked) mode, so that until the gate sets the line
// raw the terminal turns those keys into SIGINT, SIGQUIT and SIGTSTP for the
// door's process group. Many calls run side by side, each sent its key every
// millisecond; every one must be challenged and end as the rejected caller's
// answers say. The program's own first instruction is where /proc/PID/status
// first shows the key's signal taken from its default action (ignored, or
// caught by the gate's handlers); keys from there on must never end a call.
// The time between the host's exec and that instruction (the dynamic
// loader's work) belongs to every dynamically linked program: keys from exec
// on are measured and reported, and any call they end must have ended before
// the program took the signal.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/endpoint.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/host_standins.h"
#include "support/host_files.h"

namespace {

using e2e::Millis;
using namespace e2e::door_texts;

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

constexpr int kCalls = 40;
constexpr Millis kKeyEvery{1};
// A call that is not over by then has been stopped or hangs.
constexpr Millis kCallLimit{20000};

// The bit of `signal_number` in the signal masks of /proc/PID/status.
unsigned long long SignalBit(int signal_number) { return 1ULL << (signal_number - 1); }

// True when /proc/`pid`/status says the process ignores `signal_number` or
// catches it: its own code has taken the signal from the default action.
bool Taken(pid_t pid, int signal_number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  bool taken = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("SigIgn:") && !line.starts_with("SigCgt:")) continue;
    taken = taken || (std::stoull(line.substr(7), nullptr, 16) & SignalBit(signal_number)) != 0;
  }
  return taken;
}

// The state letter of /proc/`pid`/stat: T once the process is stopped.
char State(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

enum class Program { kDoorCommand, kGate };
enum class From { kExec, kFirstInstruction };

struct KeyCase {
  const char* name;
  char key;
  int signal_number;  // what the terminal makes of it
  Program program;
  From from;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// One call: a node of its own, the pty the host made, the caller at its
// master, and the door started on it.
class KeyCall {
 public:
  explicit KeyCall(const KeyCase& c) : case_(c) {
    if (c.program == Program::kDoorCommand) {
      node_.Write("SECURE.DAT", e2e::kFlaggedConfig);
      node_.Write("door32.sys", test_support::Door32Sys("0", "-1", "38400", "20", "\n"));
    } else {
      node_.WriteCall("38400", "20");
      node_.LinkCom2(pty_.SlavePath());
    }
    e2e::Command command;
    command.argv = {c.program == Program::kDoorCommand ? e2e::DoorCommandBinary()
                                                       : e2e::GateBinary()};
    if (c.program == Program::kDoorCommand) command.argv.push_back(".");
    command.dir = node_.Path();
    command.stdio = pty_.SlavePath();
    command.controlling_terminal = true;
    door_.emplace(command);
    exec_ = Clock::now();
    keys_ = c.from == From::kExec;
    Step();
  }

  // Sends the key while the call is at its start and again once the caller
  // has answered (the gate puts the line back as it found it, cooked, before
  // the door ends), reads the caller's side, and answers the prompts: a
  // wrong account number, no message.
  void Step() {
    if (Over()) return;
    if (!taken_seen_ && Taken(door_->Pid(), case_.signal_number)) {
      taken_seen_ = true;
      time_to_take_ = std::chrono::duration_cast<Micros>(Clock::now() - exec_);
    }
    keys_ = keys_ || taken_seen_;
    if (keys_ && (!challenged_ || answered_)) {
      ssize_t sent = write(pty_.Master(), &case_.key, 1);
      (void)sent;
      ++keys_sent_;
    }
    caller_.Drain();
    if (!challenged_ && caller_.Screen().Contains(kAccountPrompt)) {
      challenged_ = true;
      caller_.WriteAll("9999\r");
    }
    if (challenged_ && !answered_ && caller_.Screen().Contains(kQuestion)) {
      answered_ = true;
      caller_.WriteAll("n");
    }
    door_->Reap();
  }

  // True once the door has ended and been reaped.
  bool Over() const { return !door_->Running(); }
  // What went wrong, or empty when the call went as a rejected one should.
  std::string Fault() const {
    if (!door_->Status()) {
      return State(door_->Pid()) == 'T' ? "stopped" : "still running";
    }
    const e2e::ExitStatus& status = *door_->Status();
    if (!status.exited) return std::string("killed by SIG") + sigabbrev_np(status.signal);
    if (status.code != e2e::kRejected) return "ended " + std::to_string(status.code);
    if (!challenged_) return "never challenged";
    if (!taken_seen_) return "the signal was never taken from its default action";
    if (!e2e::HasHangupFile(node_.Path())) return "no HANGUP.NOW";
    return {};
  }
  // True when the call ended before the program was seen taking the key's
  // signal: in the loader's time.
  bool EndedBeforeItsFirstInstruction() const { return !taken_seen_; }
  // How long after exec the program was first seen taking the signal.
  std::optional<Micros> TimeToTake() const { return time_to_take_; }
  // How many keys the caller sent.
  int KeysSent() const { return keys_sent_; }
  // Ends a door that is stopped or hangs.
  void Kill() { door_->Kill(); }

 private:
  KeyCase case_;
  e2e::NodeDir node_;
  e2e::Pty pty_;
  e2e::Endpoint caller_{pty_.Master()};
  std::optional<e2e::ChildProcess> door_;
  bool keys_ = false;
  bool taken_seen_ = false;
  Clock::time_point exec_;
  std::optional<Micros> time_to_take_;
  bool challenged_ = false;
  bool answered_ = false;
  int keys_sent_ = 0;
};

class HeldKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(HeldKeys, NeitherEndNorStopTheCall) {
  const KeyCase& c = GetParam();
  std::vector<std::unique_ptr<KeyCall>> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(std::make_unique<KeyCall>(c));
    for (auto& call : calls) call->Step();
  }
  e2e::Deadline deadline(kCallLimit);
  for (;;) {
    bool all_over = true;
    for (auto& call : calls) {
      call->Step();
      all_over = all_over && call->Over();
    }
    if (all_over || deadline.Passed()) break;
    poll(nullptr, 0, static_cast<int>(kKeyEvery.count()));
  }

  int failed = 0;
  int before_first_instruction = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::string fault = calls[i]->Fault();
    if (fault.empty()) continue;
    ++failed;
    bool early = calls[i]->EndedBeforeItsFirstInstruction();
    if (early) ++before_first_instruction;
    if (c.from == From::kFirstInstruction || !early) {
      ADD_FAILURE() << "call " << i << ": " << fault << " after " << calls[i]->KeysSent()
                    << " keys";
    }
    calls[i]->Kill();
  }
  Micros slowest{0};
  int taking = 0;
  for (const auto& call : calls) {
    if (!call->TimeToTake()) continue;
    ++taking;
    slowest = std::max(slowest, *call->TimeToTake());
  }
  std::printf(
      "%s: %d of %d calls failed, %d of them before the program's first instruction; "
      "%d calls were seen taking the signal, at most %lld us after exec\n",
      c.name, failed, kCalls, before_first_instruction, taking,
      static_cast<long long>(slowest.count()));
  RecordProperty("failed", failed);
  RecordProperty("before_first_instruction", before_first_instruction);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeys,
    testing::Values(
        KeyCase{"DoorCommandCtrlCFromItsFirstInstruction", '\x03', SIGINT, Program::kDoorCommand,
                From::kFirstInstruction},
        KeyCase{"DoorCommandCtrlBackslashFromItsFirstInstruction", '\x1c', SIGQUIT,
                Program::kDoorCommand, From::kFirstInstruction},
        KeyCase{"DoorCommandCtrlZFromItsFirstInstruction", '\x1a', SIGTSTP, Program::kDoorCommand,
                From::kFirstInstruction},
        KeyCase{"GateCtrlCFromItsFirstInstruction", '\x03', SIGINT, Program::kGate,
                From::kFirstInstruction},
        KeyCase{"GateCtrlBackslashFromItsFirstInstruction", '\x1c', SIGQUIT, Program::kGate,
                From::kFirstInstruction},
        KeyCase{"GateCtrlZFromItsFirstInstruction", '\x1a', SIGTSTP, Program::kGate,
                From::kFirstInstruction},
        KeyCase{"DoorCommandCtrlCFromExec", '\x03', SIGINT, Program::kDoorCommand, From::kExec},
        KeyCase{"DoorCommandCtrlBackslashFromExec", '\x1c', SIGQUIT, Program::kDoorCommand,
                From::kExec},
        KeyCase{"DoorCommandCtrlZFromExec", '\x1a', SIGTSTP, Program::kDoorCommand, From::kExec},
        KeyCase{"GateCtrlCFromExec", '\x03', SIGINT, Program::kGate, From::kExec},
        KeyCase{"GateCtrlBackslashFromExec", '\x1c', SIGQUIT, Program::kGate, From::kExec},
        KeyCase{"GateCtrlZFromExec", '\x1a', SIGTSTP, Program::kGate, From::kExec}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
