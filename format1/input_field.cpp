// The line input editor: the entry steps and the poll loop with its
// watchdogs. The key rules are in input_keys.cpp, the word wrap in
// word_wrap.cpp.

#include "format1/input_field.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "format1/input_editor.h"
#include "format1/print_coded.h"
#include "format1/wait_steps.h"
#include "platform/base/failure.h"
#include "tools2/watchdogs.h"

namespace door {
namespace input {

// Every echo, bell and erase goes through coded output, so the door's output
// switches apply to it as to any other text.
void Show(Door& door, std::string_view text) { PrintCoded(door, text, 0); }

}  // namespace input

namespace {

using input::FieldCall;
using input::KeyOutcome;

// Clears one-shot bits of InputFlags.
void ClearInputFlags(Door& door, std::int16_t bits) {
  door.InputFlags = static_cast<std::int16_t>(door.InputFlags & ~bits);
}

// Counts the colour codes a word-wrap preset brings in: every tilde that is
// not the last character starts one, and the search goes on from the
// character after it, so that character may start the next code.
void CountPresetColorCodes(FieldCall& call) {
  const std::string& line = call.result;
  std::size_t from = 0;
  for (;;) {
    std::size_t tilde = line.find(kTilde, from);
    if (tilde == std::string::npos || tilde + 1 >= line.size()) return;
    call.code_width += 2;
    call.colors += line[tilde + 1];
    from = tilde + 1;
  }
}

// The wrap limit is the product the door state's 32-bit WrapRatio gives,
// rounded down (4 for a maximum of 15, 9 for 30, 23 for 79); a limit that a
// 16-bit integer cannot hold is a run-time failure.
int WrapLimit(const Door& door, int maximum) {
  float product = static_cast<float>(maximum) * door.WrapRatio;
  double limit = std::floor(static_cast<double>(product));
  if (!(limit >= std::numeric_limits<std::int16_t>::min() &&
        limit <= std::numeric_limits<std::int16_t>::max())) {
    platform::Fail("wrap limit out of range");
  }
  return static_cast<int>(limit);
}

// The entry steps: the preset is shown (in clear, also for a masked field)
// and becomes either the start of a word-wrap line or just a prompt.
void Enter(FieldCall& call) {
  Door& door = call.door;
  call.result.clear();
  call.wrap = (door.InputFlags & kInputWordWrap) != 0;
  if ((door.InputFlags & kInputMask) != 0) {
    call.mask = true;
    ClearInputFlags(door, kInputMask);
  }
  if (!call.preset.empty()) call.result = call.preset;
  if (call.wrap && call.ColorCodesAllowed()) CountPresetColorCodes(call);
  call.wrap_limit = WrapLimit(door, call.maximum);
  input::Show(door, call.result);
  if (call.wrap) {
    call.preset.clear();
  } else {
    call.result.clear();
  }
  if ((door.InputFlags & kInputWipePreset) != 0) {
    call.preset.clear();
    call.result.clear();
    // The wiped preset's colour codes are no longer in the line, so they must
    // not widen it past the maximum either.
    call.code_width = 0;
    call.colors.clear();
    ClearInputFlags(door, kInputWipePreset);
  }
}

// Most terminals (xterm, tmux, telnet clients, many BBS terminals) send DEL
// for their Backspace key, so a DEL from the caller is Backspace; the
// operator's keyboard maps its own Backspace already.
void TakeCallersBackspace(std::string& key) {
  if (key.size() == 1 && static_cast<std::uint8_t>(key[0]) == kDelete) key[0] = kBackspace;
}

// The abort key is looked at before a received byte can replace the local
// key, so only the operator's keyboard gives it, and the idle limit before
// the key, so a key that comes with the deciding minute cannot save the call.
void Poll(FieldCall& call) {
  Door& door = call.door;
  IdleCount idle;
  for (;;) {
    std::string key = ReadLocalKey(door);
    WatchAbortKey(door, key);
    WatchCarrierAndTime(door);
    if (door.AbortWord != 0) return;
    if (TakeCallerByte(door, key)) TakeCallersBackspace(key);
    CountIdleMinute(door, idle);
    WarnBeforeIdleLimit(door, idle);
    if (WatchIdleLimit(door, idle)) return;
    if (key.empty()) {
      BlockUntilNextEvent(door);
      continue;
    }
    idle.minutes = 0;
    if (input::HandleKey(call, std::move(key)) == KeyOutcome::kReturn) return;
  }
}

}  // namespace

// Shows the preset, then takes keys until the terminator is accepted, a full
// word-wrap line ends, or AbortWord is set; result then holds what was
// accepted, colour codes included.
void InputField(Door& door, std::string& result, std::int16_t terminator, std::int16_t maximum,
                std::int16_t minimum, std::string& preset) {
  FieldCall call(door, result, preset, terminator, maximum, minimum);
  Enter(call);
  Poll(call);
}

}  // namespace door
