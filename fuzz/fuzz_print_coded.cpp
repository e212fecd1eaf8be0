// Fuzzes coded text output over the fakes: a door with its defaults and the
// fake line open on COM2, so every element runs down both the caller's and
// the local path. The input's first bytes pick the output switches, the
// newline count and a few keys for the pause and selection waits; the rest is
// the coded text.
//
// Input layout:
//   byte 0  bit 0 ANSI mode, bit 1 RawRemote, bit 2 InputFlags 4 (nothing
//           element by element to the caller), bit 3 carrier lost after a
//           few seconds, bits 4-7 Direction (taken modulo 9, 0 left as 0)
//   byte 1  newline count: the byte as signed, divided by 16 (-8..7)
//   byte 2  bits 0-2 how many keys follow; bit 3+i set: key i comes from the
//           caller's line, else from the local keyboard
//   keys    one byte each; a NUL takes the next byte as its scan code
//   rest    the coded text

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"
#include "format1/door.h"
#include "format1/print_coded.h"
#include "fuzz_support.h"
#include "platform/base/failure.h"
#include "platform/console/screen_model.h"

namespace {

using fuzz::Check;
using fuzz::kAbortBits;
using fuzz::Take;

constexpr std::uint8_t kSwitchAnsi = 0x01;
constexpr std::uint8_t kSwitchRawRemote = 0x02;
constexpr std::uint8_t kSwitchNoRemote = 0x04;
constexpr std::uint8_t kSwitchCarrierLoss = 0x08;
constexpr int kDirectionShift = 4;
constexpr int kDirections = 9;
constexpr int kCountDivisor = 16;
constexpr std::uint8_t kKeyCountMask = 0x07;
constexpr int kKeySourceShift = 3;
constexpr std::size_t kHeaderBytes = 3;

constexpr double kSecondsBetweenKeys = 2;
constexpr double kCarrierLostAfter = 3;
constexpr std::string_view kNewlineCode = "~N";

// Schedules the keys of the input's key section, one every few seconds.
void ScheduleKeys(fakes::FakeWorld& world, std::string_view& input, std::uint8_t layout) {
  int keys = layout & kKeyCountMask;
  for (int i = 0; i < keys && !input.empty(); ++i) {
    std::string key(1, static_cast<char>(Take(input)));
    bool from_line = ((layout >> (kKeySourceShift + i)) & 1) != 0;
    if (from_line) {
      world.line.Receive(key, kSecondsBetweenKeys);
    } else {
      if (key[0] == door::kNul) key.push_back(static_cast<char>(Take(input)));
      world.keyboard.Press(key, kSecondsBetweenKeys);
    }
  }
}

// The text PrintCoded works on: the coded text with its newline codes.
std::string WorkingText(std::string_view text, int count) {
  std::string newlines;
  int codes = count > 0 ? count : (count < 0 ? -count + 1 : 0);
  for (int i = 0; i < codes; ++i) newlines += kNewlineCode;
  return count < 0 ? newlines + std::string(text) : std::string(text) + newlines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint8_t switches = Take(input);
  auto count = static_cast<std::int16_t>(static_cast<std::int8_t>(Take(input)) / kCountDivisor);
  std::uint8_t key_spec = Take(input);

  fuzz::World world;
  door::Door& door = world.door;
  door::InitDoor(door);
  fakes::OpenCallerLine(world);
  door.AnsiMode = (switches & kSwitchAnsi) != 0 ? 1 : 0;
  door.RawRemote = (switches & kSwitchRawRemote) != 0 ? 1 : 0;
  if ((switches & kSwitchNoRemote) != 0) door.InputFlags |= door::kInputNoRemote;
  door.Direction = static_cast<std::int16_t>((switches >> kDirectionShift) % kDirections);
  if ((switches & kSwitchCarrierLoss) != 0) world.line.LoseCarrier(kCarrierLostAfter);
  ScheduleKeys(world, input, key_spec);

  std::string_view text = input;
  try {
    door::PrintCoded(door, text, count);
  } catch (const platform::RunTimeFailure&) {
    // A selection whose wait was aborted has no key code: the quiet ending.
  }

  int row = world.console.CursorRow();
  int col = world.console.CursorCol();
  Check(row >= 1 && row <= platform::kScreenRows, "cursor row off the screen");
  Check(col >= 1 && col <= platform::kScreenCols, "cursor column off the screen");
  Check(door.Direction >= 1 && door.Direction <= 8, "Direction outside 1-8");
  Check((door.AbortWord & ~kAbortBits) == 0, "AbortWord holds an unknown bit");
  if (door.RawRemote != 0) {
    Check(std::string_view(world.line.sent).starts_with(WorkingText(text, count)),
          "raw output does not start with the coded text");
  } else if ((door.InputFlags & door::kInputNoRemote) != 0) {
    Check(world.line.sent.empty(), "output reached the caller with remote output off");
  }
  return 0;
}
