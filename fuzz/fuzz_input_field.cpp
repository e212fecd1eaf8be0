// Fuzzes the line input editor over the fakes: the input picks the field's
// terminator, maximum, minimum, option bits and preset, then types a key
// stream at both keyboards; the call ends at the terminator or when the idle
// watchdog gives up. Optionally the field is called again with the same
// preset variable, as a message of several lines is taken.
//
// Input layout:
//   byte 0     terminator
//   bytes 1-2  maximum, 16-bit little-endian
//   bytes 3-4  minimum, 16-bit little-endian
//   byte 5     option bits 1, 2, 64, 128 go to InputFlags; bit 4 types the
//              terminator after the stream; bit 8 calls the field again while
//              keys are left
//   byte 6     preset length (modulo 64), then the preset bytes
//   rest       key events of two bytes, kind and value; kind bits 0-1:
//              0 local key, 1 extended local key (NUL and the value),
//              2 byte from the caller, 3 a pause of value modulo 64 times
//              5 seconds before the next key; kind bit 2: at the same moment
//              as the event before, else a tenth of a second later

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"
#include "format1/door.h"
#include "format1/input_field.h"
#include "fuzz_support.h"
#include "platform/base/failure.h"

namespace {

using fuzz::Check;
using fuzz::kAbortBits;
using fuzz::Take;

constexpr std::size_t kHeaderBytes = 7;
constexpr std::int16_t kFieldBits =
    door::kInputColorCodes | door::kInputWordWrap | door::kInputMask | door::kInputWipePreset;
constexpr std::uint8_t kTypeTerminator = 4;
constexpr std::uint8_t kCallAgain = 8;
constexpr std::size_t kPresetLengths = 64;
constexpr int kMostCalls = 8;

constexpr std::uint8_t kKindMask = 0x03;
constexpr std::uint8_t kKindLocal = 0;
constexpr std::uint8_t kKindExtended = 1;
constexpr std::uint8_t kKindReceived = 2;
constexpr std::uint8_t kSameMoment = 0x04;
constexpr double kTypingGap = 0.1;
constexpr double kPauseStep = 5;
constexpr int kPauseSteps = 64;

constexpr char kBlank = ' ';
constexpr char kLastPrintable = '~';

// Takes a 16-bit little-endian value.
std::int16_t TakeInt16(std::string_view& input) {
  unsigned low = Take(input);
  unsigned high = Take(input);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// True for a hexadecimal digit of value 1 to 15, as a colour code takes it.
bool IsColorDigit(char ch) {
  return (ch >= '1' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Schedules the key events on one timeline for both keyboards.
void ScheduleKeys(fakes::FakeWorld& world, std::string_view events, std::uint8_t terminator,
                  bool type_terminator) {
  double at = 0;
  while (events.size() >= 2) {
    std::uint8_t kind = Take(events);
    char value = static_cast<char>(Take(events));
    if ((kind & kKindMask) == 3) {
      at += (static_cast<std::uint8_t>(value) % kPauseSteps) * kPauseStep;
      continue;
    }
    if ((kind & kSameMoment) == 0) at += kTypingGap;
    switch (kind & kKindMask) {
      case kKindLocal:
        world.keyboard.Press(std::string(1, value), at);
        break;
      case kKindExtended:
        world.keyboard.Press(std::string{door::kNul, value}, at);
        break;
      case kKindReceived:
        world.line.Receive(std::string_view(&value, 1), at);
        break;
    }
  }
  if (type_terminator) world.keyboard.Press(std::string(1, static_cast<char>(terminator)), at + kTypingGap);
}

// True while a key or a received byte is still to come or waiting.
bool KeysLeft(fakes::FakeWorld& world) {
  return world.keyboard.Pending() != 0 || world.line.ByteWaiting() != 0 ||
         world.line.NextEventAfter(world.clock.Now()) >= 0;
}

// What must hold after every call of the field.
void CheckCall(const door::Door& door, const std::string& result, const std::string& preset,
               std::int16_t flags, std::int16_t maximum, std::int16_t minimum) {
  Check(result.size() <= door::kMaxTextLength, "result longer than a text may be");
  Check(preset.size() <= door::kMaxTextLength, "preset longer than a text may be");
  Check((door.InputFlags & (door::kInputMask | door::kInputWipePreset)) == 0,
        "a one-shot input bit outlived the call");
  Check((door.AbortWord & ~kAbortBits) == 0, "AbortWord holds an unknown bit");
  if ((flags & door::kInputWordWrap) != 0) return;

  // Without word wrap the line holds only typed keys: printable characters,
  // ESC and tab blanks, and colour codes when they may be typed.
  std::size_t codes = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    char ch = result[i];
    if (ch == door::kTilde && i + 1 < result.size() && IsColorDigit(result[i + 1]) &&
        (flags & door::kInputColorCodes) != 0) {
      ++codes;
      ++i;
      continue;
    }
    Check(ch != door::kTilde, "a tilde stored that starts no colour code");
    Check(ch != door::kGrave, "a grave accent stored");
    Check(ch == door::kEscape || (ch >= kBlank && ch <= kLastPrintable), "a filtered key stored");
  }
  std::size_t visible = result.size() - 2 * codes;
  Check(visible <= static_cast<std::size_t>(maximum > 0 ? maximum : 0), "more visible than the maximum");
  if (door.AbortWord == 0) {
    Check(static_cast<int>(result.size()) >= minimum, "the terminator accepted below the minimum");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint8_t terminator = Take(input);
  std::int16_t maximum = TakeInt16(input);
  std::int16_t minimum = TakeInt16(input);
  std::uint8_t options = Take(input);
  std::size_t preset_length = Take(input) % kPresetLengths;
  if (preset_length > input.size()) preset_length = input.size();
  std::string preset(input.substr(0, preset_length));
  input.remove_prefix(preset_length);

  fuzz::World world;
  door::Door& door = world.door;
  door::InitDoor(door);
  fakes::OpenCallerLine(world);
  auto flags = static_cast<std::int16_t>(options & kFieldBits);
  door.InputFlags = flags;
  ScheduleKeys(world, input, terminator, (options & kTypeTerminator) != 0);

  int calls = (options & kCallAgain) != 0 ? kMostCalls : 1;
  for (int call = 0; call < calls; ++call) {
    std::string result;
    try {
      door::InputField(door, result, terminator, maximum, minimum, preset);
    } catch (const platform::RunTimeFailure&) {
      return 0;  // the quiet ending: nothing of the call is used
    }
    CheckCall(door, result, preset, flags, maximum, minimum);
    if (door.AbortWord != 0 || !KeysLeft(world)) break;
  }
  return 0;
}
