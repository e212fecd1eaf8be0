#pragma once

// DOS names in a node directory: the dosdevices folder, and entries found
// without regard to case.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The node's folder that maps DOS devices and drives to Linux ones
// (dosdevices/com2, dosdevices/c:).
inline constexpr std::string_view kDosDevices = "dosdevices";

// True when two names are the same DOS name: alike but for letter case.
bool SameDosName(std::string_view a, std::string_view b);

// The entry `name` of directory `dir`: the exact name when it exists, else the
// first entry whose name matches it case-insensitively (DOS names have no
// case). Empty when neither exists.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir,
                                               std::string_view name);

// FindEntry for several names of one directory, with at most one look
// through it for all the names whose exact entry is missing: the entries
// in the order of `names`.
std::vector<std::optional<std::filesystem::path>> FindEntries(
    const std::filesystem::path& dir, const std::vector<std::string_view>& names);

// `dir`/`name` resolved as FindEntry does, or `dir`/`name` as written when no
// entry matches (so a file can still be created under that name).
std::filesystem::path EntryOrNew(const std::filesystem::path& dir, std::string_view name);

}  // namespace platform
