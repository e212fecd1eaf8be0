// Reading the door information file: the speed and the level.

#include "gate/door_info.h"

#include <string>
#include <utility>

#include "platform/base/failure.h"
#include "platform/files/text_services.h"

namespace gate {
namespace {

// A line is quoted in a failure at most this long, so that a stray binary
// file under the door file's name cannot flood the sysop's log.
constexpr std::size_t kQuotedLineMaximum = 40;

// `line` as the failure quotes it: cut short, control bytes as "?".
std::string Quoted(const std::string& line) {
  std::string shown = line.substr(0, kQuotedLineMaximum);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return "\"" + shown + (line.size() > kQuotedLineMaximum ? "...\"" : "\"");
}

// The file is read to its end even after line 11, as the host may write more.
// Both numbers are decimal ("&H14" is no number, not level 20). The
// conversions round half to even and fail outside the field's range, so a
// speed beyond 32 bits or a level beyond 16 bits ends the run quietly instead
// of wrapping into some other level; the failure names the line and its text.
// `at_end` and `next_line` read the file, open as a numbered file or in memory.
template <typename AtEnd, typename NextLine>
DoorInfo ReadLines(AtEnd at_end, NextLine next_line) {
  DoorInfo info;
  int line_count = 0;
  std::string line;
  try {
    while (!at_end()) {
      line = next_line();
      ++line_count;
      if (line_count == kDoorInfoSpeedLine) {
        info.speed = platform::ToInt32(platform::DecimalVal(line));
      }
      if (line_count == kDoorInfoLevelLine) {
        info.level = platform::ToInt16(platform::DecimalVal(line));
      }
    }
  } catch (const platform::RunTimeFailure& failure) {
    platform::Fail(std::string(kDoorInfoFile) + ": line " + std::to_string(line_count) + " " +
                   Quoted(line) + " " + failure.what());
  }
  return info;
}

}  // namespace

DoorInfo ReadDoorInfo(platform::Files& files) {
  int number = files.FreeFile();
  files.OpenForInput(kDoorInfoFile, number);
  DoorInfo info = ReadLines([&] { return files.AtEnd(number); },
                            [&] { return files.LineInput(number); });
  files.Close(number);
  return info;
}

DoorInfo ReadDoorInfo(platform::ItemReader& reader) {
  return ReadLines([&] { return reader.AtEnd(); }, [&] { return reader.ReadLine(); });
}

}  // namespace gate
