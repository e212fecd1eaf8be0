// The pass-by: the gate's notice, and the caller handed back to the board
// still connected.

#include "gate/pass_by.h"

#include "format1/print_coded.h"
#include "gate/ending.h"
#include "gate/pause.h"
#include "gate/texts.h"
#include "tools2/watchdogs.h"

namespace gate {

// ClearText clears the local screen itself; its text is for the caller.
void PassBy(door::Door& door, CallRecord& record) {
  record.outcome = Outcome::kPassedBy;
  record.output_begun = true;
  door.io.line.SendText(door::ClearText(door));
  PrintLine(door, kTitle);
  PrintLine(door, kMakerLine);
  PrintLine(door, "");
  PrintLine(door, kPassByNotice);
  door.io.files.CloseAll();
  PauseAfterLastScreen(door);
  ResetCallerColors(door);
  door::CloseLine(door);
  EndRun(door, kExitCallerGoesOn);
}

}  // namespace gate
