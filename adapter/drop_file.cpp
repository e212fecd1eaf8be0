#include "adapter/drop_file.h"

#include <cctype>
#include <limits>
#include <utility>

namespace adapter {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr int kMaxDigits = 18;
constexpr int kMaxComPort = 99;

// Line numbers, counted from 1, of the fields the adapter reads.
constexpr int kDoor32CommTypeLine = 1;
constexpr int kDoor32HandleLine = 2;
constexpr int kDoor32SpeedLine = 3;
constexpr int kDoor32NameLine = 6;
constexpr int kDoor32LevelLine = 8;
constexpr int kDoorSysPortLine = 1;
constexpr int kDoorSysSpeedLine = 2;
constexpr int kDoorSysNameLine = 10;
constexpr int kDoorSysLevelLine = 15;

// The drop files' names, matched in any letter case.
constexpr std::pair<std::string_view, DropFormat> kDropNames[] = {
    {"DOOR32.SYS", DropFormat::kDoor32},
    {"DOOR.SYS", DropFormat::kDoorSys},
};

// DOOR32.SYS comm types.
constexpr std::int64_t kDoor32Local = 0;
constexpr std::int64_t kDoor32Serial = 1;
constexpr std::int64_t kDoor32Telnet = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Line `number` (from 1), or empty when the file is shorter.
std::optional<std::string_view> Line(const std::vector<std::string>& lines, int number) {
  if (number < 1 || static_cast<std::size_t>(number) > lines.size()) return std::nullopt;
  return std::string_view(lines[number - 1]);
}

// The field without the blanks around it.
std::string_view Trimmed(std::string_view field) {
  while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
  return field;
}

// Drops control bytes, which could end a line or the whole file when the text
// is written into another file.
std::string WithoutControlBytes(std::string_view text) {
  std::string out;
  for (char c : Trimmed(text)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte != kDelete) out += c;
  }
  return out;
}

// The integer on line `number`, or empty when the line is missing or holds none.
std::optional<std::int64_t> IntegerLine(const std::vector<std::string>& lines, int number) {
  auto line = Line(lines, number);
  return line ? LeadingInteger(*line) : std::nullopt;
}

// The security level on line `number`, which every usable drop file has: a
// made-up level could let a flagged caller pass by.
bool ReadLevel(const std::vector<std::string>& lines, int number, ParsedDropFile& parsed) {
  auto level = IntegerLine(lines, number);
  if (!level || *level < std::numeric_limits<std::int16_t>::min() ||
      *level > std::numeric_limits<std::int16_t>::max()) {
    parsed.error = "no security level on line " + std::to_string(number);
    return false;
  }
  parsed.info.level = static_cast<std::int16_t>(*level);
  return true;
}

// True when `text` begins with `prefix`, in any letter case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view kCom = "COM";

// The port number n of a "COMn:" field (the colon may be missing), or empty.
std::optional<int> ComPort(std::string_view field) {
  field = Trimmed(field);
  if (field.size() <= kCom.size() || !StartsWithNoCase(field, kCom)) return std::nullopt;
  field.remove_prefix(kCom.size());
  if (field.back() == ':') field.remove_suffix(1);
  if (field.empty() || field.size() > 2) return std::nullopt;
  int port = 0;
  for (char c : field) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > kMaxComPort) return std::nullopt;
  return port;
}

// DOOR32.SYS: comm type, handle, speed, ..., real name on 6, level on 8. The
// handle is taken as written: hosts write -1 or a number that is no socket
// even with comm type 2, and only the descriptors themselves tell.
ParsedDropFile ParseDoor32(const std::vector<std::string>& lines) {
  ParsedDropFile parsed;
  parsed.info.format = DropFormat::kDoor32;
  auto type = IntegerLine(lines, kDoor32CommTypeLine);
  if (type == kDoor32Local) {
    parsed.info.comm_type = CommType::kLocal;
  } else if (type == kDoor32Serial) {
    parsed.info.comm_type = CommType::kSerial;
  } else if (type == kDoor32Telnet) {
    parsed.info.comm_type = CommType::kSocket;
  } else {
    parsed.error = "line 1 is not a comm type of 0, 1 or 2";
    return parsed;
  }
  parsed.info.handle = IntegerLine(lines, kDoor32HandleLine);
  parsed.info.speed = IntegerLine(lines, kDoor32SpeedLine);
  if (auto name = Line(lines, kDoor32NameLine)) parsed.info.caller_name = WithoutControlBytes(*name);
  ReadLevel(lines, kDoor32LevelLine, parsed);
  return parsed;
}

// DOOR.SYS: "COMn:", speed, ..., caller name on 10, level on 15.
ParsedDropFile ParseDoorSys(const std::vector<std::string>& lines) {
  ParsedDropFile parsed;
  parsed.info.format = DropFormat::kDoorSys;
  auto line = Line(lines, kDoorSysPortLine);
  auto port = line ? ComPort(*line) : std::nullopt;
  if (!port) {
    parsed.error = "line 1 is not a port such as COM1:";
    return parsed;
  }
  parsed.info.com_port = *port;
  parsed.info.comm_type = *port == 0 ? CommType::kLocal : CommType::kSerial;
  parsed.info.speed = IntegerLine(lines, kDoorSysSpeedLine);
  if (auto name = Line(lines, kDoorSysNameLine)) parsed.info.caller_name = WithoutControlBytes(*name);
  ReadLevel(lines, kDoorSysLevelLine, parsed);
  return parsed;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != kCarriageReturn && c != kLineFeed) {
      current += c;
      continue;
    }
    if (c == kCarriageReturn && i + 1 < bytes.size() && bytes[i + 1] == kLineFeed) ++i;
    lines.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::optional<std::int64_t> LeadingInteger(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  std::int64_t value = 0;
  int digits = 0;
  for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
    if (++digits > kMaxDigits) return std::nullopt;
    value = value * 10 + (field[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

ParsedDropFile ParseDropFile(DropFormat format, std::string_view bytes) {
  auto lines = SplitLines(bytes);
  return format == DropFormat::kDoor32 ? ParseDoor32(lines) : ParseDoorSys(lines);
}

std::optional<DropFormat> DropFormatOfName(std::string_view name) {
  for (auto [known, format] : kDropNames) {
    if (name.size() == known.size() && StartsWithNoCase(name, known)) return format;
  }
  return std::nullopt;
}

DropFormat DropFormatOfBytes(std::string_view bytes) {
  auto lines = SplitLines(bytes);
  auto first = Line(lines, kDoorSysPortLine);
  return first && StartsWithNoCase(Trimmed(*first), kCom) ? DropFormat::kDoorSys
                                                           : DropFormat::kDoor32;
}

std::optional<std::size_t> NewestDropFile(const std::vector<DropCandidate>& candidates) {
  auto before = [](const DropCandidate& a, const DropCandidate& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    if (a.format != b.format) return a.format == DropFormat::kDoor32;
    return a.name < b.name;
  };
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!best || before(candidates[i], candidates[*best])) best = i;
  }
  return best;
}

}  // namespace adapter
