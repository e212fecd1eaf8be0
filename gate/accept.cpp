// The acceptance: the completion screen, and the caller handed back to the
// board still connected.

#include <string>

#include "gate/board_name.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/hang_up.h"
#include "gate/pause.h"
#include "gate/texts.h"
#include "tools2/watchdogs.h"

namespace gate {
namespace {

constexpr int kEmptyLinesBeforeFarewell = 3;

// The line driver's identification, up to (not including) a zero byte.
std::string DriverIdentification(door::Door& door) {
  std::string text = door.io.line.DriverText();
  return text.substr(0, text.find('\0'));
}

}  // namespace

// DTR is left alone, so the caller goes back to the board connected; from
// here on a crash no longer hangs the caller up either.
void AcceptCaller(door::Door& door, CallRecord& record) {
  DisarmHangUpOnCrash();
  record.outcome = Outcome::kAccepted;
  record.abort_word = door.AbortWord;
  PrintLine(door, kClearScreens);
  PrintLine(door, kAcceptTitle);
  PrintLine(door, kMakerLine);
  PrintLine(door, "");
  std::string driver = DriverIdentification(door);
  PrintLine(door, kCreditLine);
  PrintLine(door, driver);
  PrintLine(door, "");
  PrintLine(door, kComplete);
  door.io.files.CloseAll();
  for (int i = 0; i < kEmptyLinesBeforeFarewell; ++i) PrintLine(door, "");
  // Cleaned of codes and control bytes on reading, so it shows as it stands.
  std::string board = BoardName(door.io.files);
  PrintLine(door, std::string(kReturningTo) + board);
  PrintLine(door, kBellCode);
  PauseAfterLastScreen(door);
  ResetCallerColors(door);
  door::CloseLine(door);
  EndRun(door, kExitCallerGoesOn);
}

}  // namespace gate
