// The door's hardened start: signal dispositions, no core files, and the
// standard descriptors held open.

#include "platform/process/start_up.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/signals.h"

namespace platform {
namespace {

// Signals a terminal sends for a caller's keys, and the stop key's.
constexpr int kKeyboardSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
// Signals that would end the program for a failed write.
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

void Ignore(int signal_number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_number, &ignore, nullptr);
}

// The signal part of the start: only system calls, so it can run before the
// C library and the C++ runtime are set up.
void IgnoreStartSignals() {
  for (int signal_number : kKeyboardSignals) Ignore(signal_number);
  for (int signal_number : kWriteSignals) Ignore(signal_number);
}

// Opens /dev/null in place of any of descriptors 0 to 2 that is closed; one
// that is open is never touched, whatever it is.
void FillStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Run by the dynamic loader before any constructor of the program: the
// earliest instruction of the program's own.
void PreInitialise(int, char**, char**) { IgnoreStartSignals(); }

}  // namespace

__attribute__((section(".preinit_array"), used)) void (*const kPreInitialise)(int, char**,
                                                                               char**) =
    PreInitialise;

void HardenStart() {
  IgnoreStartSignals();
  FillStandardDescriptors();
  ForbidCoreDumps();
}

void AllowKeyboardSignals() {
  TakeKeyboardSignalsAsCrash(true);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, nullptr);
  struct sigaction current {};
  for (int signal_number : {SIGINT, SIGQUIT}) {
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      sigaction(signal_number, &default_action, nullptr);
    }
  }
}

}  // namespace platform
