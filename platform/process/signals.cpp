// The signal watch, the crash handlers and the core-dump ban.

#include "platform/process/signals.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/crash_path.h"
#include "platform/base/failure.h"

namespace platform {
namespace {

constexpr int kWatchedSignals[] = {SIGHUP, SIGTERM};
// Every other signal whose default action ends the process, but SIGPIPE and
// SIGXFSZ, which the watch ignores so that a write to a gone peer or past the
// file-size limit fails with an error instead. SIGINT and SIGQUIT from
// another process end the door as a crash does; those a terminal sends for a
// typed key (a caller's or the operator's, before the line is set raw or on
// a terminal the door never sets raw) are passed over in a door and end the
// sysop's commands (FromTheKeyboard). The real-time signals follow.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGINT,
                                 SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM, SIGXCPU, SIGPWR,
                                 SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS,  SIGSTKFLT, SIGIO};

// SIGHUP and SIGTERM as a set for the mask and the signalfd.
sigset_t WatchedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kWatchedSignals) sigaddset(&set, signal_number);
  return set;
}

// Whether SIGINT and SIGQUIT that a terminal sends for a key end the program
// (the sysop's commands) or are passed over (a door: its caller's keys end
// nothing). Such signals come from the kernel; one from another process
// always counts.
std::atomic<bool> keyboard_as_crash{false};

// True for a SIGINT or SIGQUIT a terminal sent for a typed key.
bool FromTheKeyboard(int signal_number, const siginfo_t* info) {
  return (signal_number == SIGINT || signal_number == SIGQUIT) && info != nullptr &&
         info->si_code == SI_KERNEL;
}

// Hangs the caller up when a door asked for that, puts the terminals back,
// and lets the signal do what it would have done: the default action is put
// back before it is raised again, and the re-raised signal, delivered when
// the handler returns, takes it. Every other signal waits meanwhile, so a
// second one cannot cut the crash path short. Only async-signal-safe calls
// are made here.
void OnCrash(int signal_number, siginfo_t* info, void*) {
  if (FromTheKeyboard(signal_number, info) && !keyboard_as_crash.load()) return;
  int saved_errno = errno;
  RunCrashPath();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
  errno = saved_errno;
}

// The signals that end a program without a watch, such as the sysop's
// commands while a terminal does not echo.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Takes `signal_number` with the crash handler.
void TakeAsCrash(int signal_number) {
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(signal_number, &action, nullptr);
}

// A stack of its own for the crash handler, so a stack overflow still restores.
constexpr std::size_t kCrashStackBytes = 64 * 1024;
alignas(16) char crash_stack[kCrashStackBytes];

}  // namespace

SignalWatch::SignalWatch() {
  sigset_t set = WatchedSet();
  if (pthread_sigmask(SIG_BLOCK, &set, &old_mask_) != 0) Fail("cannot block signals");
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    Fail(std::string("cannot watch signals: ") + std::strerror(errno));
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe_action_);
  sigaction(SIGXFSZ, &ignore, &old_size_limit_action_);
}

SignalWatch::~SignalWatch() { Stop(); }

// Takes what is still pending before the mask goes back, so that a signal
// which came too late to matter cannot kill the door on its way out.
void SignalWatch::Stop() {
  if (fd_ < 0) return;
  while (TakeOne()) {
  }
  close(fd_);
  fd_ = -1;
  sigaction(SIGPIPE, &old_pipe_action_, nullptr);
  sigaction(SIGXFSZ, &old_size_limit_action_, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

bool SignalWatch::TakeOne() {
  if (fd_ < 0) return false;
  signalfd_siginfo info{};
  for (;;) {
    ssize_t got = read(fd_, &info, sizeof info);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof info);
  }
}

bool SignalWatch::Pending() const {
  if (fd_ < 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void TakeHangUpSignal(int taken, Line& line) {
  if (taken == 1 && line.IsOpen()) {
    line.MarkCarrierLost();
  } else {
    throw SignalEnding(taken == 1
                           ? "ended by a hang-up signal (SIGHUP or SIGTERM) with no line open"
                           : "ended by a second hang-up signal (SIGHUP or SIGTERM)");
  }
}

void SignalWatch::Handle(Line& line) {
  while (TakeOne()) TakeHangUpSignal(++count_, line);
}

// Once per process: the gate installs them before it looks at its command
// line and the real platform again for every door; each is some fifty
// system calls at start-up.
void SignalWatch::InstallCrashHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  sigaltstack(&stack, nullptr);
  for (int signal_number : kCrashSignals) TakeAsCrash(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    TakeAsCrash(signal_number);
  }
}

void SignalWatch::InstallEndingHandlers() {
  TakeKeyboardSignalsAsCrash(true);
  for (int signal_number : kEndingSignals) TakeAsCrash(signal_number);
}

void TakeKeyboardSignalsAsCrash(bool take) { keyboard_as_crash.store(take); }

void HoldHangUpSignals() {
  sigset_t set = WatchedSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ForbidCoreDumps() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace platform
