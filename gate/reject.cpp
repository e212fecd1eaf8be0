#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "format1/input_field.h"
#include "format1/print_coded.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/texts.h"
#include "tools2/watchdogs.h"

namespace gate {
namespace {

constexpr std::int16_t kNoEcho = 0;
constexpr std::int16_t kMessageLineMaximum = 79;
constexpr std::int16_t kMessageLineMinimum = 0;
constexpr int kMessageLines = 3;
constexpr std::int16_t kDtrDown = 0;
// Hosts that cannot see the line drop (a door on a pty, a socket the host
// relays) hang the caller up after the door ends when the door left this
// file in the node directory.
constexpr std::string_view kHangUpMark = "HANGUP.NOW";
constexpr mode_t kHangUpMarkMode = 0644;

// Clears both screens, tells the caller the gate failed and asks about a
// message.
void ShowVerdict(door::Door& door) {
  door.io.line.SendText(door::ClearText(door));
  PrintLine(door, kRejectTitle);
  PrintLine(door, "");
  PrintLine(door, kAuthorizationFailed);
  PrintLine(door, "");
  PrintLine(door, kMessageQuestion);
}

// Any key but "n" or "N" means yes. An empty answer means the wait was
// stopped (carrier lost, time up, idle, abort key): the caller is gone or not
// answering, so no message is taken and the file is left alone.
bool WantsToLeaveMessage(door::Door& door) {
  std::string answer = door::WaitKey(door, kNoEcho);
  if (answer.empty()) return false;
  return answer.front() != 'n' && answer.front() != 'N';
}

// The message file is shown to other callers by the host, so a caller who
// failed the gate must not plant escape sequences in it.
std::string WithoutEscapes(std::string line) {
  line.erase(std::remove(line.begin(), line.end(), door::kEscape), line.end());
  return line;
}

// Closes the message file; a failing close cannot stop the hang-up.
void CloseMessageFile(door::Door& door) {
  try {
    door.io.files.CloseAll();
  } catch (const std::exception&) {
    // The lines already written stay written; nothing more to do.
  }
}

// Leaves the hang-up mark for the host. It is made as soon as the verdict is
// known, so a door that is killed later in the rejection still gets its
// caller hung up; a mark that cannot be made costs nothing else.
void LeaveHangUpMark(door::Door& door) {
  if (door.Port == 0) return;
  std::filesystem::path mark = door.io.files.Base() / kHangUpMark;
  int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                kHangUpMarkMode);
  if (fd >= 0) close(fd);
}

// Appends up to three lines to the host's display file. A file that cannot
// be opened or written ends the message part; the rejection goes on.
void TakeMessage(door::Door& door, CallRecord& record) {
  platform::Files& files = door.io.files;
  int number = files.FreeFile();
  try {
    files.OpenForAppend(kMessageFile, number);
  } catch (const std::exception&) {
    return;
  }
  record.message_lines = 0;
  door.InputFlags |= door::kInputWipePreset;
  // Passed as the preset of every line; the wipe bit empties it after the
  // first line showed it, so the instructions appear once.
  std::string prompt(kMessageInstructions);
  for (int i = 0; i < kMessageLines; ++i) {
    std::string line;
    door::InputField(door, line, kEnter, kMessageLineMaximum, kMessageLineMinimum, prompt);
    try {
      files.WriteLine(number, WithoutEscapes(line));
    } catch (const std::exception&) {
      break;
    }
    ++record.message_lines;
    // An empty line ends the message; its line end comes with the farewell.
    if (line.empty()) break;
    PrintLine(door, "");
  }
  CloseMessageFile(door);
}

// The farewell and the bell, which the hang-up follows.
void ShowFarewell(door::Door& door) {
  PrintLine(door, "");
  PrintLine(door, "");
  PrintLine(door, kKickingOff);
  PrintLine(door, kBellCode);
}

// Drops DTR and closes the line, each step guarded so neither failing can
// keep the other from running.
void HangUp(door::Door& door) {
  try {
    door.io.line.SetDtr(kDtrDown);
  } catch (const std::exception&) {
    // Closing the line below still ends the call.
  }
  try {
    door::CloseLine(door);
  } catch (const std::exception&) {
    // Nothing left to try; the program ends.
  }
}

}  // namespace

// A failure anywhere before the hang-up skips to it: a rejected caller is
// always hung up before the program ends.
void RejectCaller(door::Door& door, CallRecord& record, RejectedAt where) {
  record.outcome = Outcome::kRejected;
  record.rejected_at = where;
  record.abort_word = door.AbortWord;
  LeaveHangUpMark(door);
  try {
    ShowVerdict(door);
    if (WantsToLeaveMessage(door)) TakeMessage(door, record);
    ShowFarewell(door);
  } catch (const std::exception&) {
    // Fall through to the hang-up.
  }
  HangUp(door);
  EndRun(door, kExitRejected);
}

}  // namespace gate
