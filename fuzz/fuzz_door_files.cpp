// Fuzzes the readers of the two data files over arbitrary bytes: the line and
// item reader in memory, and the gate's own readers of the door information
// file and the configuration over the same bytes written to a node directory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/fake_platform.h"
#include "fuzz_support.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "platform/files/files.h"
#include "platform/files/item_reader.h"
#include "platform/files/text_services.h"
#include "platform/process/failure.h"

namespace {

using fuzz::Check;

// Bytes no line may hold: its end is not part of it, and NULs are dropped.
constexpr std::string_view kNotInLine("\r\n\0", 3);
constexpr std::size_t kSpeedLine = 5;
constexpr std::size_t kLevelLine = 11;

// The node directory the gate's readers look in, made once per process.
const fakes::TempDir& NodeDirectory() {
  static const fakes::TempDir dir;
  return dir;
}

// Reads every line; each read must take at least one byte, or a reader that
// loops to the end of the file would never stop.
std::vector<std::string> ReadAllLines(const std::string& bytes) {
  platform::ItemReader reader(bytes);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    std::size_t before = reader.Position();
    std::string line = reader.ReadLine();
    Check(reader.Position() > before, "ReadLine took no byte");
    Check(reader.Position() <= bytes.size(), "ReadLine ran past the bytes");
    Check(line.find_first_of(kNotInLine) == std::string::npos, "a line holds a line end or a NUL");
    lines.push_back(std::move(line));
  }
  Check(reader.Position() <= bytes.size(), "AtEnd past the bytes");
  return lines;
}

// Reads the three configuration items; running out or a bad number is a
// run-time failure; every item read must move the reader on.
void ReadItems(const std::string& bytes) {
  platform::ItemReader reader(bytes);
  try {
    for (int item = 0; item < 2; ++item) {
      std::size_t before = reader.Position();
      reader.ReadText();
      Check(reader.Position() > before, "ReadText took no byte");
      Check(reader.Position() <= bytes.size(), "ReadText ran past the bytes");
    }
    std::size_t before = reader.Position();
    reader.ReadInt16();
    Check(reader.Position() > before, "ReadInt16 took no byte");
    Check(reader.Position() <= bytes.size(), "ReadInt16 ran past the bytes");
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

// The gate's readers over the bytes as both files; the door information
// reader must agree with the in-memory reading and close its file.
void ReadAsGateFiles(const std::string& bytes, const std::vector<std::string>& lines) {
  const fakes::TempDir& dir = NodeDirectory();
  dir.Write("OTDOORS.DAT", bytes);
  dir.Write("SECURE.DAT", bytes);
  platform::Files files(dir.path());

  std::optional<gate::DoorInfo> expected = ExpectedDoorInfo(lines);
  try {
    gate::DoorInfo info = gate::ReadDoorInfo(files);
    Check(expected.has_value(), "ReadDoorInfo took a value that does not convert");
    Check(info.speed == expected->speed && info.level == expected->level,
          "ReadDoorInfo differs from the lines read in memory");
    Check(files.OpenCount() == 0, "ReadDoorInfo left its file open");
  } catch (const platform::RunTimeFailure&) {
    Check(!expected.has_value(), "ReadDoorInfo failed on values that convert");
  }
  files.CloseAll();

  try {
    gate::ReadGateConfig(files);
  } catch (const platform::RunTimeFailure&) {
  }
  files.CloseAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = ReadAllLines(bytes);
  ReadItems(bytes);
  ReadAsGateFiles(bytes, lines);
  return 0;
}
