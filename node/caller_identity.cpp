// The caller's number and name: cleaned for the files they go into, written
// by run-gate or gate-adapter into OTCALLER.DAT and read back by the gate,
// for this call only.

#include "node/caller_identity.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "node/board_text.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"

namespace node {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Searched as a set of single bytes, while kLineEnd is written as a sequence.
constexpr std::string_view kLineEnds = "\r\n";

// Line `index` (from 0) of `bytes`, lines ending at CR LF, LF or CR.
std::string_view LineOf(std::string_view bytes, int index) {
  for (int i = 0; i < index; ++i) {
    std::size_t end = bytes.find_first_of(kLineEnds);
    if (end == std::string_view::npos) return {};
    // CR LF counts as one end, or the name would be looked for on an empty line between the two
    // bytes: in "7\r\nBob", index 1 skips three bytes and gives "Bob".
    bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    bytes.remove_prefix(end + (crlf ? 2 : 1));
  }
  return bytes.substr(0, bytes.find_first_of(kLineEnds));
}

// How many whole seconds `older` was last changed before `newer`, when both
// can be looked at.
std::optional<long long> SecondsOlder(const std::filesystem::path& older,
                                      const std::filesystem::path& newer) {
  struct stat older_status {};
  struct stat newer_status {};
  // lstat looks at the entry itself, so a symbolic link is judged by its own time and not its
  // target's.
  if (lstat(older.c_str(), &older_status) != 0 || lstat(newer.c_str(), &newer_status) != 0) {
    return std::nullopt;
  }
  // Fractions of a second are dropped; the result is negative when `older` was in fact changed
  // last.
  return static_cast<long long>(newer_status.st_mtim.tv_sec) - older_status.st_mtim.tv_sec;
}

}  // namespace

std::string CleanCallerName(std::string_view text) {
  return CleanShownText(text, kCallerNameMaximum);
}

std::string CallerNumber(std::string_view text) {
  // A number that is too long is refused rather than cut, since its first digits could be another
  // user's number.
  if (text.empty() || text.size() > kCallerNumberMaximum) return {};
  for (char c : text) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(text);
}

std::string CallerFileText(std::string_view number, std::string_view name) {
  std::string text = CallerNumber(number);
  text += kLineEnd;
  text += CleanCallerName(name);
  text += kLineEnd;
  return text;
}

CallerIdentity ParseCallerFile(std::string_view bytes) {
  CallerIdentity caller;
  caller.number = CallerNumber(LineOf(bytes, 0));
  caller.name = CleanCallerName(LineOf(bytes, 1));
  return caller;
}

CallerReading ReadCallerIdentity(const platform::Files& files) {
  CallerReading reading;
  auto entries = platform::FindEntries(files.Base(), {kCallerFile, kDoorInfo});
  const std::optional<std::filesystem::path>& file = entries[0];
  if (!file) return reading;
  // With no door file, or when either time cannot be had, the age is not judged and the file is
  // read.
  if (entries[1]) {
    // A lead of 5 seconds still passes and 6 does not; a caller file newer than the door file has
    // a negative lead and passes.
    if (std::optional<long long> lead = SecondsOlder(*file, *entries[1]);
        lead && *lead > kSameCallSeconds) {
      reading.problem = file->filename().string() + " was written " + std::to_string(*lead) +
                        " s before " + entries[1]->filename().string() + ": an earlier call's";
      return reading;
    }
  }
  // A failed read becomes the problem text instead of ending the call here; the identity is then
  // still empty, so the caller counts as unnamed.
  try {
    reading.identity = ParseCallerFile(platform::ReadSmallFile(*file, kCallerFileLimit));
  } catch (const std::exception& failure) {
    reading.problem = failure.what();
  }
  return reading;
}

std::string CallerWords(const CallerIdentity& caller) {
  if (caller.Unnamed()) return "unnamed callers";
  std::string number = caller.number.empty() ? "" : "#" + caller.number;
  // The number cannot be empty here, because a caller with neither field has returned above.
  if (caller.name.empty()) return number;
  std::string name = "\"" + caller.name + "\"";
  return number.empty() ? name : name + " (" + number + ")";
}

}  // namespace node
