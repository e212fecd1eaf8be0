// The ANSI texts of coded output: the colour sequence of a colour pair, the
// reset that hands the caller back, and the screen clear.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format1/coded_output.h"
#include "format1/fixed_texts.h"
#include "format1/print_coded.h"

namespace door {
namespace {

constexpr int kForegroundColors = 32;  // 0-15 and their blinking forms 16-31
constexpr int kBackgroundColors = 8;
constexpr int kBaseColors = 8;
constexpr int kAnsiBackgroundOffset = 10;

// SGR attributes in front of the colours, by foreground / 8: normal, bright,
// blinking, bright and blinking. Each starts with a reset to a known state.
constexpr std::array<std::string_view, 4> kColorPrefixes = {"0;", "0;1;", "0;5;", "0;1;5;"};

// CSI and the attributes of one prefix, in a block of fixed size so that it
// is copied as one piece.
struct ColorLead {
  std::array<char, 8> bytes{};
  std::size_t size = 0;
};

constexpr ColorLead MakeLead(std::string_view prefix) {
  ColorLead lead;
  for (char ch : kCsi) lead.bytes[lead.size++] = ch;
  for (char ch : prefix) lead.bytes[lead.size++] = ch;
  return lead;
}

constexpr std::array<ColorLead, 4> kColorLeads = {
    MakeLead(kColorPrefixes[0]), MakeLead(kColorPrefixes[1]), MakeLead(kColorPrefixes[2]),
    MakeLead(kColorPrefixes[3])};

// True when nothing translated may reach the caller.
bool RemoteTranslationOff(const Door& door) {
  return door.RawRemote == 1 || (door.InputFlags & kInputNoRemote) != 0;
}

}  // namespace

// Colour numbers out of range wrap round (with the sign dropped) rather than
// failing, so any pair gives a well-formed sequence. Coded text has a colour
// code every few characters, so the sequence is built on the stack and
// appended in one piece.
void AppendAnsiColor(std::string& out, const Door& door, std::int16_t fg, std::int16_t bg) {
  if (door.AnsiMode == 0 || RemoteTranslationOff(door)) return;
  int f = std::abs(fg % kForegroundColors);
  int b = std::abs(bg % kBackgroundColors);
  // The lead (8 at most), two numbers of up to six characters ("-32768"),
  // ';' and 'm' take 22 characters.
  std::array<char, 32> text{};
  const ColorLead& lead = kColorLeads[static_cast<std::size_t>(f / kBaseColors)];
  std::copy(lead.bytes.begin(), lead.bytes.end(), text.begin());
  std::size_t used = lead.size;
  // The numbers are ANSI colour numbers, two digits as a rule.
  auto number = [&](std::int16_t n) {
    if (n >= 10 && n < 100) {
      text[used++] = static_cast<char>('0' + n / 10);
      text[used++] = static_cast<char>('0' + n % 10);
      return;
    }
    char* end = std::to_chars(text.data() + used, text.data() + text.size(), n).ptr;
    used = static_cast<std::size_t>(end - text.data());
  };
  number(door.AnsiFg[static_cast<std::size_t>(f % kBaseColors)]);
  text[used++] = ';';
  number(static_cast<std::int16_t>(door.AnsiFg[static_cast<std::size_t>(b)] +
                                   kAnsiBackgroundOffset));
  text[used++] = 'm';
  out.append(text.data(), used);
}

std::string AnsiColor(const Door& door, std::int16_t fg, std::int16_t bg) {
  std::string text;
  AppendAnsiColor(text, door, fg, bg);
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
