/*
 * Looks a name up in one directory, first by exact spelling and then by a case-blind scan;
 * EntryOrNew builds on FindEntry and falls back to the name as given.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The lengths must match first, since std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir,
                                               std::string_view name) {
  std::error_code error;
  auto exact = dir / std::string(name);
  // The link itself is examined, so a dangling symbolic link still counts as existing.
  if (std::filesystem::symlink_status(exact, error).type() !=
      std::filesystem::file_type::not_found && !error) {
    return exact;
  }
  // A directory that cannot be read ends the loop and gives no match, without throwing.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (SameIgnoringCase(it->path().filename().string(), name)) return it->path();
  }
  return std::nullopt;
}

std::filesystem::path EntryOrNew(const std::filesystem::path& dir, std::string_view name) {
  auto found = FindEntry(dir, name);
  return found ? *found : dir / std::string(name);
}

}  // namespace platform
