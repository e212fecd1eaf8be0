// The drop-file readers: each form's lines, and the rules shared by all of
// them (line ends, numbers, ports, names).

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
constexpr int kDoor32SoftwareLine = 4;
constexpr int kDoor32UserLine = 5;
constexpr int kDoor32NameLine = 6;
constexpr int kDoor32LevelLine = 8;
constexpr int kDoorSysPortLine = 1;
constexpr int kDoorSysSpeedLine = 2;
constexpr int kDoorSysNameLine = 10;
constexpr int kDoorSysLevelLine = 15;
constexpr int kDoorSysUserLine = 26;
constexpr int kDorInfoBoardLine = 1;
constexpr int kDorInfoPortLine = 4;
constexpr int kDorInfoSpeedLine = 5;
constexpr int kDorInfoFirstNameLine = 7;
constexpr int kDorInfoLastNameLine = 8;
constexpr int kDorInfoLevelLine = 11;
constexpr int kChainUserLine = 1;
constexpr int kChainNameLine = 3;
constexpr int kChainLevelLine = 11;
constexpr int kChainRemoteLine = 15;
constexpr int kChainSpeedLine = 20;
constexpr int kChainPortLine = 21;
constexpr int kChainBoardLine = 22;

// The drop files' names, matched in any letter case; the usual name of each
// form comes first.
constexpr std::pair<std::string_view, DropFormat> kDropNames[] = {
    {"DOOR32.SYS", DropFormat::kDoor32},
    {"DOOR.SYS", DropFormat::kDoorSys},
    {"DORINFO1.DEF", DropFormat::kDorInfo},
    {"CHAIN.TXT", DropFormat::kChainTxt},
};
// DORINFOn.DEF: hosts put the node's number (or letter) in place of the 1.
constexpr std::string_view kDorInfoStart = "DORINFO";
constexpr std::string_view kDorInfoEnd = ".DEF";

// DOOR32.SYS comm types.
constexpr std::int64_t kDoor32Local = 0;
constexpr std::int64_t kDoor32Serial = 1;
constexpr std::int64_t kDoor32Telnet = 2;
// CHAIN.TXT's remote line.
constexpr std::int64_t kChainLocal = 0;
constexpr std::int64_t kChainRemote = 1;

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
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte != kDelete) out += c;
  }
  return std::string(Trimmed(out));
}

// The text on line `number` without control bytes; empty when it is missing.
std::string NameLine(const std::vector<std::string>& lines, int number) {
  auto line = Line(lines, number);
  return line ? WithoutControlBytes(*line) : std::string();
}

// The integer on line `number`, or empty when the line is missing or holds none.
std::optional<std::int64_t> IntegerLine(const std::vector<std::string>& lines, int number) {
  auto line = Line(lines, number);
  return line ? LeadingInteger(*line) : std::nullopt;
}

// The user's number on line `number`: a number of 0 or more; hosts write -1
// or nothing for a caller without a record.
std::optional<std::int64_t> UserNumberLine(const std::vector<std::string>& lines, int number) {
  auto value = IntegerLine(lines, number);
  if (!value || *value < 0) return std::nullopt;
  return value;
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

// The "COMn" port on line `number`, which makes the call local (COM0) or
// serial; without one the file is refused with `error`.
bool ReadComPortLine(const std::vector<std::string>& lines, int number, std::string_view error,
                     ParsedDropFile& parsed) {
  auto line = Line(lines, number);
  auto port = line ? ComPort(*line) : std::nullopt;
  if (!port) {
    parsed.error = std::string(error);
    return false;
  }
  parsed.info.com_port = *port;
  parsed.info.comm_type = *port == 0 ? CommType::kLocal : CommType::kSerial;
  return true;
}

// DOOR32.SYS: comm type, handle, speed, the host software on 4, the user's
// record number on 5, real name on 6, level on 8. The
// handle is taken as written: hosts write -1 or a number that is no socket
// even with comm type 2, and only the descriptors themselves tell. Line 4 is
// the host software (Synchronet, WWIV and Magicka write their own names) and
// never the board's name: ENiGMA½ alone writes its board's name there, and
// nothing in the file tells which host wrote it.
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
  parsed.info.caller_name = NameLine(lines, kDoor32NameLine);
  parsed.info.user_number = UserNumberLine(lines, kDoor32UserLine);
  parsed.info.host_software = NameLine(lines, kDoor32SoftwareLine);
  ReadLevel(lines, kDoor32LevelLine, parsed);
  return parsed;
}

// DOOR.SYS: "COMn:", speed, ..., caller name on 10, level on 15, the user's
// record number on 26.
ParsedDropFile ParseDoorSys(const std::vector<std::string>& lines) {
  ParsedDropFile parsed;
  parsed.info.format = DropFormat::kDoorSys;
  if (!ReadComPortLine(lines, kDoorSysPortLine, "line 1 is not a port such as COM1:", parsed)) {
    return parsed;
  }
  parsed.info.speed = IntegerLine(lines, kDoorSysSpeedLine);
  parsed.info.caller_name = NameLine(lines, kDoorSysNameLine);
  parsed.info.user_number = UserNumberLine(lines, kDoorSysUserLine);
  ReadLevel(lines, kDoorSysLevelLine, parsed);
  return parsed;
}

// DORINFO1.DEF: the board on 1, the port ("COM1", "COM0" for a local call) on
// 4, the speed line ("38400 BAUD,N,8,1") on 5, the caller's first and last
// name on 7 and 8, the emulation on 10 and the level on 11.
ParsedDropFile ParseDorInfo(const std::vector<std::string>& lines) {
  ParsedDropFile parsed;
  parsed.info.format = DropFormat::kDorInfo;
  if (!ReadComPortLine(lines, kDorInfoPortLine, "line 4 is not a port such as COM1", parsed)) {
    return parsed;
  }
  parsed.info.speed = IntegerLine(lines, kDorInfoSpeedLine);
  std::string first = NameLine(lines, kDorInfoFirstNameLine);
  std::string last = NameLine(lines, kDorInfoLastNameLine);
  parsed.info.caller_name = first.empty() || last.empty() ? first + last : first + " " + last;
  if (auto board = Line(lines, kDorInfoBoardLine)) parsed.info.board_name = std::string(*board);
  ReadLevel(lines, kDorInfoLevelLine, parsed);
  return parsed;
}

// CHAIN.TXT: the user's number on 1, the real name on 3, the level on 11, remote (1) or local (0) on
// 15, the speed on 20 ("KB" for a local call), the port number on 21 and the
// board's name on 22.
ParsedDropFile ParseChainTxt(const std::vector<std::string>& lines) {
  ParsedDropFile parsed;
  parsed.info.format = DropFormat::kChainTxt;
  auto remote = IntegerLine(lines, kChainRemoteLine);
  if (remote != kChainLocal && remote != kChainRemote) {
    parsed.error = "line 15 is not 1 or 0 (a remote or a local call)";
    return parsed;
  }
  parsed.info.comm_type = remote == kChainRemote ? CommType::kSerial : CommType::kLocal;
  auto port = IntegerLine(lines, kChainPortLine);
  if (remote == kChainRemote && port && *port > 0 && *port <= kMaxComPort) {
    parsed.info.com_port = static_cast<int>(*port);
  }
  parsed.info.speed = IntegerLine(lines, kChainSpeedLine);
  parsed.info.caller_name = NameLine(lines, kChainNameLine);
  parsed.info.user_number = UserNumberLine(lines, kChainUserLine);
  if (auto board = Line(lines, kChainBoardLine)) parsed.info.board_name = std::string(*board);
  ReadLevel(lines, kChainLevelLine, parsed);
  return parsed;
}

// True for DORINFOn.DEF with n one letter or digit, in any letter case.
bool IsDorInfoName(std::string_view name) {
  if (name.size() != kDorInfoStart.size() + 1 + kDorInfoEnd.size()) return false;
  if (!StartsWithNoCase(name, kDorInfoStart)) return false;
  if (!std::isalnum(static_cast<unsigned char>(name[kDorInfoStart.size()]))) return false;
  return StartsWithNoCase(name.substr(kDorInfoStart.size() + 1), kDorInfoEnd);
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : bytes) {
    if (c != kLineFeed) {
      current += c;
      continue;
    }
    if (!current.empty() && current.back() == kCarriageReturn) current.pop_back();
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
  switch (format) {
    case DropFormat::kDoor32:
      return ParseDoor32(lines);
    case DropFormat::kDoorSys:
      return ParseDoorSys(lines);
    case DropFormat::kDorInfo:
      return ParseDorInfo(lines);
    case DropFormat::kChainTxt:
      break;
  }
  return ParseChainTxt(lines);
}

std::string_view DropFormatName(DropFormat format) {
  for (auto [name, known] : kDropNames) {
    if (known == format) return name;
  }
  return {};
}

std::optional<DropFormat> DropFormatOfName(std::string_view name) {
  for (auto [known, format] : kDropNames) {
    if (name.size() == known.size() && StartsWithNoCase(name, known)) return format;
  }
  if (IsDorInfoName(name)) return DropFormat::kDorInfo;
  return std::nullopt;
}

DropFormat DropFormatOfBytes(std::string_view bytes) {
  auto lines = SplitLines(bytes);
  auto first = Line(lines, kDoorSysPortLine);
  return first && StartsWithNoCase(Trimmed(*first), kCom) ? DropFormat::kDoorSys
                                                           : DropFormat::kDoor32;
}

}  // namespace adapter
