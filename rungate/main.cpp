// run-gate: the door command of the gate, the same on every Linux BBS host.
// It goes into the node directory, ends an earlier call's door that still
// runs there, puts back the entries the gate needs, does the adapter's work
// (this call's drop file into OTDOORS.DAT and the line link), runs the gate
// in a child of its own process, passes the host's hang-up signals (and the
// host's own end) on to it, and ends with the gate's exit status: 0 the caller
// goes on, 1 rejected, 2 not challenged. Every call leaves its outcome record
// OUTCOME.DAT, and what happened goes to run-gate.log in the node directory,
// or to the system log when there is none; nothing reaches the caller's
// screen.

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/call_files.h"
#include "adapter/options.h"
#include "gate/door_run.h"
#include "node/call_lock.h"
#include "node/caller_identity.h"
#include "node/node_files.h"
#include "node/node_writes.h"
#include "node/outcome.h"
#include "platform/base/failure.h"
#include "platform/files/files.h"
#include "platform/line/line_target.h"
#include "platform/process/start_up.h"
#include "rungate/gate_child.h"
#include "rungate/node_setup.h"
#include "rungate/options.h"
#include "rungate/outcome.h"

namespace {

constexpr std::string_view kVersion = "run-gate (Ostrel Security Guard) " RUN_GATE_VERSION;

// One call of the door command, step by step.
class DoorCommand {
 public:
  // Keeps the command line as given, and sees --fail-closed on it without
  // allocating, so that even a door command without the memory to copy its
  // arguments fails closed when told to.
  DoorCommand(int argc, char** argv);

  int Run();
  // The last way out of a failure of the door command itself (a file system
  // failing under it, no memory): the call ends as far as it got, and a
  // hang-up it owes is done.
  int Rescue() noexcept;

 private:
  int BadCommand(const std::string& error);
  void TakeHostsArguments();
  std::string EnterNode();
  void PrepareNode();
  std::optional<adapter::Adapted> Adapt();
  void LogToTheCallLog();
  int Finish(const rungate::Outcome& outcome);
  void HangUp() noexcept;
  void FindSockets() noexcept;
  void RecordOutcome(int status, bool hang_up) noexcept;
  void SayNotes(const std::vector<std::string>& notes);

  int argc_;
  char** argv_;
  std::vector<std::string> args_;
  std::vector<std::string> host_args_;
  rungate::CallWatch watch_;
  rungate::CallLog log_;
  std::int64_t started_ms_ = node::WallClockMs();
  long process_ = static_cast<long>(getpid());
  rungate::Options options_;
  adapter::Options adapter_options_;
  bool fail_closed_ = false;
  bool in_node_ = false;
  bool adapted_ = false;
  // The descriptors the adapter linked for this call, once it has.
  rungate::LinkedDescriptors linked_;
  std::string adapter_error_;
  std::optional<rungate::Outcome> outcome_;
  // How the gate ended, kept before anything is made of it.
  std::optional<rungate::ChildEnd> gate_end_;
  bool hung_up_ = false;
  // The caller's sockets, found before the gate starts (or at the hang-up),
  // so that a hang-up owed needs no memory: the line and a kept socket, and
  // the one the host passed.
  static constexpr std::size_t kMostSockets = 3;
  std::array<int, kMostSockets> sockets_{};
  std::size_t socket_count_ = 0;
  bool sockets_found_ = false;
};

DoorCommand::DoorCommand(int argc, char** argv) : argc_(argc), argv_(argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fail-closed") == 0) fail_closed_ = true;
  }
}

int DoorCommand::Run() {
  args_.assign(argv_ + (argc_ > 0 ? 1 : 0), argv_ + argc_);
  rungate::ExpandedArgs expanded = rungate::ExpandDoorFile(args_);
  fail_closed_ = fail_closed_ || expanded.fail_closed ||
                 rungate::AsksToFailClosed(expanded.args);
  host_args_ = expanded.host_args;
  std::vector<std::string_view> views(expanded.args.begin(), expanded.args.end());
  rungate::ParsedOptions parsed = rungate::ParseOptions(views);
  options_ = parsed.options;
  adapter_options_ = adapter::ParseOptions(std::vector<std::string_view>(
                                               options_.adapter_args.begin(),
                                               options_.adapter_args.end()))
                         .options;
  if (!expanded.error.empty()) return BadCommand(expanded.error);
  // A door file's words are a host's: --help and --version answer only a
  // person who gives one of them alone on the command line.
  if (parsed.ok() && (options_.help || options_.version) && expanded.args != args_) {
    return BadCommand("a door file asks for --help or --version, which answer only alone on the "
                      "command line");
  }
  if (parsed.ok() && options_.help) {
    std::printf("%s\nSee run-gate(1).\n", std::string(rungate::kUsage).c_str());
    return rungate::kCallerGoesOn;
  }
  if (parsed.ok() && options_.version) {
    std::printf("%s\n", std::string(kVersion).c_str());
    return rungate::kCallerGoesOn;
  }
  if (!parsed.ok()) return BadCommand(parsed.error + "; " + std::string(rungate::kUsage));
  if (std::string problem = EnterNode(); !problem.empty()) {
    return Finish(rungate::NotChallenged(problem, fail_closed_));
  }
  in_node_ = true;
  std::optional<adapter::Adapted> adapted = Adapt();
  watch_.Open();
  std::vector<std::string> lock_notes;
  node::CallLock lock(".", lock_notes, node::CallLock::kDefaultGraceSeconds);
  log_.Open();
  SayNotes(expanded.notes);
  SayNotes(lock_notes);
  SayNotes(watch_.TakeNotes());
  for (const std::string& name : rungate::RemoveEarlierMarks()) {
    log_.Say("removed " + name + " left by an earlier call");
  }
  PrepareNode();
  if (!adapted) {
    adapter::RemoveLeftovers(".");
    log_.SayAs("gate-adapter", adapter_error_);
  } else {
    try {
      adapter::WriteCall(".", *adapted);
      adapted_ = true;
      linked_ = rungate::LinkedBy(adapted->plan);
      log_.SayAs("gate-adapter", adapted->report);
    } catch (const std::exception& failure) {
      adapter::RemoveLeftovers(".");
      log_.SayAs("gate-adapter", failure.what());
    }
  }
  bool hang_up_came = watch_.HangUpCame();
  SayNotes(watch_.TakeNotes());
  if (watch_.HostGone()) return Finish(rungate::HostGoneBeforeTheGate());
  if (!adapted_) return Finish(rungate::NotChallenged("the adapter failed", fail_closed_));
  LogToTheCallLog();
  if (hang_up_came) {
    return Finish(
        rungate::NotChallenged("a hang-up signal came before the gate started", fail_closed_));
  }
  FindSockets();
  gate::DoorCall call{log_.Descriptor(), started_ms_, process_};
  gate_end_ = watch_.Run([&call] { return gate::RunDoor(call); },
                         [&lock](pid_t pid) { lock.AddHolder(pid); });
  SayNotes(watch_.TakeNotes());
  return Finish(rungate::GateOutcome(*gate_end_, fail_closed_));
}

// A command line the door command cannot take: said in the system log, and
// with --fail-closed anywhere on it the caller is hung up as far as can be
// told where (the node it names, the socket it passes or the drop file names).
int DoorCommand::BadCommand(const std::string& error) {
  log_.Say(error);
  TakeHostsArguments();
  if (fail_closed_ && !options_.node.empty()) {
    try {
      if (options_.nodes_dir && options_.node.find_first_not_of("0123456789") != std::string::npos) {
        throw platform::RunTimeFailure("no node number");
      }
      in_node_ = chdir(rungate::NodeDirectory(options_).c_str()) == 0;
    } catch (const std::exception&) {
      in_node_ = false;
    }
  }
  return Finish(rungate::NotChallenged("the door command is wrong", fail_closed_));
}

// The arguments a host appends to a door file's path are the node's number
// and the socket (Magicka's way), however the file's own words read: for a
// door file that did not read, they are taken from there, so that failing
// closed still finds the node (with --nodes) and the caller's socket.
void DoorCommand::TakeHostsArguments() {
  if (host_args_.empty()) return;
  std::vector<std::string_view> views(host_args_.begin(), host_args_.end());
  rungate::Options host = rungate::ParseOptions(views).options;
  if (host.socket) options_.socket = host.socket;
  if (options_.nodes_dir && !host.node.empty()) options_.node = host.node;
}

// Goes into the node directory; a --nodes node that is missing is made, so
// that a host which numbers its nodes as calls come needs none made ahead.
std::string DoorCommand::EnterNode() {
  std::string dir = rungate::NodeDirectory(options_);
  if (options_.nodes_dir) {
    try {
      node::MakeFolder(dir);
    } catch (const std::exception& failure) {
      return failure.what();
    }
  }
  if (chdir(dir.c_str()) != 0) {
    const char* error = std::strerror(errno);
    return "cannot enter the node directory " + dir + ": " + error;
  }
  return {};
}

// Puts back the entries a node needs on every call.
void DoorCommand::PrepareNode() {
  if (options_.drive_c) {
    std::string problem = rungate::PointDriveC(*options_.drive_c);
    if (!problem.empty()) log_.Say("--drive-c: " + problem);
  }
  if (options_.secure) {
    std::string problem = rungate::LinkShared(*options_.secure);
    if (!problem.empty()) log_.Say("--secure: " + problem);
  }
}

// The adapter's reading of this call: done before the door command opens a
// descriptor of its own, so a drop file's number never names one of them.
// What went wrong is kept for the log, which is not open yet.
std::optional<adapter::Adapted> DoorCommand::Adapt() {
  try {
    return adapter::InspectCall(".", adapter_options_);
  } catch (const std::exception& failure) {
    adapter_error_ = failure.what();
    return std::nullopt;
  }
}

// Standard error goes to the call's log, so that nothing the gate or a
// library says reaches the caller's screen; unless it is the caller's line
// itself (an inetd-style host hands the caller's socket on 0, 1 and 2 and may
// name descriptor 2), which is never replaced.
void DoorCommand::LogToTheCallLog() {
  if (log_.Descriptor() < 0) return;
  if (linked_.line == STDERR_FILENO || linked_.hang_up == STDERR_FILENO) {
    log_.Say("standard error is the caller's line: left as it is");
    return;
  }
  dup2(log_.Descriptor(), STDERR_FILENO);
}

// Ends the call as `outcome` says: the hang-up first, then the record and
// the log line.
int DoorCommand::Finish(const rungate::Outcome& outcome) {
  outcome_ = outcome;
  if (outcome.hang_up) HangUp();
  RecordOutcome(outcome.status, outcome.hang_up);
  log_.Say(outcome.text + " (exit " + std::to_string(outcome.status) + ")");
  return outcome.status;
}

// Hangs the caller up as far as the door command can: HANGUP.NOW for the
// hosts that act on it, and a shutdown of the call's own sockets. Each step
// is said in the log as it was done. Nothing here needs memory but the log
// lines: with none left the steps are still taken.
void DoorCommand::HangUp() noexcept {
  if (hung_up_) return;
  hung_up_ = true;
  if (in_node_) {
    if (node::LeaveHangUpMark(".")) {
      log_.Say("HANGUP.NOW left for the host");
    } else {
      const char* error = std::strerror(errno);
      try {
        log_.Say(std::string("cannot create HANGUP.NOW: ") + error);
      } catch (...) {
        // The line is lost; the socket below is still shut down.
      }
    }
  }
  FindSockets();
  for (std::size_t i = 0; i < socket_count_; ++i) {
    int fd = sockets_[i];
    bool done = shutdown(fd, SHUT_RDWR) == 0;
    int error = errno;
    try {
      std::string which = "the caller's socket on descriptor " + std::to_string(fd);
      if (done) {
        log_.Say(which + " shut down");
      } else if (error == ENOTCONN) {
        // The gate shut it down itself, and the caller has gone since.
        log_.Say(which + ": no longer connected");
      } else {
        log_.Say(which + ": shutdown: " + std::strerror(error));
      }
    } catch (...) {
      // The line is lost; the socket is shut down all the same.
    }
  }
  if (socket_count_ == 0) log_.Say("no socket of the caller's to shut down");
}

// The caller's sockets, looked for once: those of this call's line when the
// adapter wrote it, else the one the drop file names, and the one the host
// passed. Without memory to look, the passed one is still taken.
void DoorCommand::FindSockets() noexcept {
  if (sockets_found_) return;
  sockets_found_ = true;
  std::optional<int> passed;
  int number = 0;
  if (options_.socket &&
      std::from_chars(options_.socket->data(), options_.socket->data() + options_.socket->size(),
                      number)
              .ec == std::errc()) {
    passed = number;
  }
  try {
    // Outside the node no drop file tells which socket is the caller's.
    std::vector<int> found =
        in_node_ ? rungate::CallersSockets(
                       adapter_options_,
                       adapted_ ? std::optional(linked_) : std::nullopt, passed)
                 : rungate::CallersSockets(adapter_options_, std::nullopt, passed, false);
    for (int fd : found) {
      if (socket_count_ < sockets_.size()) sockets_[socket_count_++] = fd;
    }
  } catch (...) {
    log_.Say("the caller's sockets could not be looked for");
    if (passed && platform::IsConnectedStreamSocket(*passed)) sockets_[socket_count_++] = *passed;
  }
}

// The call's outcome record, as the gate's own when the gate let the caller
// go on (it alone knows a pass-by from an acceptance), else as the door
// command's exit status says.
void DoorCommand::RecordOutcome(int status, bool hang_up) noexcept {
  if (!in_node_) return;
  try {
    node::Outcome record;
    record.started_ms = started_ms_;
    record.process = process_;
    record.ended_ms = node::WallClockMs();
    record.hang_up = hang_up;
    switch (status) {
      case rungate::kCallerGoesOn: record.end = node::CallEnd::kAccepted; break;
      case rungate::kRejected: record.end = node::CallEnd::kRejected; break;
      default: record.end = node::CallEnd::kNotChallenged; break;
    }
    std::optional<node::Outcome> gate = node::ReadOutcome(".");
    if (gate && node::CallId(*gate) == node::CallId(record)) {
      if (status == rungate::kCallerGoesOn && gate->end == node::CallEnd::kPassedBy) {
        record.end = gate->end;
      }
      record.user = gate->user;
      record.name = gate->name;
    } else if (adapted_) {
      node::CallerIdentity caller = node::ReadCallerIdentity(platform::Files(".")).identity;
      record.user = caller.number;
      record.name = caller.name;
    }
    node::WriteOutcome(".", record);
  } catch (const std::exception& failure) {
    try {
      log_.Say(std::string("cannot write OUTCOME.DAT: ") + failure.what());
    } catch (...) {
      // The line is lost with the record.
    }
  }
}

void DoorCommand::SayNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) log_.Say(note);
}

// The gate's end is kept apart from what is made of it, so that a gate that
// ended is answered as it ended, and a rejection with its hang-up, even when
// making the outcome's line failed.
int DoorCommand::Rescue() noexcept {
  if (outcome_) {
    if (outcome_->hang_up) HangUp();
    return outcome_->status;
  }
  int status = rungate::kNotChallenged;
  bool hang_up = fail_closed_;
  if (gate_end_) {
    status = rungate::GateStatus(*gate_end_);
    hang_up = rungate::GateHangsUp(*gate_end_, fail_closed_);
  }
  if (hang_up) HangUp();
  RecordOutcome(status, hang_up);
  log_.Say("run-gate failed itself: the call ended as far as it had got");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  platform::HardenStart();
  DoorCommand command(argc, argv);
  try {
    return command.Run();
  } catch (...) {
    return command.Rescue();
  }
}
