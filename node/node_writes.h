#pragma once

// How the programs write a node's entries, one way each: folders made with
// the node's mode, files replaced whole, marks created without following a
// link, the call's log opened for the call, and entries of an earlier call
// removed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace node {

// Makes the folder `dir` with the node's folder mode (the umask may narrow
// it, never widen it) when it is missing; a run-time failure names it and
// the system's error.
void MakeFolder(const std::filesystem::path& dir);

// The node's dosdevices folder, made when missing.
std::filesystem::path DevicesFolder(const std::filesystem::path& node);

// Replaces `path` with a file holding `bytes`, by a new file beside it
// renamed over it: a reader sees the old file or the whole new one, and a
// link under the name is replaced, never followed. The mode is the node's
// file mode (narrowed by the umask). A run-time failure names the path.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

// The path of entry `name` in `dir` as the programs use it: the entry that
// is there in any letter case, else `dir`/`name` as written.
std::filesystem::path EntryPath(const std::filesystem::path& dir, std::string_view name);

// Removes every entry of `dir` named as one of `names` in any letter case
// (one of a folder only when it is empty), looking through `dir` once;
// returns the names removed. Never throws.
std::vector<std::string> RemoveAll(const std::filesystem::path& dir,
                                   const std::vector<std::string_view>& names) noexcept;

// The hang-up mark's path in `node`.
std::filesystem::path HangUpMarkPath(const std::filesystem::path& node);

// Creates the hang-up mark in `node` when it is missing: never through a
// link, never waiting for a FIFO's reader. False, with errno set, when it
// cannot be made.
bool LeaveHangUpMark(const std::filesystem::path& node) noexcept;

// Opens the node's call log: created when missing, made anew (empty) for a
// new call when `empty`, never through a link, and only a regular file of
// one name (never a hard link's second name of another file). The
// descriptor appends and is closed on exec; -1, with errno set, when there
// is no such log (EEXIST when a file kept appearing under the name of the
// log made anew).
int OpenCallLog(const std::filesystem::path& node, bool empty) noexcept;

// Appends `line` (with its line end) to the call log open as `fd`, whole or
// not at all: a write that fails part-way (a file-size limit, a full disk)
// is cut back. False, with errno set, when it is not written.
bool AppendToCallLog(int fd, std::string_view line) noexcept;

}  // namespace node
