#pragma once

// Numbered files as the door opens, reads, appends to and closes them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/waiter.h"

namespace platform {

class NumberedFile;

// How long OpenForAppend and each write wait, by default, for a lock
// that another program holds on the same file. Doors hold it only for one
// write, so a wait this long means something else keeps the file; the door
// then gives up rather than keep its caller waiting.
inline constexpr std::chrono::milliseconds kAppendLockTimeout{10000};

// Numbered files as BASIC has them. Names are DOS names: "SECURE.DAT" is looked
// up in the current directory, "C:\OT\DISPLAY\1.BBS" through dosdevices/c:, and
// every name matches case-insensitively when the exact name is missing. Both
// slashes separate components; a name with an empty, "." or ".." component or
// a NUL is refused, so no name climbs out of its drive or the node directory.
// File numbers are 1-255. Every failure (a file that cannot be opened, a
// refused name, reading past the end, a number in use, a failed write) is a
// run-time failure.
class Files {
 public:
  // `base` plays the current directory (the node directory). A wait for a
  // lock is timed on `clock` and sleeps in `waiter`'s Pause, the door's own,
  // so that it notices a hang-up signal as every other wait does and a fake
  // clock drives it in tests.
  Files(std::filesystem::path base, Clock& clock, Waiter& waiter);
  // As above with the system clock and a waiter that only sleeps, for a
  // program without waits of its own.
  explicit Files(std::filesystem::path base = std::filesystem::current_path());
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // The file must exist.
  void OpenForInput(std::string_view name, int number);
  // Created when missing; writing starts at the end, or at a Ctrl-Z found in the
  // last 128 bytes. Only a regular file is taken: a symbolic link in its place
  // is not followed, and a link, FIFO, device or folder is refused, as is a
  // file of more than one name (a hard link). The
  // exclusive flock is taken for that cut here and for each write, never in
  // between, so a door whose caller is still typing does not keep the doors
  // of other nodes out. While someone else holds the lock this and each write
  // wait, retrying every 50 ms, up to the lock timeout (10 s unless set), and
  // then fail. A first hang-up signal during the wait
  // only marks the carrier lost, so the wait goes on and what the caller
  // typed is still saved; a second ends the door at once.
  void OpenForAppend(std::string_view name, int number);

  // Bytes up to a line end (CR LF, CR, or LF alone); NULs dropped; the end of
  // the file ends a line.
  std::string LineInput(int number);
  // One comma-separated text item (leading blanks skipped, quoted text kept
  // whole, trailing blanks dropped).
  std::string InputText(int number);
  // One decimal integer item, rounded half to even; outside -32768..32767 fails.
  std::int16_t InputInt16(int number);
  // True when no byte is left or the next byte is Ctrl-Z.
  bool AtEnd(int number);
  // The text, then CR LF, in one write under the lock; a write that fails
  // part-way is cut off again, so the file never keeps part of a line.
  void WriteLine(int number, std::string_view text);
  // Each text, then CR LF, all in one write under the lock, so no other
  // writer's line comes between them; a write that fails part-way is cut off
  // again, so the file keeps all of them or none. No texts writes nothing.
  void WriteLines(int number, const std::vector<std::string>& texts);

  // Closing a number that is not open does nothing, so both are safe to repeat.
  void Close(int number);
  void CloseAll();
  // The smallest number from 1 that is not open; fails when all 255 are.
  int FreeFile() const;
  int OpenCount() const;

  // How long OpenForAppend and the writes wait for someone else's lock on the
  // same file before they give up with a run-time failure.
  void SetLockTimeout(std::chrono::milliseconds timeout) { lock_timeout_ = timeout; }

  // Where a DOS name lives on this machine.
  std::filesystem::path Resolve(std::string_view dos_name) const;
  const std::filesystem::path& Base() const { return base_; }

 private:
  NumberedFile& Get(int number);
  // Appends `bytes` to an append file whole, under its lock.
  void AppendLocked(int number, std::string_view bytes);
  // Takes the exclusive lock on `fd` within the lock timeout, or fails.
  void LockExclusive(int fd, const std::filesystem::path& path);

  std::filesystem::path base_;
  // Used when no clock and waiter are handed in.
  SystemClock own_clock_;
  SleepWaiter own_waiter_;
  Clock& clock_;
  Waiter& waiter_;
  std::chrono::milliseconds lock_timeout_ = kAppendLockTimeout;
  std::map<int, std::unique_ptr<NumberedFile>> open_;
};

// Closes all files and ends the program with `code` by throwing ProgramEnded.
[[noreturn]] void EndProgram(Files& files, int code = 0);

}  // namespace platform
