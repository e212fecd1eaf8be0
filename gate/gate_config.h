#pragma once

// The gate's configuration file, SECURE.DAT: its three items read as the
// gate reads them, by the gate at every call and by the sysop's check, so
// that the check judges exactly what the gate would see.

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/files/item_reader.h"

namespace gate {

// The gate's configuration: what a flagged caller must type, and which level
// is flagged. The account number and the password are wiped when it goes,
// and so is what a move leaves behind.
struct GateConfig {
  GateConfig() = default;
  ~GateConfig();
  GateConfig(GateConfig&&) noexcept = default;
  GateConfig& operator=(GateConfig&&) noexcept = default;
  GateConfig(const GateConfig&) = delete;
  GateConfig& operator=(const GateConfig&) = delete;

  std::string account;
  std::string password;
  std::int16_t flagged_level = 0;
};

// SECURE.DAT is read whole, as every data file is, up to this many bytes.
inline constexpr std::size_t kConfigReadLimit = 16u << 20;
inline constexpr std::size_t kConfigItems = 3;

// What reading the three items took, item by item, and what the reader left
// after them; views into the reader's bytes, valid while it lives.
struct ConfigSpans {
  std::array<platform::ItemSpan, kConfigItems> items;
  std::string_view rest;
};

// SECURE.DAT's bytes (found in any letter case), read once; `status`, when
// given, gets the status of the file that was read. A missing or unreadable
// file, or anything but a regular file, is a run-time failure.
std::string ReadConfigFile(const platform::Files& files, struct stat* status = nullptr);

// The three items from `reader`, in file order; a comma or a line end
// separates them alike. Fewer than three items or a level outside 16 bits is
// a run-time failure that names the item but never its text (a misplaced
// line end can put the password where the level belongs); what was read of
// the items is wiped first. `spans`, when given, says what each item took.
GateConfig ReadConfigItems(platform::ItemReader& reader, ConfigSpans* spans = nullptr);

// Reads SECURE.DAT's three items and lets go of the file at once: no copy of
// its bytes is kept, and no descriptor stays open, while the call goes on.
GateConfig ReadGateConfig(platform::Files& files);

}  // namespace gate
