#pragma once

// The screen of coded text the output benchmarks send, whole and cut line by
// line, so that every benchmark of coded output measures the same bytes.

#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A screen of coded text as a menu or bulletin gives it: the screen cleared,
// then 23 lines of 60 characters with a colour code every four characters
// (now and then a colour pair instead), each line ended by a newline code.
// About 2 KB; none of it waits for a key.
inline std::string CodedScreen() {
  constexpr std::string_view kText = "The caller reads a bulletin of the board, in colour. ";
  constexpr std::string_view kColorDigits = "9abcdef123456";
  constexpr std::string_view kColorPair = "`1E";
  constexpr int kRows = 23;
  constexpr int kRunsPerRow = 15;
  constexpr std::size_t kRun = 4;
  constexpr std::size_t kPairEvery = 7;
  std::string screen = "~Z";
  std::size_t at = 0;
  std::size_t runs = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int run = 0; run < kRunsPerRow; ++run, ++runs) {
      if (runs % kPairEvery == kPairEvery - 1) {
        screen += kColorPair;
      } else {
        screen += '~';
        screen += kColorDigits[runs % kColorDigits.size()];
      }
      for (std::size_t i = 0; i < kRun; ++i, ++at) screen += kText[at % kText.size()];
    }
    screen += "~N";
  }
  return screen;
}

// The same screen cut after each newline code, as a door prints it line by
// line.
inline std::vector<std::string> CodedScreenLines() {
  std::string screen = CodedScreen();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = screen.find("~N", start)) != std::string::npos; start = end + 2) {
    lines.push_back(screen.substr(start, end + 2 - start));
  }
  if (start < screen.size()) lines.push_back(screen.substr(start));
  return lines;
}

}  // namespace bench
