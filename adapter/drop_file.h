#pragma once

// Reading the drop files that Linux BBS hosts write for a door (DOOR32.SYS,
// DOOR.SYS, DORINFO1.DEF and CHAIN.TXT). Plain code over bytes: finding and
// reading the file is the caller's business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// The drop-file forms the adapter understands.
enum class DropFormat { kDoor32, kDoorSys, kDorInfo, kChainTxt };

// How the caller reached the board.
enum class CommType { kLocal, kSerial, kSocket };

// What the adapter takes from a drop file.
struct DropInfo {
  DropFormat format = DropFormat::kDoor32;
  CommType comm_type = CommType::kLocal;
  // DOOR32.SYS line 2: the descriptor of the caller's socket or open port, -1
  // for none; empty when the line is missing or not a number, and for the
  // forms that name no descriptor.
  std::optional<std::int64_t> handle;
  // The port a form names ("COMn:" of DOOR.SYS and DORINFO1.DEF, CHAIN.TXT's
  // port line): n, 0 for a local call or none; 0 for DOOR32.SYS.
  int com_port = 0;
  // Connection speed; empty when the line is missing or not a number.
  std::optional<std::int64_t> speed;
  std::int16_t level = 0;
  // The caller's name with every control byte removed, so that it can never
  // end a line or the file early when it is copied.
  std::string caller_name;
  // The user's number on the host (DOOR32.SYS line 5, DOOR.SYS line 26,
  // CHAIN.TXT line 1); empty when the form has none (DORINFO1.DEF), the line
  // is missing or holds no number of 0 or more.
  std::optional<std::int64_t> user_number;
  // The board's name as the file gives it (DORINFO1.DEF line 1, CHAIN.TXT's
  // system name), not yet cleaned; empty for forms that do not name it
  // (DOOR32.SYS line 4 names the host software).
  std::optional<std::string> board_name;
  // DOOR32.SYS line 4: the host software that wrote the file, trimmed.
  std::string host_software;
};

// A parsed drop file, or the one-line reason why it cannot be used.
struct ParsedDropFile {
  DropInfo info;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Splits bytes into lines ending at CR LF or LF, the line ends hosts write;
// the line ends are not kept and a final line without an end still counts. A
// CR alone belongs to its line: a caller-chosen field that holds one (a town,
// a name) must not shift every later line, or a line the caller chose could
// be read as the security level.
std::vector<std::string> SplitLines(std::string_view bytes);

// The leading decimal integer of a field (blanks and tabs before it skipped, an
// optional sign, then digits; anything after them ignored). Empty when there
// are no digits or the value does not fit in 18 digits.
std::optional<std::int64_t> LeadingInteger(std::string_view field);

// Parses a drop file of the given form. An error names the line at fault but
// not the file, which the caller names.
ParsedDropFile ParseDropFile(DropFormat format, std::string_view bytes);

// The usual name of each form ("DOOR32.SYS", ...), for what the adapter says.
std::string_view DropFormatName(DropFormat format);

// The form a file of this name has, in any letter case: DOOR32.SYS, DOOR.SYS,
// DORINFOn.DEF (n one letter or digit: hosts number it by node) or CHAIN.TXT;
// empty for any other name.
std::optional<DropFormat> DropFormatOfName(std::string_view name);

// The form of a drop file whose name does not say it: DOOR.SYS when line 1
// names a port ("COM1:"), DOOR32.SYS otherwise.
DropFormat DropFormatOfBytes(std::string_view bytes);

}  // namespace adapter
