// The tally's file on disk: its replacement reaches the disk before it takes
// TALLY.DAT's name, and the new name before the change is done, so that a
// power cut leaves the old tally or the new one, never an empty file that
// would end every lock. This program's own fsync(2) notes what each call
// makes durable, and then makes it so.

#include "gate/tally_file.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gate/gate_world.h"
#include "gate/tally.h"

namespace {

namespace fs = std::filesystem;

// What one fsync(2) made durable: the path of the file or folder it was
// given, that file's bytes, and TALLY.DAT's bytes at that moment.
struct Synced {
  std::string path;
  std::string bytes;
  std::string tally;
};

// The calls noted while a test watches, and the tally they are about.
std::vector<Synced>* watched = nullptr;
fs::path watched_tally;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path `fd` is open on, as the system names it.
std::string PathOf(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  if (watched != nullptr) {
    std::string path = PathOf(fd);
    std::string bytes = fs::is_regular_file(path) ? Contents(path) : "";
    watched->push_back({path, bytes, Contents(watched_tally)});
  }
  return real(fd);
}

namespace {

const node::CallerIdentity kJohn{"4711", "John Doe"};
constexpr std::int64_t kStart = 1'780'228'800;

// Adds a failure of John's at `time` to the tally of `world`.
void AddFailure(gate_test::GateWorld& world, const gate::TallyPlace& place, std::int64_t time) {
  gate::UpdateTally(place, world.clock, world.waiter, [&](gate::Tally& tally) {
    tally.entries.push_back({time, gate::TallyKind::kAccount, "", 0, 0, kJohn});
    return true;
  });
}

TEST(UpdateTally, TheNewTallyReachesTheDiskBeforeItsNameAndItsNameBeforeItReturns) {
  gate_test::GateWorld world;
  gate::TallyPlace place = gate::LocateTally(world.files);
  gate::MakeTallyFolder(place);
  AddFailure(world, place, kStart);
  const std::string before = Contents(place.file);

  std::vector<Synced> synced;
  watched_tally = place.file;
  watched = &synced;
  AddFailure(world, place, kStart + 60);
  watched = nullptr;
  const std::string after = Contents(place.file);
  ASSERT_NE(after, before);

  // The first sync of `path` while TALLY.DAT held `tally`.
  auto at = [&](const fs::path& path, const std::string& tally) {
    for (std::size_t i = 0; i < synced.size(); ++i) {
      if (synced[i].path == path.string() && synced[i].tally == tally) return i;
    }
    return synced.size();
  };
  std::string listing;
  for (const Synced& s : synced) listing += s.path + "\n";
  const fs::path folder = fs::canonical(place.folder);
  std::size_t file_synced = at(folder / std::string(gate::kTallyNextName), before);
  ASSERT_LT(file_synced, synced.size()) << "TALLY.NEW before the rename; synced:\n" << listing;
  EXPECT_EQ(synced[file_synced].bytes, after) << "the whole new text";
  std::size_t folder_synced = at(folder, after);
  ASSERT_LT(folder_synced, synced.size()) << "the folder after the rename; synced:\n" << listing;
  EXPECT_GT(folder_synced, file_synced);
}

}  // namespace
