// run-gate: the door command of the gate, the same on every Linux BBS host.
// It goes into the node directory, puts back the entries the gate needs,
// runs gate-adapter and then the gate it was installed with (both beside
// it), passes the host's hang-up signals on to the gate, and ends with the
// gate's exit status: 0 the caller goes on, 1 rejected, 2 not challenged.
// Nothing it or the adapter says reaches the caller's screen: it goes to
// run-gate.log in the node directory, or to the system log when there is
// none.

#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/options.h"
#include "gate/system_log.h"
#include "rungate/child_run.h"
#include "rungate/node_setup.h"
#include "rungate/options.h"
#include "rungate/outcome.h"

namespace {

constexpr mode_t kNewDirMode = 0755;  // no one but the owner may change a node
constexpr std::string_view kVersion = "run-gate (Ostrel Security Guard) " RUN_GATE_VERSION;

// Where the door command says what happened: run-gate.log once it is open,
// else the system log (as "gate", beside the gate's own lines).
class CallLog {
 public:
  void Opened() { open_ = true; }
  void Say(const std::string& text) {
    if (open_) {
      rungate::Note(text);
    } else {
      gate::WriteSystemLog(LOG_ERR, "run-gate: " + text);
    }
  }

 private:
  bool open_ = false;
};

// Hangs the caller up as far as the door command can: HANGUP.NOW for the
// hosts that act on it, and a shutdown of the call's own socket.
void HangUp(const rungate::Options& options, bool adapter_succeeded, bool in_node, CallLog& log) {
  if (in_node && !rungate::LeaveHangupFile()) {
    const char* error = std::strerror(errno);
    log.Say(std::string("cannot create HANGUP.NOW: ") + error);
  }
  adapter::ParsedOptions adapter_options = adapter::ParseOptions(
      std::vector<std::string_view>(options.adapter_args.begin(), options.adapter_args.end()));
  for (int fd : rungate::CallersSockets(adapter_options.options, adapter_succeeded)) {
    shutdown(fd, SHUT_RDWR);
    log.Say("the caller's socket on descriptor " + std::to_string(fd) + " shut down");
  }
}

// Ends the run as `outcome` says, and says so.
int Finish(const rungate::Outcome& outcome, const rungate::Options& options, bool adapter_succeeded,
           bool in_node, CallLog& log) {
  log.Say(outcome.text + " (exit " + std::to_string(outcome.status) + ")");
  if (outcome.hang_up) HangUp(options, adapter_succeeded, in_node, log);
  return outcome.status;
}

// Goes into the node directory; a --nodes node that is missing is made, so
// that a host which numbers its nodes as calls come needs none made ahead.
std::string EnterNode(const rungate::Options& options) {
  std::string node = rungate::NodeDirectory(options);
  if (options.nodes_dir && mkdir(node.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
    const char* error = std::strerror(errno);
    return "cannot make the node directory " + node + ": " + error;
  }
  if (chdir(node.c_str()) != 0) {
    const char* error = std::strerror(errno);
    return "cannot enter the node directory " + node + ": " + error;
  }
  return {};
}

// Puts back the entries a node needs on every call.
void PrepareNode(const rungate::Options& options, CallLog& log) {
  for (const std::string& name : rungate::RemoveHangupFiles()) {
    log.Say("removed " + name + " left by an earlier call");
  }
  if (options.drive_c) {
    std::string problem = rungate::PointDriveC(*options.drive_c);
    if (!problem.empty()) log.Say("--drive-c: " + problem);
  }
  if (options.secure) {
    std::string problem = rungate::LinkSharedSecure(*options.secure);
    if (!problem.empty()) log.Say("--secure: " + problem);
  }
}

// How far a call got, for ending it soundly when run-gate itself fails.
struct CallState {
  bool fail_closed = false;
  bool in_node = false;
  std::optional<int> status;
};

int Run(int argc, char** argv, CallState& state) {
  rungate::SilenceStandardError();
  rungate::HangUpSignals signals;
  CallLog log;
  std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  rungate::ParsedOptions parsed = rungate::ParseOptions(args);
  const rungate::Options& options = parsed.options;
  if (parsed.ok() && options.help) {
    std::cout << rungate::kUsage << "\nSee run-gate(1).\n";
    return 0;
  }
  if (parsed.ok() && options.version) {
    std::cout << kVersion << '\n';
    return 0;
  }
  if (!parsed.ok()) {
    log.Say(parsed.error + "; " + std::string(rungate::kUsage));
    return rungate::kNotChallenged;
  }
  state.fail_closed = options.fail_closed;
  if (std::string problem = EnterNode(options); !problem.empty()) {
    return Finish(rungate::NotChallenged(problem, options.fail_closed), options, false, false, log);
  }
  state.in_node = true;
  if (rungate::OpenCallLog()) log.Opened();
  PrepareNode(options, log);

  std::string own = rungate::OwnDirectory();
  std::vector<std::string> adapter_argv = {"gate-adapter"};
  adapter_argv.insert(adapter_argv.end(), options.adapter_args.begin(), options.adapter_args.end());
  rungate::ChildEnd adapter = signals.Run(own + "/gate-adapter", adapter_argv, false);
  bool adapter_succeeded = adapter.exited && adapter.code == 0;
  std::optional<rungate::ChildEnd> gate;
  if (adapter_succeeded && !signals.Any()) gate = signals.Run(own + "/gate", {"gate"}, true);
  for (const std::string& line : signals.Seen()) log.Say(line);
  rungate::Outcome outcome = rungate::DecideOutcome(adapter, gate, options.fail_closed);
  state.status = outcome.status;
  return Finish(outcome, options, adapter_succeeded, true, log);
}

}  // namespace

// A failure of run-gate itself (a file system failing under it, no memory)
// still ends the call as far as it got: with the gate's status once there is
// one, else as a caller not challenged, hung up when told to fail closed.
int main(int argc, char** argv) {
  CallState state;
  try {
    return Run(argc, argv, state);
  } catch (...) {
    if (state.status) return *state.status;
    if (state.fail_closed && state.in_node) rungate::LeaveHangupFile();
    return rungate::kNotChallenged;
  }
}
