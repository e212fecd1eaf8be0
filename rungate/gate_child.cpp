// The door command's watch over the host's signals, the host itself and the
// gate's child process.

#include "rungate/gate_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rungate {
namespace {

constexpr int kCannotStart = 127;
constexpr int kSlowPollMs = 50;
constexpr pid_t kInit = 1;

// SIGHUP and SIGTERM, how hosts stop a door, and SIGCHLD.
sigset_t WatchedSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGCHLD);
  return set;
}

// The child's status as a ChildEnd.
ChildEnd EndOf(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0};
  return {false, 0, WTERMSIG(status)};
}

}  // namespace

CallWatch::CallWatch() : parent_(getppid()) {
  sigset_t set = WatchedSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGCHLD, &default_action, nullptr);
}

void CallWatch::Open() {
  if (signal_fd_ >= 0) return;
  sigset_t set = WatchedSet();
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) {
    notes_.push_back(std::string("cannot watch the host's signals: ") + std::strerror(errno) +
                     ": they are looked for between the steps, and every 50 ms while the gate "
                     "runs");
  }
  // The parent read before the pidfd was opened may have ended in between:
  // asking for the parent again tells.
  pid_t parent = getppid();
  if (parent != parent_) {
    TakeParentEnd(0);
    return;
  }
  if (parent == kInit) return;
  parent_fd_ = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (parent_fd_ < 0) {
    notes_.push_back("cannot watch the host (process " + std::to_string(parent) +
                     "): pidfd_open: " + std::strerror(errno) +
                     ": a gate left by a host that ends runs on until its caller's line ends");
  } else if (getppid() != parent) {
    TakeParentEnd(0);
  }
}

CallWatch::~CallWatch() {
  if (signal_fd_ >= 0) close(signal_fd_);
  if (parent_fd_ >= 0) close(parent_fd_);
}

bool CallWatch::HangUpCame() {
  bool ended = false;
  TakeSignals(0, ended);
  pollfd parent{parent_fd_, POLLIN, 0};
  if (parent_fd_ >= 0 && poll(&parent, 1, 0) > 0) TakeParentEnd(0);
  return hang_up_;
}

std::vector<std::string> CallWatch::TakeNotes() {
  std::vector<std::string> notes;
  notes.swap(notes_);
  return notes;
}

// Without a signal descriptor the waiting signals are taken from the mask
// all the same, by a wait that does not wait.
bool CallWatch::NextSignal(int& signal_number, int& code, pid_t& sender) {
  if (signal_fd_ >= 0) {
    signalfd_siginfo info{};
    for (;;) {
      ssize_t got = read(signal_fd_, &info, sizeof info);
      if (got < 0 && errno == EINTR) continue;
      if (got != static_cast<ssize_t>(sizeof info)) return false;
      signal_number = static_cast<int>(info.ssi_signo);
      code = info.ssi_code;
      sender = static_cast<pid_t>(info.ssi_pid);
      return true;
    }
  }
  sigset_t set = WatchedSet();
  siginfo_t info{};
  timespec now{0, 0};
  signal_number = sigtimedwait(&set, &info, &now);
  code = info.si_code;
  sender = info.si_pid;
  return signal_number > 0;
}

// The signal is passed on before its note is made: without memory for the
// note it is passed on all the same.
void CallWatch::TakeSignals(pid_t child, bool& child_ended) noexcept {
  int signal_number = 0;
  int code = 0;
  pid_t sender = 0;
  while (NextSignal(signal_number, code, sender)) {
    if (signal_number == SIGCHLD) {
      child_ended = true;
      continue;
    }
    hang_up_ = true;
    bool passed = code != SI_KERNEL && child > 0 && kill(child, signal_number) == 0;
    try {
      std::string line = signal_number == SIGHUP ? "SIGHUP" : "SIGTERM";
      if (code == SI_KERNEL) {
        line += " from the kernel (the terminal hung up): not passed on";
      } else {
        line += " from process " + std::to_string(sender);
        if (passed) line += ": passed on to the gate";
      }
      notes_.push_back(line);
    } catch (...) {
      // The note is lost; what it would say was done.
    }
  }
}

// As for a signal, the gate is sent its SIGHUP before the note is made.
void CallWatch::TakeParentEnd(pid_t child) noexcept {
  if (parent_fd_ >= 0) close(parent_fd_);
  parent_fd_ = -1;
  hang_up_ = true;
  host_gone_ = true;
  bool sent = child > 0 && kill(child, SIGHUP) == 0;
  try {
    std::string line = "the host that started the door command ended";
    if (sent) line += ": the gate is sent SIGHUP, as for a lost carrier";
    notes_.push_back(line);
  } catch (...) {
    // The note is lost; the gate was sent its SIGHUP.
  }
}

ChildEnd CallWatch::Run(const std::function<int()>& gate,
                        const std::function<void(pid_t)>& started) {
  sigset_t child_mask;
  sigprocmask(SIG_SETMASK, nullptr, &child_mask);
  sigdelset(&child_mask, SIGCHLD);
  pid_t child = fork();
  if (child < 0) {
    notes_.push_back(std::string("cannot start the gate: fork: ") + std::strerror(errno));
    return {true, kCannotStart, 0};
  }
  if (child == 0) {
    if (signal_fd_ >= 0) close(signal_fd_);
    if (parent_fd_ >= 0) close(parent_fd_);
    sigprocmask(SIG_SETMASK, &child_mask, nullptr);
    int status = kCannotStart;
    try {
      status = gate();
    } catch (...) {
      status = kCannotStart;
    }
    _exit(status);
  }
  // From here on nothing leaves this loop before the child's end is had:
  // what needs memory (the call lock's naming of the gate, the notes) is
  // given up when there is none, and the watch goes on without it.
  try {
    started(child);
  } catch (...) {
    // The lock does not name the gate: a later call ends the door command
    // alone, which passes the hang-up on.
  }
  bool parent_gone = parent_fd_ < 0;
  for (;;) {
    bool child_ended = false;
    TakeSignals(child, child_ended);
    int status = 0;
    pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child && (WIFEXITED(status) || WIFSIGNALED(status))) return EndOf(status);
    if (reaped < 0 && errno == ECHILD) return {true, kCannotStart, 0};
    pollfd watched[2] = {{signal_fd_, POLLIN, 0}, {parent_gone ? -1 : parent_fd_, POLLIN, 0}};
    // Without a signal descriptor the signals and the child's end are
    // found by a slow poll.
    int timeout = signal_fd_ < 0 ? kSlowPollMs : -1;
    int ready = poll(watched, 2, timeout);
    if (ready > 0 && !parent_gone && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      TakeParentEnd(child);
      parent_gone = true;
    }
  }
}

}  // namespace rungate
