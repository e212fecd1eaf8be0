// Fuzzes the readers of the two data files over arbitrary bytes, all in
// memory: the line and item reader, and the gate's own reading of the door
// information file over the same bytes, which must agree with the lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "gate/door_info.h"
#include "platform/base/failure.h"
#include "platform/files/item_reader.h"
#include "platform/files/text_services.h"

namespace {

using fuzz::Check;

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';
constexpr std::size_t kSpeedLine = 5;
constexpr std::size_t kLevelLine = 11;

// The lines of the text before the first Ctrl-Z, split here by hand: each
// ends at CR LF, CR or LF, NULs are left out, and what follows the last line
// end is a line only when there is any byte at all (a NUL too).
std::vector<std::string> LinesOf(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find(platform::kCtrlZ));
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == kCarriageReturn || c == kLineFeed) {
      if (c == kCarriageReturn && i + 1 < text.size() && text[i + 1] == kLineFeed) ++i;
      lines.emplace_back();
    } else if (c != kNul) {
      lines.back().push_back(c);
    }
  }
  if (text.empty() || text.back() == kCarriageReturn || text.back() == kLineFeed) {
    lines.pop_back();
  }
  return lines;
}

// Reads every line with the reader; they must be the lines split by hand,
// and each read must take a line, or a reader that loops to the end of the
// file would never stop.
std::vector<std::string> ReadAllLines(const std::string& bytes) {
  const std::vector<std::string> expected = LinesOf(bytes);
  platform::ItemReader reader(bytes);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    Check(lines.size() < expected.size(), "ReadLine gives more lines than the text has");
    lines.push_back(reader.ReadLine());
  }
  Check(lines == expected, "ReadLine's lines differ from the text's");
  return lines;
}

// Reads items with `read` until the end; every item takes at least a byte,
// so there are never more items than bytes. Running out before an item
// (only blanks left) or a bad number is a run-time failure.
template <typename Read>
void ReadItemsToTheEnd(const std::string& bytes, Read read) {
  platform::ItemReader reader(bytes);
  std::size_t items = 0;
  try {
    while (!reader.AtEnd()) {
      read(reader);
      Check(++items <= bytes.size(), "an item read took no byte");
    }
  } catch (const platform::RunTimeFailure&) {
  }
}

// The items as text, as numbers, and the configuration's three items in its
// order (two texts and a number).
void ReadItems(const std::string& bytes) {
  ReadItemsToTheEnd(bytes, [](platform::ItemReader& reader) { reader.ReadText(); });
  ReadItemsToTheEnd(bytes, [](platform::ItemReader& reader) { reader.ReadInt16(); });
  platform::ItemReader reader(bytes);
  try {
    reader.ReadText();
    reader.ReadText();
    reader.ReadInt16();
  } catch (const platform::RunTimeFailure&) {
  }
}

// What the door information file gives when its lines are read in memory;
// nothing when a conversion fails.
std::optional<gate::DoorInfo> ExpectedDoorInfo(const std::vector<std::string>& lines) {
  gate::DoorInfo info;
  try {
    if (lines.size() >= kSpeedLine) {
      info.speed = platform::ToInt32(platform::DecimalVal(lines[kSpeedLine - 1]));
    }
    if (lines.size() >= kLevelLine) {
      info.level = platform::ToInt16(platform::DecimalVal(lines[kLevelLine - 1]));
    }
  } catch (const platform::RunTimeFailure&) {
    return std::nullopt;
  }
  return info;
}

// The gate's reading of the bytes as the door information file must agree
// with the lines read one by one: the same values, or a failure exactly when
// a value does not convert.
void ReadAsDoorInfo(const std::string& bytes, const std::vector<std::string>& lines) {
  std::optional<gate::DoorInfo> expected = ExpectedDoorInfo(lines);
  platform::ItemReader reader(bytes);
  try {
    gate::DoorInfo info = gate::ReadDoorInfo(reader);
    Check(expected.has_value(), "ReadDoorInfo took a value that does not convert");
    Check(info.speed == expected->speed && info.level == expected->level,
          "ReadDoorInfo differs from the lines read in memory");
  } catch (const platform::RunTimeFailure&) {
    Check(!expected.has_value(), "ReadDoorInfo failed on values that convert");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = ReadAllLines(bytes);
  ReadItems(bytes);
  ReadAsDoorInfo(bytes, lines);
  return 0;
}
