#pragma once

// Reading the drop files that Linux BBS hosts write for a door (DOOR32.SYS and
// DOOR.SYS). Plain code over bytes: finding and reading the file is the
// caller's business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// The two drop-file forms the adapter understands.
enum class DropFormat { kDoor32, kDoorSys };

// How the caller reached the board.
enum class CommType { kLocal, kSerial, kSocket };

// What the adapter takes from a drop file.
struct DropInfo {
  DropFormat format = DropFormat::kDoor32;
  CommType comm_type = CommType::kLocal;
  // DOOR32.SYS line 2: the descriptor of the caller's socket or open port, -1
  // for none; empty when the line is missing or not a number.
  std::optional<std::int64_t> handle;
  // DOOR.SYS "COMn:": n (0 for a local call); 0 for DOOR32.SYS, which names no port.
  int com_port = 0;
  // Connection speed; empty when the line is missing or not a number.
  std::optional<std::int64_t> speed;
  std::int16_t level = 0;
  // The caller's name with every control byte removed, so that it can never
  // end a line or the file early when it is copied.
  std::string caller_name;
};

// A parsed drop file, or the one-line reason why it cannot be used.
struct ParsedDropFile {
  DropInfo info;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Splits bytes into lines ending at CR LF, CR or LF; the line ends are not kept
// and a final line without an end still counts.
std::vector<std::string> SplitLines(std::string_view bytes);

// The leading decimal integer of a field (blanks and tabs before it skipped, an
// optional sign, then digits; anything after them ignored). Empty when there
// are no digits or the value does not fit in 18 digits.
std::optional<std::int64_t> LeadingInteger(std::string_view field);

// Parses a drop file of the given form. An error names the line at fault but
// not the file, which the caller names.
ParsedDropFile ParseDropFile(DropFormat format, std::string_view bytes);

// The form a file of this name has: DOOR32.SYS or DOOR.SYS in any letter case;
// empty for any other name.
std::optional<DropFormat> DropFormatOfName(std::string_view name);

// The form of a drop file whose name does not say it: DOOR.SYS when line 1
// names a port ("COM1:"), DOOR32.SYS otherwise.
DropFormat DropFormatOfBytes(std::string_view bytes);

// A drop file found in the node directory.
struct DropCandidate {
  std::string name;
  DropFormat format = DropFormat::kDoor32;
  // Modification time in nanoseconds.
  std::int64_t modified = 0;
};

// The index of the drop file to read: the newest, since a host whose node
// directory is shared by all doors can leave another door's drop file there
// for days. Between files of the same time DOOR32.SYS wins (it names the
// socket), then the lower name. Empty when there is none.
std::optional<std::size_t> NewestDropFile(const std::vector<DropCandidate>& candidates);

}  // namespace adapter
