#pragma once

#include <cstdint>
#include <string>

#include "platform/files/files.h"

namespace gate {

// The gate's configuration: what a flagged caller must type, and which level
// is flagged.
struct GateConfig {
  std::string account;
  std::string password;
  std::int16_t flagged_level = 0;
};

// Opens SECURE.DAT and reads its three items; the file stays open until the
// final close of all files. A missing file, fewer than three items or a level
// outside 16 bits is a run-time failure.
GateConfig ReadGateConfig(platform::Files& files);

}  // namespace gate
