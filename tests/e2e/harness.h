#pragma once

// End-to-end harness: runs the real gate binary in a fresh node directory,
// with its COM2 on a pseudo-terminal that the test holds as the caller's
// side, and renders what the door sends through a real terminal emulator
// (libvterm). Optionally the door gets a second pseudo-terminal as its own
// (the operator's) terminal, rendered the same way.
//
// Every wait polls real descriptors with a deadline; nothing sleeps a fixed
// time. Each DoorRun owns all it uses, so many can run side by side.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"

struct VTerm;
struct VTermScreen;

namespace e2e {

using Millis = std::chrono::milliseconds;
inline constexpr Millis kDefaultTimeout{5000};
inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
// The operator's terminal has one row more than the door's screen: at its end
// the door moves the cursor below the screen, which on a terminal of exactly
// 25 rows would scroll the first row away.
inline constexpr int kLocalRows = kRows + 1;

// Writes all of `bytes` to `fd` (a socket without SIGPIPE, or any other
// descriptor), waiting for room up to `timeout` in all; false when the far end
// is gone or the time ran out.
bool WriteAll(int fd, std::string_view bytes, Millis timeout = kDefaultTimeout);

// A pseudo-terminal pair. The test keeps the master and one slave descriptor
// of its own, so the master reads no hang-up before the door opened its end
// or after it let go; only closing the master hangs the line up.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Master() const { return master_; }
  bool MasterOpen() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slave_path_; }
  void SetWindowSize(int rows, int cols);
  // The slave's settings as the master side sees them (a bridge's view).
  termios Settings() const;
  // The slave's output speed: B0 once the door dropped DTR.
  speed_t OutputSpeed() const;
  // Writes all of `bytes` to the master, as typed at the far end.
  void Write(std::string_view bytes);
  // Closes the master: the far end hangs up.
  void CloseMaster();

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_path_;
};

// A PC colour as the emulator shows it: foreground 0-15 (bright as 8-15),
// background 0-7, or -1 for the terminal's default colour.
struct CellColors {
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool operator==(const CellColors&) const = default;
};

// A libvterm screen fed with the bytes a terminal would receive.
class VtScreen {
 public:
  explicit VtScreen(bool utf8, int rows = kRows, int cols = kCols);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);
  // A row (from 1) as UTF-8 text, trailing blanks dropped.
  std::string Row(int row) const;
  // All rows, each ended by "\n".
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // The text and colours of the cell at row, col (1-based).
  std::string CellText(int row, int col) const;
  CellColors Colors(int row, int col) const;
  int CursorRow() const;
  int CursorCol() const;
  int Bells() const { return bells_; }

 private:
  static int OnBell(void* user);
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
  int bells_ = 0;
};

class NodeDir;

// How a call is set up. Defaults: a remote call at 2400 bits per second of a
// caller with level 20, the configuration flagging level 20.
struct CallSetup {
  std::string speed = "2400";
  std::string level = "20";
  std::string config = "1234,secret99,20\r\n";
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
};

// The door information file's eleven lines with speed and level in place.
std::string DoorInfoFile(std::string_view speed, std::string_view level);

// How a door ended.
struct ExitStatus {
  bool exited = false;  // ended by exit; otherwise killed by `signal`
  int code = -1;
  int signal = 0;
};

// A fresh node directory: OTDOORS.DAT, SECURE.DAT, dosdevices/c: leading to a
// scratch drive with OT/DISPLAY in it, and dosdevices/com2 when asked.
class NodeDir {
 public:
  NodeDir();
  const std::filesystem::path& Path() const { return dir_.path(); }
  std::filesystem::path Drive() const { return dir_.path() / "drive_c"; }
  void Write(const std::filesystem::path& relative, std::string_view bytes) const;
  void LinkCom2(const std::filesystem::path& target) const;
  // The rejected callers' messages, C:\OT\DISPLAY\1.BBS.
  std::filesystem::path MessageFile() const { return Drive() / "OT/DISPLAY/1.BBS"; }
  std::optional<std::string> ReadMessageFile() const;
  void WriteMessageFile(std::string_view bytes) const;

 private:
  fakes::TempDir dir_;
};

// One run of the real gate binary over pseudo-terminals.
class DoorRun {
 public:
  // Prepares the node directory and terminals and starts the door.
  explicit DoorRun(const CallSetup& setup = {});
  // A door still running is killed.
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // The caller's side: its screen, every byte received, keys sent.
  const VtScreen& CallerScreen() const { return caller_screen_; }
  const std::string& Received() const { return received_; }
  void Send(std::string_view keys) { caller_.Write(keys); }
  Pty& CallerLine() { return caller_; }
  // The caller hangs up: the master is closed.
  void HangUp() { caller_.CloseMaster(); }

  // The operator's side, when the door has a local terminal.
  const VtScreen& LocalScreen() const { return *local_screen_; }
  const std::string& LocalReceived() const { return local_received_; }
  void TypeLocal(std::string_view keys) { local_->Write(keys); }
  Pty& LocalTerminal() { return *local_; }

  // Waits until `done` holds, reading both terminals meanwhile; false at the
  // deadline.
  bool WaitUntil(const std::function<bool()>& done, Millis timeout = kDefaultTimeout);
  bool WaitForText(std::string_view text, Millis timeout = kDefaultTimeout);
  bool WaitForLocalText(std::string_view text, Millis timeout = kDefaultTimeout);
  // Reads the caller's line until exactly `count` bytes were received in all,
  // leaving whatever the door sent after them unread; false at the deadline.
  bool WaitForReceived(std::size_t count, Millis timeout = kDefaultTimeout);
  // Waits for the door to end (reading both terminals meanwhile, then what is
  // left); empty at the deadline.
  std::optional<ExitStatus> WaitExit(Millis timeout = kDefaultTimeout);
  bool Running() const { return pid_ > 0 && !status_; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal_number) const;

  NodeDir& Node() { return node_; }
  // The caller's line settings as they were before the door started.
  const termios& LineSettingsBefore() const { return line_before_; }
  const termios& LocalSettingsBefore() const { return local_before_; }

 private:
  void Start(const CallSetup& setup);
  // Reads what is there now, or waits up to `timeout` for something.
  void Pump(Millis timeout);
  void Drain(int fd, std::string& log, VtScreen& screen, bool& open,
             std::size_t limit = std::string::npos);
  void Reap();

  NodeDir node_;
  Pty caller_;
  std::unique_ptr<Pty> local_;
  VtScreen caller_screen_{false};
  std::unique_ptr<VtScreen> local_screen_;
  std::string received_;
  std::string local_received_;
  bool caller_readable_ = true;
  bool local_readable_ = true;
  // The caller's line is read no further than this many bytes in all.
  std::size_t caller_read_limit_ = std::string::npos;
  termios line_before_{};
  termios local_before_{};
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
};

// True when two terminal settings agree in every flag and speed.
bool SameSettings(const termios& a, const termios& b);

}  // namespace e2e
