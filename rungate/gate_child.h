#pragma once

// The gate run for the call in a child of the door command's own process
// (no second program is started), watched to its end: the host's hang-up
// signals are passed on to it, and the end of the host itself is passed on as
// a hang-up, so a gate whose host is gone ends as on a lost carrier.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "rungate/outcome.h"

namespace rungate {

// The door command's hold on SIGHUP, SIGTERM and SIGCHLD for the whole run:
// all three are blocked from the start and read from a signal descriptor, so
// none is lost between two steps and none ends the door command. SIGCHLD gets
// its default action back: a host that ignores it would have the child
// reaped before its status could be read.
class CallWatch {
 public:
  // Blocks the signals and notes the door command's parent, the host, as
  // early as the door command can: nothing is opened yet.
  CallWatch();
  ~CallWatch();
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // Opens the signal descriptor and the watch on the door command's parent
  // (a pidfd), once the descriptors the host handed down have been looked
  // at: a drop file's stale number never names one of the watch's own. A
  // parent that is no longer the one noted at the start is the host gone,
  // as when it ends later: the process the door command was handed to (init
  // or a subreaper) is not its host. A door command whose parent was init
  // from the start has no host to lose and watches none.
  void Open();

  // True once a SIGHUP or SIGTERM came, from anyone, or the host ended
  // (read without waiting).
  bool HangUpCame();
  // True once the host ended.
  bool HostGone() const { return host_gone_; }
  // One line for each thing the watch saw and did: a signal (which, from
  // whom, whether passed on), the host's end, a watch that could not be set
  // up.
  std::vector<std::string> TakeNotes();

  // Runs `gate` in a child process, which ends with its result as exit
  // status, and waits until it ends. Meanwhile a SIGHUP or SIGTERM is passed
  // on to it, except the kernel's hang-up of the controlling terminal (the
  // gate sees that on its line by itself, and a second signal would make it
  // end at once instead of running its dialog out); the end of the door
  // command's parent is passed on as SIGHUP, once. `started` is told the
  // child's process id; should that throw (no memory), the watch goes on
  // all the same. Once the child exists this returns only with its end:
  // nothing that needs memory can take the door command out of the wait. A
  // child that cannot be made ends with 127.
  ChildEnd Run(const std::function<int()>& gate, const std::function<void(pid_t)>& started);

 private:
  // Takes the signals that are waiting; `child` > 0 is passed them.
  void TakeSignals(pid_t child, bool& child_ended) noexcept;
  // The next waiting signal, who sent it and how; false when none waits.
  bool NextSignal(int& signal_number, int& code, pid_t& sender);
  // Passes the parent's end on to `child`, once.
  void TakeParentEnd(pid_t child) noexcept;

  // The door command's parent at its start.
  pid_t parent_;
  int signal_fd_ = -1;
  int parent_fd_ = -1;
  bool hang_up_ = false;
  bool host_gone_ = false;
  std::vector<std::string> notes_;
};

}  // namespace rungate
