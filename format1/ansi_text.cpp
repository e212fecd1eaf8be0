#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format1/fixed_texts.h"
#include "format1/print_coded.h"
#include "strmanip/num_text.h"

namespace door {
namespace {

constexpr int kForegroundColors = 32;  // 0-15 and their blinking forms 16-31
constexpr int kBackgroundColors = 8;
constexpr int kBaseColors = 8;
constexpr int kAnsiBackgroundOffset = 10;

// SGR attributes in front of the colours, by foreground / 8: normal, bright,
// blinking, bright and blinking. Each starts with a reset to a known state.
constexpr std::array<std::string_view, 4> kColorPrefixes = {"0;", "0;1;", "0;5;", "0;1;5;"};

// True when nothing translated may reach the caller.
bool RemoteTranslationOff(const Door& door) {
  return door.RawRemote == 1 || (door.InputFlags & kInputNoRemote) != 0;
}

}  // namespace

// Colour numbers out of range wrap round (with the sign dropped) rather than
// failing, so any pair gives a well-formed sequence.
std::string AnsiColor(const Door& door, std::int16_t fg, std::int16_t bg) {
  if (door.AnsiMode == 0 || RemoteTranslationOff(door)) return {};
  int f = std::abs(fg % kForegroundColors);
  int b = std::abs(bg % kBackgroundColors);
  std::string text(kCsi);
  text += kColorPrefixes[static_cast<std::size_t>(f / kBaseColors)];
  text += NumText(door.AnsiFg[static_cast<std::size_t>(f % kBaseColors)]);
  text += ';';
  text += NumText(static_cast<std::int16_t>(door.AnsiFg[static_cast<std::size_t>(b)] +
                                            kAnsiBackgroundOffset));
  text += 'm';
  return text;
}

std::string ResetText(const Door& door) {
  if (door.AnsiMode != kAnsiOn || RemoteTranslationOff(door)) return {};
  return std::string(kAnsiResetText);
}

// The local screen is cleared here; the caller's text is left to whoever
// calls, who sends it straight to the line.
std::string ClearText(Door& door) {
  if (door.LocalScreen == 1) door.io.console.Clear();
  if ((door.InputFlags & kInputNoRemote) != 0) return {};
  return std::string(door.AnsiMode == kAnsiOn ? kAnsiClearText : kPlainClearText);
}

}  // namespace door
