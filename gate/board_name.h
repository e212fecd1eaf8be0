#pragma once

// The board's name that the completion screen names: the sysop's node
// setting (BOARD.DAT in the node directory, written by gate --init --board),
// else the name the call's drop file gave (OTBOARD.DAT, which gate-adapter
// writes for each call whose drop file names the board), else the name the
// gate has always shown. A door file a host writes itself may hold anything
// on its other lines, so the name never comes from there.

#include <optional>
#include <string>
#include <string_view>

#include "node/board_text.h"
#include "node/node_files.h"
#include "platform/files/files.h"

namespace gate {

inline constexpr std::string_view kBoardFile = node::kBoardFile;
inline constexpr std::string_view kCallBoardFile = node::kCallBoard;
inline constexpr std::string_view kDefaultBoardName = "Tamberlyn BBS";
// BOARD.DAT is one short line; more is no name.
inline constexpr std::size_t kBoardFileLimit = 4096;
using node::BoardFileLine;
using node::BoardFileText;
using node::BoardNameProblem;
using node::CleanBoardName;
using node::kBoardNameMaximum;

// The first line of the file `name` (BOARD.DAT or OTBOARD.DAT), cleaned;
// empty when there is no such file or it holds no name. A file that cannot
// be read counts as none: the name on the completion screen never stops a
// call.
std::optional<std::string> ReadBoardFile(platform::Files& files, std::string_view name);

// The name to show: the node's setting, else the call's, else the default.
std::string BoardName(const std::optional<std::string>& setting,
                      const std::optional<std::string>& from_call);

// The name to show for a call in the node `files` reads.
std::string BoardName(platform::Files& files);

}  // namespace gate
