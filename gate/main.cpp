// The gate door: run by the host in the node directory for one caller; with
// arguments, the sysop's commands.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "gate/audit.h"
#include "gate/check.h"
#include "gate/command_line.h"
#include "gate/gate.h"
#include "gate/init.h"
#include "gate/reset_tries.h"
#include "gate/system_log.h"
#include "platform/base/crash_path.h"
#include "platform/process/real_platform.h"
#include "platform/process/signals.h"

namespace {

constexpr int kExitBadUsage = 2;

// A C stream as a C++ one, writing through the C library's own buffering as
// the standard C++ streams do. The standard streams of <iostream> (and the
// locale they need) are set up at every start of a program that includes
// it, and the door is started for every caller; only the sysop's commands
// write to standard output and standard error, so they make these instead.
class StdioBuffer : public std::streambuf {
 public:
  explicit StdioBuffer(std::FILE* file) : file_(file) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    return std::fputc(ch, file_) == EOF ? traits_type::eof() : ch;
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(size), file_));
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

 private:
  std::FILE* file_;
};

// Standard output or standard error for one of the sysop's commands.
class StdioStream : public std::ostream {
 public:
  explicit StdioStream(std::FILE* file) : std::ostream(nullptr), buffer_(file) { rdbuf(&buffer_); }

 private:
  StdioBuffer buffer_;
};

// The node directory for the log; a run in a removed directory still logs.
std::filesystem::path NodeDirectory() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? std::filesystem::path("(unknown directory)") : dir;
}

// The run's one line for the system log; losing it never changes the call.
void LogRun(const gate::CallRecord& record, const gate::RunPlace& place) noexcept {
  try {
    gate::WriteSystemLog(gate::AuditPriority(record), gate::AuditLine(record, place));
  } catch (...) {
    // Losing the line must not change the call.
  }
}

// The door, as the host starts it: no arguments, no environment. The exit
// status tells the host what happened: 0 the caller goes on, 1 rejected, 2
// the gate could not run (also when the platform itself cannot be set up).
// SIGHUP and SIGTERM stay blocked to the end, so one that a host or a
// wrapper sends as the door returns cannot replace that status.
int RunDoor() {
  platform::HoldHangUpSignals();
  gate::RunPlace place{NodeDirectory(), std::nullopt};
  try {
    platform::RealPlatform real;
    gate::CallRecord record = gate::RunCall(real.Services());
    real.Finish();
    place.line = real.OpenedLineKind();
    record.hang_up_signal = real.HangUpSignals() > 0;
    LogRun(record, place);
    return gate::ExitStatus(record);
  } catch (const std::exception& failure) {
    platform::RestoreTerminals();
    LogRun(gate::SetUpFailure(std::string("cannot set the door up: ") + failure.what()), place);
  } catch (...) {
    platform::RestoreTerminals();
    LogRun(gate::SetUpFailure("cannot set the door up"), place);
  }
  return gate::kExitCouldNotRun;
}

// A command line that is none of the sysop's commands: the door is not run,
// and the log says so without repeating what the host passed.
int BadUsage(const std::string& error) {
  StdioStream(stderr) << "gate: " << error << " (gate --help shows the commands)\n";
  LogRun(gate::SetUpFailure("the door was not run: it takes no arguments (see gate --help)"),
         gate::RunPlace{NodeDirectory(), std::nullopt});
  return kExitBadUsage;
}

}  // namespace

// The secrets (SECURE.DAT's items, what a caller or the sysop types) must
// never reach a core file, so no run of the program can dump one.
int main(int argc, char** argv) {
  platform::ForbidCoreDumps();
  platform::SignalWatch::InstallCrashHandlers();
  if (argc <= 1) return RunDoor();
  gate::Command command = gate::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.kind) {
    case gate::Command::Kind::kDoor: return RunDoor();
    case gate::Command::Kind::kHelp: StdioStream(stdout) << gate::UsageText(); return 0;
    case gate::Command::Kind::kVersion: StdioStream(stdout) << gate::VersionText() << "\n"; return 0;
    case gate::Command::Kind::kCheck: {
      gate::CheckReport report = gate::CheckNode(command.node_dir, gate::ThisSystem());
      StdioStream(stdout) << gate::FormatReport(report);
      return gate::CheckStatus(report);
    }
    case gate::Command::Kind::kInit: {
      StdioStream out(stdout);
      StdioStream err(stderr);
      return gate::RunInit(command.init, out, err);
    }
    case gate::Command::Kind::kResetTries: {
      StdioStream out(stdout);
      StdioStream err(stderr);
      return gate::RunResetTries(command.reset, out, err);
    }
    case gate::Command::Kind::kBadUsage: break;
  }
  return BadUsage(command.error);
}
