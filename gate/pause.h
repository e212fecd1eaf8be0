#pragma once

// The pause after the gate's last screen for a caller who goes on, for hosts
// that redraw their menu the moment a door ends: the node setting `pause`
// (GATE.INI) says whether the gate waits for a key or some seconds first.

#include "format1/door.h"

namespace gate {

// Waits as the node's setting says, as every wait of the door waits: the
// carrier, the idle limit, the time limit and the local abort key end it.
// Off (the default) does nothing; a setting that does not read is off.
void PauseAfterLastScreen(door::Door& door);

}  // namespace gate
