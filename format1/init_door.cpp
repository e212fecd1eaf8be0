// InitDoor: the door state's defaults for a call, among them the ANSI colour
// table, the time limit and the wait for output room.

#include <array>
#include <cstdint>

#include "format1/door.h"
#include "format1/fixed_texts.h"
#include "format1/wait_steps.h"
#include "tools2/watchdogs.h"

namespace door {
namespace {

// ANSI foreground numbers in PC colour order 0-7.
constexpr std::int16_t kAnsiBlack = 30;
constexpr std::int16_t kAnsiRed = 31;
constexpr std::int16_t kAnsiGreen = 32;
constexpr std::int16_t kAnsiYellow = 33;
constexpr std::int16_t kAnsiBlue = 34;
constexpr std::int16_t kAnsiMagenta = 35;
constexpr std::int16_t kAnsiCyan = 36;
constexpr std::int16_t kAnsiWhite = 37;

// PC black, blue, green, cyan, red, magenta, brown, grey.
constexpr std::array<std::int16_t, 8> kPcToAnsiFg = {
    kAnsiBlack, kAnsiBlue, kAnsiGreen, kAnsiCyan, kAnsiRed, kAnsiMagenta, kAnsiYellow, kAnsiWhite};

constexpr std::int16_t kDefaultCols = 80;
constexpr std::int16_t kDefaultRows = 25;
constexpr std::int16_t kDefaultDataBits = 8;
constexpr std::int16_t kHandshakeBoth = 3;
constexpr std::int16_t kDefaultIdleLimit = 4;
constexpr std::int16_t kF12ScanCode = 134;
constexpr float kDefaultWrapRatio = 0.3F;
constexpr std::int32_t kCallMinutes = 30;

}  // namespace

// Gives the door state its defaults; Direction, LastFg, LastBg and LastMinute
// keep what they hold, so a second call does not reset the minute memory.
void InitDoor(Door& door) {
  door.LocalScreen = 1;
  door.AbortWord = 0;
  door.LocalSound = 1;
  door.AnsiMode = kAnsiOn;
  door.LocalColor = 1;
  door.ScreenCols = kDefaultCols;
  door.ScreenRows = kDefaultRows;
  door.LastCol = 1;
  door.LastRow = 1;
  door.Port = 0;
  door.DataBits = kDefaultDataBits;
  door.Handshake = kHandshakeBoth;
  door.Parity = 0;
  door.LineStatus = 0;
  door.IdleLimit = kDefaultIdleLimit;
  door.AbortKey = kF12ScanCode;
  door.InputFlags = 0;
  door.RawRemote = 0;
  door.WrapRatio = kDefaultWrapRatio;
  door.TimeLimit = MinuteClock(door) + kCallMinutes;
  door.Baud = 0;
  door.AnsiFg = kPcToAnsiFg;
  StoreStepTexts(door);
  WatchOutputRoom(door);
}

}  // namespace door
