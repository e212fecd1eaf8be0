// ProperName, changing the case of ASCII letters only.

#include "strmanip/proper_name.h"

namespace door {
namespace {

inline constexpr char kBlank = ' ';
inline constexpr char kNulByte = '\0';
inline constexpr char kCaseBit = 'a' - 'A';
// What a fixed-length name field is padded with at its end.
inline constexpr char kTrailingPad[] = {kBlank, kNulByte};

// Only the ASCII letters change case, whatever the locale.
char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + kCaseBit) : ch; }
char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - kCaseBit) : ch; }

}  // namespace

// Capitalises each blank-separated word of a name.
std::string ProperName(std::string_view name) {
  std::size_t end = name.find_last_not_of(std::string_view(kTrailingPad, sizeof kTrailingPad));
  if (end == std::string_view::npos) return {};
  std::string result(name.substr(0, end + 1));
  for (char& ch : result) ch = Lower(ch);
  result.front() = Upper(result.front());
  for (std::size_t blank = result.find(kBlank); blank != std::string::npos;
       blank = result.find(kBlank, blank + 1)) {
    if (blank + 1 < result.size()) result[blank + 1] = Upper(result[blank + 1]);
  }
  return result;
}

}  // namespace door
