// The board's name: what the screen can show, and its one-line file.

#include "node/board_text.h"

namespace node {
namespace {

constexpr unsigned char kFirstShown = 0x20;
constexpr unsigned char kDelete = 0x7f;
constexpr char kTilde = '~';
constexpr char kGrave = '`';
// Written after the name; either of its bytes ends the line when it is read.
constexpr std::string_view kLineEnd = "\r\n";

// The cast matters where char is signed: a byte such as 0xE9 would otherwise compare as negative
// and be taken for a control byte.
bool Shown(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= kFirstShown && byte != kDelete && c != kTilde && c != kGrave;
}

}  // namespace

std::string BoardNameProblem(std::string_view name) {
  if (name.empty()) return "the board's name is empty";
  if (name.size() > kBoardNameMaximum) {
    return "the board's name is longer than " + std::to_string(kBoardNameMaximum) + " characters";
  }
  for (char c : name) {
    // Tested before Shown, which refuses these two as well and would have them reported as control
    // characters.
    if (c == kTilde || c == kGrave) {
      return "the board's name holds a tilde or a grave accent, which start colour codes";
    }
    if (!Shown(c)) return "the board's name holds a control character";
  }
  if (name.front() == ' ' || name.back() == ' ') return "the board's name begins or ends with a blank";
  return {};
}

std::string CleanShownText(std::string_view text, std::size_t maximum) {
  std::string name;
  for (char c : text) {
    if (Shown(c)) name.push_back(c);
  }
  // Blanks are trimmed after the filter, so one that stood behind a dropped byte goes too.
  std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  // The cut can leave a blank at the end: "ab cd" cut to 3 bytes is "ab ", which the loop below
  // shortens to "ab".
  if (name.size() > maximum) name.resize(maximum);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string CleanBoardName(std::string_view text) { return CleanShownText(text, kBoardNameMaximum); }

std::string_view BoardFileLine(std::string_view bytes) {
  // Without a line end the search gives npos, so the whole text is the line; the result points
  // into the caller's bytes.
  return bytes.substr(0, bytes.find_first_of(kLineEnd));
}

std::string BoardFileText(std::string_view name) {
  std::string text(name);
  text += kLineEnd;
  return text;
}

}  // namespace node
