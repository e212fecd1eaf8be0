#pragma once

// The door state: one record per run that the gate and the terminal layer
// share, with the abort, input and control-byte constants it uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/text_services.h"
#include "tools2/watched_state.h"

namespace door {

// Bits of InputFlags: options for output and the next input.
inline constexpr std::int16_t kInputColorCodes = 1;
inline constexpr std::int16_t kInputWordWrap = 2;
inline constexpr std::int16_t kInputNoRemote = 4;
inline constexpr std::int16_t kInputMask = 64;
inline constexpr std::int16_t kInputWipePreset = 128;

// The longest text the layer builds or takes in.
inline constexpr std::size_t kMaxTextLength = platform::kMaxTextLength;

// Control bytes used by the layer.
inline constexpr char kNul = '\0';
inline constexpr char kBell = '\a';
inline constexpr char kBackspace = '\b';
inline constexpr char kTab = '\t';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kEscape = '\x1b';
inline constexpr std::uint8_t kDelete = 0x7f;
inline constexpr char kTilde = '~';
inline constexpr char kGrave = '`';

// The door state: one record per run, shared by the gate and every operation
// of the terminal layer. Every field starts at zero or empty; InitDoor gives
// the defaults. The platform the run uses, Port, AbortWord, TimeLimit and
// LastMinute are the part the watchdogs keep (WatchedState).
struct Door : WatchedState {
  explicit Door(platform::Services& services) : WatchedState(services) {}
  // The line's wait for room refers to this door (WatchOutputRoom), and the
  // line outlives it: the wait goes with the door.
  ~Door() { io.line.SetRoomWait(nullptr); }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  std::int16_t LocalScreen = 0;
  std::int16_t LocalSound = 0;
  std::int16_t AnsiMode = 0;
  std::int16_t LocalColor = 0;
  std::int16_t ScreenCols = 0;
  std::int16_t ScreenRows = 0;
  std::int16_t LastCol = 0;
  std::int16_t LastRow = 0;
  std::int16_t DataBits = 0;
  std::int16_t Handshake = 0;
  std::int16_t Parity = 0;
  std::int16_t LineStatus = 0;
  std::int16_t IdleLimit = 0;
  std::int16_t AbortKey = 0;
  std::int16_t InputFlags = 0;
  std::int16_t RawRemote = 0;
  float WrapRatio = 0.0F;
  std::int32_t Baud = 0;
  std::array<std::string, 9> StepText{};  // index 1-8, one per writing direction
  std::array<std::int16_t, 8> AnsiFg{};   // ANSI foreground numbers of PC colours 0-7
  std::int16_t Direction = 0;
  std::int16_t LastFg = 0;
  std::int16_t LastBg = 0;
};

// Stores every default of the door state and the eight step texts, and gives
// the line the door's wait for room in a full output queue.
void InitDoor(Door& door);

// True for the local abort key: NUL and the character with code AbortKey.
inline bool IsAbortKey(const Door& door, const std::string& key) {
  return key.size() == 2 && key[0] == kNul && static_cast<unsigned char>(key[1]) == door.AbortKey;
}

}  // namespace door
