#pragma once

// How the door and the sysop's commands take signals: SIGHUP and SIGTERM
// watched as a hang-up, every other ending signal as a crash that puts the
// terminals back first, and no core files.

#include <signal.h>

#include "platform/line/line.h"

namespace platform {

// What the door does with a hang-up signal (SIGHUP or SIGTERM), `taken` being
// how many it has taken in all, this one included: the first, while a line is
// open, counts as the carrier lost, so the dialog runs out its own way;
// without an open line, or at a second signal, the door takes the quiet error
// ending (a run-time failure) at once.
void TakeHangUpSignal(int taken, Line& line);

// Blocks SIGHUP and SIGTERM for the rest of the process; a door's main calls
// it before its platform is set up. The signal watch takes them while it
// lives, and one that comes after the watch is gone, while the door is on
// its way out, stays pending until the process ends instead of ending it by
// the default action: the exit status is out before any such signal could
// replace it with a death that a host or a wrapper would read as a crash.
void HoldHangUpSignals();

// Whether a SIGINT or SIGQUIT that a terminal sends for a typed key (not one
// from another process) ends the program through the crash handlers (the
// sysop's commands at a terminal) or is passed over (the default, for a
// door: a caller's keys end nothing, even before its line is set raw).
void TakeKeyboardSignalsAsCrash(bool take);

// Makes the process non-dumpable and its core-file limit 0 for the rest of its
// life: a crash then writes no core file that holds the configured or typed
// secrets, and debuggers of other users cannot attach or read its memory.
void ForbidCoreDumps();

// SIGHUP and SIGTERM (how a BBS host stops a door whose caller has gone),
// taken through a signalfd so that the door's waits see them as one more
// descriptor to poll. While the watch lives both are blocked, and SIGPIPE and
// SIGXFSZ are ignored, so a write to a gone peer or past the file-size limit
// fails with an error (EPIPE, EFBIG) that the door handles; a signal that
// arrives while the door is busy is handled at its next wait, and every wait
// blocks often.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The descriptor that becomes readable when a watched signal is pending.
  int Descriptor() const { return fd_; }

  // Takes every pending signal, each as TakeHangUpSignal says.
  void Handle(Line& line);

  // True when a watched signal waits to be handled; for waits inside the
  // line (a full output queue) that should end early on a hang-up signal.
  bool Pending() const;

  // How many watched signals were taken so far.
  int Count() const { return count_; }

  // Ends the watch: takes what is still pending (uncounted), closes the
  // descriptor and puts the signal mask and the actions of SIGPIPE and
  // SIGXFSZ back. Harmless to repeat; the destructor does it too.
  void Stop();

  // Installs handlers for every signal whose default action ends the process,
  // but SIGHUP and SIGTERM (the watch's) and SIGPIPE and SIGXFSZ (ignored):
  // the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), SIGINT,
  // SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPWR, SIGVTALRM, SIGPROF,
  // SIGTRAP, SIGSYS, SIGSTKFLT, SIGIO and the real-time signals. Each puts the
  // remembered terminals back and then lets the signal take its default
  // action, so no such signal leaves the operator's terminal in raw mode or
  // the caller's line in the door's settings. A SIGINT or SIGQUIT a terminal
  // sends for a key is passed over unless TakeKeyboardSignalsAsCrash says.
  static void InstallCrashHandlers();

  // For a program that keeps no watch (the sysop's commands): SIGINT,
  // SIGQUIT (the keyboard's too), SIGTERM and SIGHUP are taken as the crash
  // signals are, so that a terminal whose echo the program turned off is put
  // back before the signal ends it.
  static void InstallEndingHandlers();

 private:
  // Reads one pending signal; false when none is left.
  bool TakeOne();

  int fd_ = -1;
  int count_ = 0;
  sigset_t old_mask_{};
  struct sigaction old_pipe_action_ {};
  struct sigaction old_size_limit_action_ {};
};

}  // namespace platform
