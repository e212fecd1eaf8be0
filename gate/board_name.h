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

#include "platform/files/files.h"

namespace gate {

inline constexpr std::string_view kBoardFile = "BOARD.DAT";
inline constexpr std::string_view kCallBoardFile = "OTBOARD.DAT";
inline constexpr std::string_view kDefaultBoardName = "Tamberlyn BBS";
// "Returning you to " and the name fit one line of the caller's screen.
inline constexpr std::size_t kBoardNameMaximum = 60;
// BOARD.DAT is one short line; more is no name.
inline constexpr std::size_t kBoardFileLimit = 4096;

// Why `name` cannot stand as the board's name: empty, longer than
// kBoardNameMaximum, a control byte or DEL (no screen shows it), or a tilde
// or grave accent (they start codes of coded text). Empty when it can.
std::string BoardNameProblem(std::string_view name);

// `text` as a name the screen can show: control bytes, DEL, tildes and
// grave accents left out, blanks at either end dropped, cut to
// kBoardNameMaximum. Empty when nothing is left.
std::string CleanBoardName(std::string_view text);

// The first line of BOARD.DAT's bytes as written, without its line end.
std::string_view BoardFileLine(std::string_view bytes);

// BOARD.DAT's text for `name`: the name on a line of its own, CR LF.
std::string BoardFileText(std::string_view name);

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
