#pragma once

// Starting the adapter and the gate as children of the door command and
// waiting for each, with the host's hang-up signals passed on to the gate.

#include <string>
#include <vector>

#include "rungate/outcome.h"

namespace rungate {

// The door command's hold on SIGHUP, SIGTERM and SIGCHLD for the whole run:
// all three are blocked and taken only while it waits for a child, so none
// is lost between two steps and none ends the door command. SIGCHLD gets its
// default action back: a host that ignores it would have the children
// reaped before their status could be read.
class HangUpSignals {
 public:
  HangUpSignals();
  HangUpSignals(const HangUpSignals&) = delete;
  HangUpSignals& operator=(const HangUpSignals&) = delete;

  // True once a SIGHUP or SIGTERM came, from anyone.
  bool Any() const { return !seen_.empty(); }
  // One line for each that came: which, from whom, whether passed on.
  const std::vector<std::string>& Seen() const { return seen_; }

  // Starts `program` with `argv` (argv[0] first), with every descriptor and
  // the environment the door command has; SIGHUP and SIGTERM stay blocked in
  // it until it takes them itself (the gate watches them from its start; the
  // adapter is done before one could matter). Waits until it ends. With
  // `forward`, a SIGHUP or SIGTERM that comes meanwhile is passed on to it,
  // except the kernel's hang-up of the controlling terminal: the gate sees
  // that on its line by itself, and a second signal would make it end at
  // once instead of running its dialog out. A child that cannot be started
  // ends with exit code 127, after one line on standard error.
  ChildEnd Run(const std::string& program, const std::vector<std::string>& argv, bool forward);

 private:
  // Takes one signal that came while waiting for `child`.
  void Take(int signal_number, int code, int sender, int child, bool forward);

  std::vector<std::string> seen_;
};

// The directory the door command's own program is in: the gate and the
// adapter it was installed with are beside it.
std::string OwnDirectory();

}  // namespace rungate
