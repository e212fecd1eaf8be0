#pragma once

// A child process started the way a BBS host starts a door: a program with
// its arguments in a working directory, chosen descriptors at chosen
// numbers, its standard input, output and error on a file or on given
// descriptors, a session of its own and, when asked, a controlling terminal;
// and as a sysop's machine may start it: with resource limits, as another
// user, or on a kernel that lacks one system call.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/io.h"

namespace e2e {

// How a child ended.
struct ExitStatus {
  bool exited = false;  // ended by exit; otherwise killed by `signal`
  int code = -1;
  int signal = 0;
};

// What to start and with what.
struct Command {
  // The arguments, argv[0] first.
  std::vector<std::string> argv;
  // The program's path (no search of PATH); empty runs argv[0].
  std::string program;
  // The working directory; empty keeps the test's own.
  std::filesystem::path dir;
  // Opened read-write as each of standard input, output and error that
  // `fds` does not give; empty leaves those as the test has them.
  std::string stdio = "/dev/null";
  // Child descriptor -> the test's descriptor handed down under that
  // number. The child has these and its standard three, nothing else.
  std::map<int, int> fds;
  // The child leads a session of its own, as a door started by a host does.
  bool new_session = true;
  // Standard input becomes the session's controlling terminal (it must be a
  // terminal, and new_session must be set).
  bool controlling_terminal = false;
  // Set in the child's environment on top of the test's, e.g. LD_PRELOAD.
  std::map<std::string, std::string> env;
  // Resource -> limit (soft and hard) set in the child, e.g. RLIMIT_FSIZE.
  std::map<int, rlim_t> limits;
  // Runs as this user and group (no supplementary groups) when >= 0; the
  // test must be root for that.
  int uid = -1;
  int gid = -1;
  // The system call of this number fails with `refused_errno` in the child
  // and everything it starts (a seccomp filter), as on a kernel without it.
  long refused_call = -1;
  int refused_errno = 0;
};

// One started child. Everything it needs is prepared before fork, so the
// child makes only system calls until exec, and a step that fails there is
// reported here as an exception rather than as a mysterious exit code.
class ChildProcess {
 public:
  explicit ChildProcess(const Command& command);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Polls readable once the child has ended.
  int Pidfd() const { return pidfd_.get(); }
  bool Running() const { return !status_; }
  const std::optional<ExitStatus>& Status() const { return status_; }

  // Takes the exit status if the child has ended; true once it is taken.
  bool Reap();
  // Waits up to `timeout` for the child to end; empty at the deadline.
  std::optional<ExitStatus> Wait(Millis timeout = kDefaultTimeout);
  // Sends a signal while the child has not been reaped.
  void Signal(int signal_number) const;
  // Kills the child and waits for it.
  void Kill();

 private:
  pid_t pid_ = -1;
  Fd pidfd_;
  std::optional<ExitStatus> status_;
};

}  // namespace e2e
