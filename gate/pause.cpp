// The pause after the last screen.

#include "gate/pause.h"

#include <algorithm>
#include <string>

#include "format1/print_coded.h"
#include "format1/wait_steps.h"
#include "gate/ending.h"
#include "gate/texts.h"
#include "node/node_settings.h"
#include "platform/base/clock.h"
#include "tools2/watchdogs.h"

namespace gate {
namespace {

// Waits up to `seconds` for a key from either keyboard, with every watchdog
// run on each pass, as WaitKey waits; the key is not echoed.
void WaitSeconds(door::Door& door, double seconds) {
  door::IdleCount idle;
  platform::Stopwatch watch(door.io.clock);
  for (;;) {
    std::string key = door::ReadLocalKey(door);
    door::TakeCallerByte(door, key);
    door::WatchAbortKey(door, key);
    door::WatchCarrierAndTime(door);
    door::CountIdleMinute(door, idle);
    door::WatchIdleLimit(door, idle);
    double left = seconds - watch.Elapsed();
    if (door.AbortWord != 0 || !key.empty() || left <= 0) return;
    door.io.waiter.Block(std::min(left, door::SecondsUntilMinuteChange(door)));
  }
}

}  // namespace

void PauseAfterLastScreen(door::Door& door) {
  node::Pause pause = node::ReadNodeSettings(door.io.files).pause;
  switch (pause.kind) {
    case node::Pause::Kind::kOff: return;
    case node::Pause::Kind::kKey:
      door::PrintCoded(door, kPausePrompt, 0);
      door::WaitKey(door, 0);
      PrintLine(door, "");
      return;
    case node::Pause::Kind::kSeconds: WaitSeconds(door, pause.seconds); return;
  }
}

}  // namespace gate
