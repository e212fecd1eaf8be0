// The door command's children: forked and executed with the host's
// descriptors, waited for with sigwaitinfo, the host's signals passed on.

#include "rungate/child_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/files/file_io.h"

namespace rungate {
namespace {

constexpr int kCannotStart = 127;

// SIGHUP and SIGTERM: how hosts stop a door.
sigset_t HangUpSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

// The hang-up signals and SIGCHLD, which the door command waits for.
sigset_t WaitedSet() {
  sigset_t set = HangUpSet();
  sigaddset(&set, SIGCHLD);
  return set;
}

// The child's status as a ChildEnd.
ChildEnd EndOf(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0};
  return {false, 0, WTERMSIG(status)};
}

}  // namespace

HangUpSignals::HangUpSignals() {
  sigset_t set = WaitedSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGCHLD, &default_action, nullptr);
}

ChildEnd HangUpSignals::Run(const std::string& program, const std::vector<std::string>& argv,
                            bool forward) {
  // Everything the child needs is made before fork: after it, only system
  // calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::string failed = "run-gate: cannot start " + program + "\n";
  sigset_t child_mask;
  sigprocmask(SIG_SETMASK, nullptr, &child_mask);
  sigdelset(&child_mask, SIGCHLD);

  pid_t child = fork();
  if (child < 0) return {true, kCannotStart, 0};
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &child_mask, nullptr);
    execv(program.c_str(), args.data());
    platform::WriteAll(STDERR_FILENO, failed);
    _exit(kCannotStart);
  }
  sigset_t waited = WaitedSet();
  for (;;) {
    siginfo_t info{};
    int signal_number = sigwaitinfo(&waited, &info);
    if (signal_number < 0) continue;  // EINTR: a signal outside the set (SIGCONT, say)
    if (signal_number != SIGCHLD) {
      Take(signal_number, info.si_code, info.si_pid, child, forward);
      continue;
    }
    int status = 0;
    pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child && (WIFEXITED(status) || WIFSIGNALED(status))) return EndOf(status);
    if (reaped < 0 && errno == ECHILD) return {true, kCannotStart, 0};
  }
}

void HangUpSignals::Take(int signal_number, int code, int sender, int child, bool forward) {
  std::string line = SignalName(signal_number);
  if (code == SI_KERNEL) {
    line += " from the kernel (the terminal hung up): not passed on";
  } else {
    line += " from process " + std::to_string(sender);
    if (forward) {
      kill(child, signal_number);
      line += ": passed on to the gate";
    }
  }
  seen_.push_back(line);
}

std::string OwnDirectory() {
  std::error_code error;
  std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : own.parent_path().string();
}

}  // namespace rungate
