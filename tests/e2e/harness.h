#pragma once

// End-to-end harness: runs the real gate binary in a fresh node directory,
// with its COM2 on a pseudo-terminal that the test holds as the caller's
// side, and renders what the door sends through a real terminal emulator
// (libvterm). Optionally the door gets a second pseudo-terminal as its own
// (the operator's) terminal, rendered the same way. Every wait polls real
// descriptors with a deadline; nothing sleeps a fixed time.

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/child_process.h"
#include "e2e/endpoint.h"
#include "e2e/io.h"
#include "e2e/pty.h"
#include "e2e/pump.h"
#include "e2e/vt_screen.h"
#include "fakes/fake_platform.h"
#include "support/host_files.h"
#include "support/terminal_settings.h"

namespace e2e {

// The operator's terminal has one row more than the door's screen: at its end
// the door moves the cursor below the screen, which on a terminal of exactly
// 25 rows would scroll the first row away.
inline constexpr int kLocalRows = kRows + 1;

// The gate, the drop-file adapter and the door command of this build; or,
// when DOOR_TEST_PROGRAMS names a directory, those in it (another build's,
// to run a test against it by hand).
const char* GateBinary();
const char* AdapterBinary();
const char* DoorCommandBinary();

// The door information file and the comparison of terminal settings every
// test uses, under the names the end-to-end tests know them by.
using test_support::DoorInfoFile;
using test_support::SameSettings;

class NodeDir;

// SECURE.DAT flagging level 20: account number 1234, password secret99.
inline constexpr std::string_view kFlaggedConfig = "1234,secret99,20\r\n";

// How a call is set up. Defaults: a remote call at 2400 bits per second of a
// caller with level 20, the configuration flagging level 20.
struct CallSetup {
  std::string speed = "2400";
  std::string level = "20";
  std::string config = std::string(kFlaggedConfig);
  // Give the door a second pseudo-terminal as its standard input, output and
  // error (the operator's terminal); otherwise they are /dev/null.
  bool local_terminal = false;
  // Link dosdevices/com2 to the caller's pseudo-terminal.
  bool caller_line = true;
  // Link dosdevices/com2 to the local terminal instead: the door's own
  // terminal is the caller's line (needs local_terminal).
  bool line_is_local_terminal = false;
  // Runs on the node directory after it is written and before the door
  // starts: extra files, a spoilt drive, another line.
  std::function<void(NodeDir&)> prepare;
  // Set in the door's environment (a preload library and what it reads).
  std::map<std::string, std::string> env;

  // Makes this a local call: speed 0, no caller's line, and the door's own
  // terminal (the operator's) for the dialog.
  void MakeLocalCall() {
    speed = "0";
    caller_line = false;
    local_terminal = true;
  }
};

// A fresh node directory: dosdevices/c: leading to a scratch drive with
// OT/DISPLAY in it; the data files and dosdevices/com2 as the test writes.
class NodeDir {
 public:
  NodeDir();
  const std::filesystem::path& Path() const { return dir_.path(); }
  std::filesystem::path Drive() const { return dir_.path() / "drive_c"; }
  void Write(const std::filesystem::path& relative, std::string_view bytes) const;
  // The data files of one call: OTDOORS.DAT for a caller of `level` at
  // `speed`, and SECURE.DAT as `config` has it.
  void WriteCall(std::string_view speed, std::string_view level,
                 std::string_view config = kFlaggedConfig) const;
  void LinkCom2(const std::filesystem::path& target) const;
  // The rejected callers' messages, C:\OT\DISPLAY\1.BBS.
  std::filesystem::path MessageFile() const { return Drive() / "OT/DISPLAY/1.BBS"; }
  std::optional<std::string> ReadMessageFile() const;
  void WriteMessageFile(std::string_view bytes) const;
  // The tally of failed challenges, C:\OT\GATE\TALLY.DAT; empty when none.
  std::filesystem::path TallyFile() const { return Drive() / "OT/GATE/TALLY.DAT"; }
  std::string ReadTally() const;
  // The caller's identity for the next call, OTCALLER.DAT as the adapter
  // writes it.
  void WriteCaller(std::string_view number, std::string_view name) const;

 private:
  fakes::TempDir dir_;
};

// One run of the real gate binary over pseudo-terminals. It owns all it
// uses, so many can run side by side.
class DoorRun {
 public:
  // Prepares the node directory and terminals and starts the door.
  explicit DoorRun(const CallSetup& setup = {});
  // A door still running is killed.
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // The caller's side: its screen, every byte received, keys sent.
  const VtScreen& CallerScreen() const { return caller_end_.Screen(); }
  const std::string& Received() const { return caller_end_.Received(); }
  void Send(std::string_view keys);
  Pty& CallerLine() { return caller_; }
  // The caller hangs up: the master is closed.
  void HangUp();

  // The operator's side, when the door has a local terminal.
  const VtScreen& LocalScreen() const { return local_end_->Screen(); }
  const std::string& LocalReceived() const { return local_end_->Received(); }
  void TypeLocal(std::string_view keys);
  Pty& LocalTerminal() { return *local_; }

  // Waits until `done` holds, reading both terminals meanwhile; false at the
  // deadline.
  bool WaitUntil(const std::function<bool()>& done, Millis timeout = kDefaultTimeout);
  bool WaitForText(std::string_view text, Millis timeout = kDefaultTimeout);
  bool WaitForLocalText(std::string_view text, Millis timeout = kDefaultTimeout);
  // The side the dialog is on: the operator's terminal when it is the door's
  // only line or its COM2, the caller's line otherwise.
  const VtScreen& DialogScreen() const { return local_call_ ? LocalScreen() : CallerScreen(); }
  bool WaitForDialogText(std::string_view text, Millis timeout = kDefaultTimeout);
  void TypeInDialog(std::string_view keys);
  // Reads the caller's line until exactly `count` bytes were received in all,
  // leaving whatever the door sent after them unread; false at the deadline.
  bool WaitForReceived(std::size_t count, Millis timeout = kDefaultTimeout);
  // Waits for the door to end (reading both terminals meanwhile, then what is
  // left); empty at the deadline.
  std::optional<ExitStatus> WaitExit(Millis timeout = kDefaultTimeout);
  bool Running() const { return door_ && door_->Running(); }
  pid_t Pid() const { return door_ ? door_->Pid() : -1; }
  void Signal(int signal_number) const;

  NodeDir& Node() { return node_; }
  // The caller's line settings as they were before the door started.
  const termios& LineSettingsBefore() const { return line_before_; }
  const termios& LocalSettingsBefore() const { return local_before_; }

 private:
  void Start(const CallSetup& setup);

  NodeDir node_;
  Pty caller_;
  std::unique_ptr<Pty> local_;
  Endpoint caller_end_{caller_.Master()};
  std::unique_ptr<Endpoint> local_end_;
  termios line_before_{};
  termios local_before_{};
  bool local_call_ = false;
  std::optional<ChildProcess> door_;
  Pump pump_;
};

}  // namespace e2e
