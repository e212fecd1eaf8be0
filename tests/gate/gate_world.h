#pragma once

// A gate run over the fake platform, in a temporary node directory whose
// drive C is a folder of its own.

#include <filesystem>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"
#include "gate/gate.h"
#include "support/host_files.h"

namespace gate_test {

inline constexpr std::string_view kAccount = "1234";
inline constexpr std::string_view kPassword = "secret99";
inline constexpr std::string_view kConfig = "1234,secret99,20\r\n";
inline constexpr std::string_view kMessagePath = "drive_c/OT/DISPLAY/1.BBS";

struct GateWorld : fakes::FakePlatform {
  GateWorld() {
    std::filesystem::create_directories(dir.path() / "drive_c/OT/DISPLAY");
    std::filesystem::create_directories(dir.path() / "dosdevices");
    std::filesystem::create_directory_symlink(dir.path() / "drive_c",
                                              dir.path() / "dosdevices/c:");
  }

  // A remote call at 2400 bits per second of a caller with `level`, and the
  // usual configuration flagging level 20.
  void Call(std::string_view level, std::string_view speed = "2400") {
    dir.Write("OTDOORS.DAT", test_support::DoorInfoFile(speed, level));
    dir.Write("SECURE.DAT", kConfig);
  }

  int Run() { return gate::RunGate(services); }

  bool MessageFileExists() const { return std::filesystem::exists(dir.path() / kMessagePath); }
  std::string MessageFile() const { return dir.Read(kMessagePath); }
};

// How many times `part` occurs in `text`.
inline int Count(std::string_view text, std::string_view part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace gate_test
