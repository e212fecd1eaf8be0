#pragma once

// The small file jobs that the door, its sysop commands and the adapter all
// do: writing a whole buffer, reading a whole small file, and putting a file
// or a link in place in one step. One way each, so that every program gets
// the same care (no blocking on a FIFO, no unbounded read, no half-written
// file, no replacement the caller did not ask for).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes all of `bytes` to `fd`, going on after a partial write or a signal.
// False, with errno set, when a write fails (EIO when a write took nothing).
bool WriteAll(int fd, std::string_view bytes);

// How ReadSmallFile treats the file's last name.
enum class FinalLink { kFollow, kRefuse };

// All bytes of the regular file at `path`, at most `limit` of them. It is
// opened without blocking (a FIFO under the name cannot hang the reader) and
// never as a controlling terminal; anything but a regular file (a device, a
// FIFO, a directory) is refused, and with FinalLink::kRefuse so is a final
// symbolic link. Room for the size found is taken at once, so a file that
// does not grow meanwhile is read into one piece of memory and no outgrown
// copy of what it holds is left behind; the read buffer is wiped. Every
// failure is a run-time failure that names the path and the reason.
// `status`, when given, gets the status of the file as it was opened, so a
// judge of its owner and mode looks at the very file whose bytes it read.
std::string ReadSmallFile(const std::filesystem::path& path, std::size_t limit,
                          FinalLink final_link = FinalLink::kFollow,
                          struct stat* status = nullptr);

// How PlaceFile puts a file in place.
struct Placement {
  // The new file's mode: exactly this when `exact_mode`, else narrowed by
  // the umask as for any new file.
  mode_t mode = 0644;
  bool exact_mode = false;
  // The data and the directory entry reach the disk before it returns.
  bool durable = false;
  // False: an existing file (or anything else) under the name is kept, and
  // placing fails with EEXIST, even when it appeared a moment ago.
  bool replace = true;
};

// Writes `bytes` to a new file beside `target` and renames it there, so that
// a reader sees either what was there or the whole new file, never a part.
// A failure names the path and the system's error (a run-time failure) and
// leaves no temporary file behind.
void PlaceFile(const std::filesystem::path& target, std::string_view bytes,
               const Placement& how = {});

// Makes the entries of the folder `dir` durable, as after a file was
// renamed into it (fsync(2) of the folder). A folder that cannot be opened
// is passed over: the rename itself has been done.
void SyncDirectory(const std::filesystem::path& dir);

// Points the symbolic link `link` at `target` in one step: a new link beside
// it renamed over it. With `replace` false an existing entry is kept and it
// fails with EEXIST. A failure is a run-time failure naming the path.
void PlaceLink(const std::filesystem::path& link, const std::filesystem::path& target,
               bool replace = true);

}  // namespace platform
