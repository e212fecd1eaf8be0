#pragma once

// The steps that the passes of the key waits are built from, and the wait of
// a full output queue.

#include <string>

#include "format1/door.h"

namespace door {

// Each wait runs the steps in its own order, and the comment above it says
// why; the steps themselves are the same everywhere.

// Minute changes one wait has seen since its last key, and whether its
// warning bell has rung.
struct IdleCount {
  int minutes = 0;
  bool warned = false;
};

// Reads the local keyboard once without waiting; empty when no key is there.
std::string ReadLocalKey(Door& door);
// A local key that came as a lone NUL takes the next read as its key code
// (possibly nothing), for keyboards that hand an extended key over in two reads.
void CompleteExtendedKey(Door& door, std::string& key);
// A byte waiting from the caller replaces the key, so a local key read in
// the same pass is dropped; true when it did.
bool TakeCallerByte(Door& door, std::string& key);
// The local abort key adds bit 4 to AbortWord.
void WatchAbortKey(Door& door, const std::string& key);
// The carrier and the time limit: TimeUp asks for the carrier once and records
// its loss on an open port as bit 1; the end of the time adds bit 2.
void WatchCarrierAndTime(Door& door);
// Counts a change of the minute; true when there was one.
bool CountIdleMinute(Door& door, IdleCount& idle);
// Rings the bell once per wait when one more change would pass IdleLimit.
void WarnBeforeIdleLimit(Door& door, IdleCount& idle);
// Adds bit 8 to AbortWord once the count has passed IdleLimit; true then.
bool WatchIdleLimit(Door& door, const IdleCount& idle);
// Sleeps after a pass that found nothing to act on, until a key, a byte, a
// hang-up or the next minute change.
void BlockUntilNextEvent(Door& door);

// The wait of a full output queue, a wait like the key waits: it ends when
// the line has room, or as a key wait ends, on the local abort key, a lost
// carrier, the time limit or the idle limit, with the same bit in AbortWord;
// the output the caller is not taking is then dropped, and it says it gave
// up. Once AbortWord holds a bit it gives up at once. The bell before the
// idle limit is not rung: it could not reach the caller. Local keys other
// than the abort key are not kept.
platform::RoomWaitEnd WaitForOutputRoom(Door& door);
// Makes WaitForOutputRoom the line's wait for room; InitDoor does it, and
// the door takes it back when it goes.
void WatchOutputRoom(Door& door);

}  // namespace door
