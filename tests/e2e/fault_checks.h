#pragma once

// Checks shared by the end-to-end fault runs: what a door must have left
// behind once it ended, and a small pool that runs many doors side by side.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// True when nobody holds a lock on `path`: an exclusive lock is taken at once.
// A file that does not exist counts as unlocked.
inline bool Unlocked(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Every entry below the node directory, as sorted relative paths; links are
// listed but not followed.
inline std::vector<std::string> NodeEntries(const NodeDir& node) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node.Path())) {
    entries.push_back(entry.path().lexically_relative(node.Path()).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What a node directory holds after a rejected remote call that left a
// message file: the hang-up mark and the outcome record for the host, the two
// data files, the device links, the drive with the message file and the tally
// of failed challenges with its lock, nothing else (no tally's temporary left
// behind).
inline std::vector<std::string> RejectedCallNodeEntries() {
  return {"HANGUP.NOW",         "OTDOORS.DAT",  "OUTCOME.DAT",  "SECURE.DAT",   "dosdevices",
          "dosdevices/c:",      "dosdevices/com2", "drive_c",
          "drive_c/OT",         "drive_c/OT/DISPLAY", "drive_c/OT/DISPLAY/1.BBS",
          "drive_c/OT/GATE",    "drive_c/OT/GATE/TALLY.DAT", "drive_c/OT/GATE/TALLY.LCK"};
}

// The entries of a tally's text (its comment lines left out), each cut to
// its kind and detail: "failed account", "pending 5f1c...".
inline std::vector<std::string> TallyKinds(const std::string& text) {
  std::vector<std::string> kinds;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.empty() || line.front() == '#') continue;
    std::size_t kind = line.find(' ');
    std::size_t detail = line.find(' ', kind + 1);
    std::size_t number = line.find(' ', detail + 1);
    kinds.push_back(line.substr(kind + 1, number - kind - 1));
  }
  return kinds;
}

// Runs job(0) .. job(count - 1) on `workers` threads; each job owns all it
// touches, so the jobs need no locking of their own.
template <typename Job>
void RunInParallel(std::size_t count, std::size_t workers, const Job& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < std::min(count, workers); ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace e2e
