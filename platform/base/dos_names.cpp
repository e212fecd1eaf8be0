// Finding a DOS name among a directory's entries, exactly or without regard
// to case.

#include "platform/base/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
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
  if (std::filesystem::symlink_status(exact, error).type() !=
      std::filesystem::file_type::not_found && !error) {
    return exact;
  }
  // Read without touching the directory's access time where the system
  // allows it: a node directory is looked through at every start, and an
  // access time written back is a journal entry on most file systems.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return std::nullopt;
  }
  std::optional<std::filesystem::path> found;
  while (const dirent* entry = readdir(listing)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (SameIgnoringCase(entry_name, name)) {
      found = dir / entry_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

std::filesystem::path EntryOrNew(const std::filesystem::path& dir, std::string_view name) {
  auto found = FindEntry(dir, name);
  return found ? *found : dir / std::string(name);
}

}  // namespace platform
