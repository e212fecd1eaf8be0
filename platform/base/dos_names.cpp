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

bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::vector<std::optional<std::filesystem::path>> FindEntries(
    const std::filesystem::path& dir, const std::vector<std::string_view>& names) {
  std::vector<std::optional<std::filesystem::path>> found(names.size());
  std::size_t missing = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::error_code error;
    auto exact = dir / std::string(names[i]);
    if (std::filesystem::symlink_status(exact, error).type() !=
            std::filesystem::file_type::not_found &&
        !error) {
      found[i] = exact;
    } else {
      ++missing;
    }
  }
  if (missing == 0) return found;
  // Read without touching the directory's access time where the system
  // allows it: a node directory is looked through at every start, and an
  // access time written back is a journal entry on most file systems.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return found;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return found;
  }
  while (const dirent* entry = readdir(listing)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!found[i] && SameDosName(entry_name, names[i])) found[i] = dir / entry_name;
    }
  }
  closedir(listing);
  return found;
}

std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir,
                                               std::string_view name) {
  return FindEntries(dir, {name}).front();
}

std::filesystem::path EntryOrNew(const std::filesystem::path& dir, std::string_view name) {
  auto found = FindEntry(dir, name);
  return found ? *found : dir / std::string(name);
}

}  // namespace platform
