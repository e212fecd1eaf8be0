#pragma once

// The board's name that the completion screen names: the sysop's node
// setting (`board` in GATE.INI, which gate --init --board writes, or for a
// node made before it BOARD.DAT), else the name the call's drop file gave
// (OTBOARD.DAT, which the adapter writes for each call whose drop file names
// the board), else the name the gate has always shown. A door file a host
// writes itself may hold anything on its other lines, so the name never
// comes from there.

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

// The first line of the file `name` (BOARD.DAT or OTBOARD.DAT), cleaned;
// empty when there is no such file or it holds no name. A file that cannot
// be read counts as none: the name on the completion screen never stops a
// call.
std::optional<std::string> ReadBoardFile(platform::Files& files, std::string_view name);

// The node's setting of the board's name: GATE.INI's `board`, else (a node
// made before GATE.INI) the first line of BOARD.DAT, cleaned; empty when
// neither gives one.
std::optional<std::string> BoardSetting(platform::Files& files);

// The name to show: the node's setting, else the call's, else the default.
std::string BoardName(const std::optional<std::string>& setting,
                      const std::optional<std::string>& from_call);

// The name to show for a call in the node `files` reads.
std::string BoardName(platform::Files& files);

}  // namespace gate
