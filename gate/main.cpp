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
#include "gate/door_run.h"
#include "gate/init.h"
#include "gate/reset_tries.h"
#include "gate/system_log.h"
#include "platform/process/signals.h"
#include "platform/process/start_up.h"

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

// The run's one line for the system log; losing it never changes the call.
void LogRun(const gate::CallRecord& record, const gate::RunPlace& place) noexcept {
  try {
    gate::WriteSystemLog(gate::AuditPriority(record), gate::AuditLine(record, place));
  } catch (...) {
    // Losing the line must not change the call.
  }
}

// The node directory for the log; a run in a removed directory still logs.
std::filesystem::path NodeDirectory() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? std::filesystem::path("(unknown directory)") : dir;
}

// The door, as the host starts it: no arguments, no environment.
int RunDoor() { return gate::RunDoor(gate::CallStartedHere()); }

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
// never reach a core file, so no run of the program can dump one; a caller's
// keys end no run, but the sysop's commands take Ctrl-C as usual.
int main(int argc, char** argv) {
  platform::HardenStart();
  platform::SignalWatch::InstallCrashHandlers();
  if (argc <= 1) return RunDoor();
  gate::Command command = gate::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (command.kind != gate::Command::Kind::kDoor) platform::AllowKeyboardSignals();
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
