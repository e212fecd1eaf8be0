#pragma once

// The door command's work in the node directory (its working directory once
// it is in it): the call's log, the entries the gate needs on every call, the
// marks of an earlier call, and the caller's sockets when the door command
// hangs the caller up itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/line_plan.h"
#include "adapter/options.h"

namespace rungate {

// Where the door command says what happened: run-gate.log once it is open,
// else the system log (as "gate", beside the gate's own lines). A line the
// log does not take whole (a file-size limit, a full disk) goes to the
// system log, and so do the call's later lines, after one that says why.
// Writing never throws and never changes the call.
class CallLog {
 public:
  CallLog() = default;
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Opens run-gate.log in the working directory, made anew for this call.
  // False when there is no such log (a link, anything but a regular file, a
  // file that keeps appearing under the name once the old log is removed,
  // no right to write it): the lines then go to the system log.
  bool Open();
  // The log's descriptor, -1 before it is open.
  int Descriptor() const { return fd_; }
  // One line "run-gate: `text`".
  void Say(std::string_view text) noexcept;
  // One line as it stands, for the lines of the adapter ("gate-adapter: ...").
  void SayAs(std::string_view who, std::string_view text) noexcept;

 private:
  int fd_ = -1;
  // The log took a line only in part: the rest go to the system log.
  bool failed_ = false;
};

// Removes the hang-up marks and the outcome record of an earlier call from
// the working directory, in any letter case: a mark left by an earlier call
// would hang this caller up on a host that acts on it (most never remove it),
// and an earlier call's outcome is not this call's. Returns the names removed.
std::vector<std::string> RemoveEarlierMarks();

// Points dosdevices/c: at `dir` (a relative one from the node directory),
// for hosts that clear their node directories; anything but a link there is
// left as it is. Returns what went wrong, empty when nothing did.
std::string PointDriveC(const std::string& dir);

// Links SECURE.DAT to `file` when the node has none in any letter case (the
// node's own file wins), and GATE.INI to the settings file beside `file`
// when there is one and the node has none: the nodes that share a
// SECURE.DAT share its settings (the board's name among them). A relative
// `file` is taken from the node directory. Returns what went wrong, empty
// when nothing did.
std::string LinkShared(const std::string& file);

// The descriptors the adapter's plan links for this call: the line and the
// socket a relaying host keeps, -1 where it links none (a device, a pty, no
// kept socket).
struct LinkedDescriptors {
  int line = -1;
  int hang_up = -1;
};
LinkedDescriptors LinkedBy(const adapter::LinePlan& plan);

// The caller's sockets that the door command may shut down to hang the
// caller up: those the adapter linked for this call (`linked`, the line or
// the socket a relaying host keeps) when it succeeded, else the one the drop file names
// when it is this call's drop file (`read_drop_file`: the working directory
// is the node); and in either case `passed`, the socket a host passed as an
// argument, which is the caller's by the host's own word whatever the line
// (a local call's included). Only connected stream sockets count: a host may
// leave other descriptors open in the door, and shutting down one it listens
// on would stop it taking calls.
std::vector<int> CallersSockets(const adapter::Options& options,
                                const std::optional<LinkedDescriptors>& linked,
                                std::optional<int> passed = std::nullopt,
                                bool read_drop_file = true);

}  // namespace rungate
