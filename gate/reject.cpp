// The rejection: the verdict, the caller's message for the sysop, the
// farewell and the hang-up, which no failure on the way may skip.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "format1/input_field.h"
#include "format1/print_coded.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/hang_up.h"
#include "gate/texts.h"
#include "platform/base/failure.h"
#include "platform/files/files.h"

namespace gate {
namespace {

constexpr std::int16_t kNoEcho = 0;
constexpr std::int16_t kMessageLineMaximum = 79;
constexpr std::int16_t kMessageLineMinimum = 0;
constexpr int kMessageLines = 3;

// Clears both screens and tells the caller the gate failed.
void ShowVerdict(door::Door& door) {
  door.io.line.SendText(door::ClearText(door));
  PrintLine(door, kRejectTitle);
  PrintLine(door, "");
  PrintLine(door, kAuthorizationFailed);
  PrintLine(door, "");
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

// Takes up to three lines from the caller into `message`, each as it is
// entered. An empty line ends the message; its line end comes with the
// farewell. A line whose wait was stopped (carrier lost, a hang-up signal,
// time up, idle) is kept as far as it was typed, and the next field then
// ends at once with an empty line, as the wait stays stopped.
void CollectMessage(door::Door& door, std::vector<std::string>& message) {
  door.InputFlags |= door::kInputWipePreset;
  // Passed as the preset of every line; the wipe bit empties it after the
  // first line showed it, so the instructions appear once.
  std::string prompt(kMessageInstructions);
  for (int i = 0; i < kMessageLines; ++i) {
    std::string line;
    door::InputField(door, line, kEnter, kMessageLineMaximum, kMessageLineMinimum, prompt);
    message.push_back(WithoutEscapes(line));
    if (line.empty()) break;
    PrintLine(door, "");
  }
}

// Appends the whole message in one write under the file's lock, so that
// another node's lines never come between a caller's lines; a write that
// fails leaves the file as it was, and the record says the message was lost
// and why.
void SaveMessage(platform::Files& files, int number, const std::vector<std::string>& message,
                 CallRecord& record) {
  record.message_lines = static_cast<int>(message.size());
  try {
    files.WriteLines(number, message);
  } catch (const std::exception& failure) {
    record.message_lost = failure.what();
    throw;
  }
}

// Takes a message of up to three lines for the host's display file. The
// file is opened first, so a caller is asked for no message that has nowhere
// to go; it is locked only while the whole message is written, never while
// the caller types, so no door waits on another caller's typing. A file that
// cannot be opened or written ends the message part and the rejection goes
// on, and the record says why the message was lost; a hang-up signal that
// ends the door at once (a second one, or one on a local call) goes through,
// so the farewell is not shown after it.
void TakeMessage(door::Door& door, CallRecord& record) {
  platform::Files& files = door.io.files;
  int number = files.FreeFile();
  try {
    files.OpenForAppend(kMessageFile, number);
  } catch (const platform::SignalEnding&) {
    throw;
  } catch (const std::exception& failure) {
    record.message_lost = failure.what();
    return;
  }
  std::vector<std::string> message;
  try {
    CollectMessage(door, message);
  } catch (const std::exception&) {
    // The door ends at once: the lines entered so far are saved if the file
    // is free now, without waiting for another door's lock.
    files.SetLockTimeout(std::chrono::milliseconds(0));
    try {
      if (!message.empty()) SaveMessage(files, number, message, record);
    } catch (const std::exception&) {
      // The door is ending; what could not be saved is lost.
    }
    CloseMessageFile(door);
    throw;
  }
  try {
    SaveMessage(files, number, message, record);
  } catch (const platform::SignalEnding&) {
    throw;
  } catch (const std::exception&) {
    // Not written, and cut back: the rejection goes on to the farewell.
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

}  // namespace

// A failure anywhere before the hang-up skips to it: a rejected caller is
// always hung up before the program ends.
// The wait that ended the dialog is taken at the end, so a hang-up or a
// limit at the message question or in the message is the one named.
void RejectCaller(door::Door& door, CallRecord& record, RejectedAt where) {
  record.outcome = Outcome::kRejected;
  record.rejected_at = where;
  LeaveHangUpMark(door);
  try {
    ShowVerdict(door);
    PrintLine(door, kMessageQuestion);
    if (WantsToLeaveMessage(door)) TakeMessage(door, record);
    ShowFarewell(door);
  } catch (const std::exception&) {
    // Fall through to the hang-up.
  }
  record.abort_word = door.AbortWord;
  HangUp(door);
  EndRun(door, kExitRejected);
}

// No message is offered: each failed call that led to the lock offered one,
// and a locked-out caller gets nothing the failed calls did not give, so a
// script that keeps calling can neither fill the sysop's message file nor
// learn anything new. From the first byte on, only the hang-up ends the call,
// a crash included.
void RejectLockedOut(door::Door& door, CallRecord& record) {
  record.output_begun = true;
  record.challenged = true;
  record.outcome = Outcome::kRejected;
  record.rejected_at = RejectedAt::kLockedOut;
  ArmHangUpOnCrash(door);
  LeaveHangUpMark(door);
  try {
    ShowVerdict(door);
    ShowFarewell(door);
  } catch (const std::exception&) {
    // Fall through to the hang-up.
  }
  record.abort_word = door.AbortWord;
  HangUp(door);
  EndRun(door, kExitRejected);
}

}  // namespace gate
