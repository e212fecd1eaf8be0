#pragma once

// One call at a time on a node. The door command holds the node's lock for
// the whole call, and the gate it starts holds it too, to its very end. A
// host may give a node to the next caller while the last caller's door still
// runs (its caller gone, the door waiting at a prompt): the new call ends
// that door first, so the two never share the node's marks, outcome or log.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace node {

class CallLock {
 public:
  // Takes the lock of `node` for this process. When an earlier call holds
  // it, the processes it names are sent SIGHUP (to the gate a lost carrier,
  // so it runs its way out), then SIGKILL if they are not gone within the
  // grace time; what was done goes into `notes`. A lock that cannot be had
  // (no such file can be made, or the holders do not go) leaves the call
  // unlocked, said in `notes`: the call goes on, challenged as ever.
  CallLock(const std::filesystem::path& node, std::vector<std::string>& notes,
           double grace_seconds = kDefaultGraceSeconds);
  ~CallLock();
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

  // Adds `pid` (the gate started for the call) to the processes a later
  // call ends, and names them all (this process first) in the lock file;
  // the gate holds the lock by the descriptor it inherits. Until then the
  // lock file, which is never truncated, still holds the lines an earlier
  // call wrote: processes that no longer hold the lock, and one whose number
  // another program has taken since is told by its start time and never
  // signalled. A later call finds this call's door command named only from
  // here on; a call that has started no gate ends within moments.
  void AddHolder(pid_t pid);
  // True when the lock is held.
  bool Held() const { return fd_ >= 0; }

  static constexpr double kDefaultGraceSeconds = 5.0;

 private:
  // Writes the holders' lines: one "PID START" line a process, START its
  // start time in clock ticks since boot, so that a process id used again by
  // another program is never signalled.
  void WriteHolders();

  int fd_ = -1;
  std::vector<pid_t> holders_;
};

// A process's start time in clock ticks since boot (field 22 of
// /proc/PID/stat), or -1 when it is not running.
long long ProcessStart(pid_t pid);

}  // namespace node
