#pragma once

// The tally's file on drive C, which every node that shares drive C shares:
// C:\OT\GATE\TALLY.DAT, changed only under a lock on TALLY.LCK beside it,
// held for one read-modify-write (never while a caller types), and written
// whole: the new text goes to TALLY.NEW, which reaches the disk before it is
// renamed over TALLY.DAT, so a reader sees the old tally or the new one,
// never a part, whatever ends a writer, a power cut included. None of the
// three is ever reached through a symbolic link.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "gate/tally.h"
#include "node/node_files.h"
#include "platform/base/clock.h"
#include "platform/base/waiter.h"
#include "platform/files/files.h"

namespace gate {

inline constexpr std::string_view kTallyFile = node::kTallyFile;
// The folder is found as every DOS name is, in any letter case; the three
// files in it are the gate's own and always have these names.
inline constexpr std::string_view kTallyFolder = node::kTallyFolder;
inline constexpr std::string_view kTallyFileName = node::kTallyFileName;
inline constexpr std::string_view kTallyLockName = node::kTallyLockName;
inline constexpr std::string_view kTallyNextName = node::kTallyNextName;
// The tally holds at most kTallyMostEntries short lines; a larger file is
// not the gate's.
inline constexpr std::size_t kTallyReadLimit = 1u << 20;
// The tally names callers and their failures: for the door's user alone.
inline constexpr mode_t kTallyMode = 0600;
// Another node holds the lock for one read-modify-write; a wait this long
// means something else keeps it, and the call goes on without the tally.
inline constexpr std::chrono::milliseconds kTallyLockTimeout{2000};

// Where the tally's files are on this machine.
struct TallyPlace {
  std::filesystem::path folder;
  std::filesystem::path file;
  std::filesystem::path lock;
  std::filesystem::path next;
};

// The tally's files through the node's drive C.
TallyPlace LocateTally(const platform::Files& files);

// Makes the tally's folder and the one above it (C:\OT) where they are
// missing, mode 0755 (narrowed by the umask, never widened); drive C itself
// must be there.
void MakeTallyFolder(const TallyPlace& place);

// The tally at `file`: empty when there is no file yet; anything but a
// regular file (a link, a folder), a file that cannot be read or one larger
// than kTallyReadLimit is a run-time failure naming the path and the reason.
Tally ReadTallyFile(const std::filesystem::path& file);

// Runs `change` on the tally under the lock: the tally is read, `change`
// says whether to write it, and the whole new text replaces the file.
// Waits for another holder of the lock up to kTallyLockTimeout, pausing in
// `waiter` on `clock` (a second hang-up signal ends the wait). A failure
// anywhere (the lock, the read, the write) is a run-time failure; one before
// `change` runs leaves the file unread and unchanged, one after leaves it
// as it was.
void UpdateTally(const TallyPlace& place, platform::Clock& clock, platform::Waiter& waiter,
                 const std::function<bool(Tally&)>& change);

}  // namespace gate
