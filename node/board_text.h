#pragma once

// The board's name as the node's files hold it: which names the completion
// screen can show, how a name from a host's drop file is cleaned for it, and
// the one-line file it is kept in (OTBOARD.DAT, BOARD.DAT).

#include <cstddef>
#include <string>
#include <string_view>

namespace node {

// "Returning you to " and the name fit one line of the caller's screen.
inline constexpr std::size_t kBoardNameMaximum = 60;

// `text` as a screen and a one-line file can hold it: control bytes, DEL,
// tildes and grave accents (which start codes of coded text) left out, bytes
// above DEL kept, blanks at either end dropped, cut to `maximum` bytes.
std::string CleanShownText(std::string_view text, std::size_t maximum);

// Why `name` cannot stand as the board's name: empty, longer than
// kBoardNameMaximum, a control byte or DEL (no screen shows it), or a tilde
// or grave accent (they start codes of coded text). Empty when it can.
std::string BoardNameProblem(std::string_view name);

// `text` as a name the screen can show: control bytes, DEL, tildes and
// grave accents left out, blanks at either end dropped, cut to
// kBoardNameMaximum. Empty when nothing is left.
std::string CleanBoardName(std::string_view text);

// The first line of a board file's bytes as written, without its line end.
std::string_view BoardFileLine(std::string_view bytes);

// A board file's text for `name`: the name on a line of its own, CR LF.
std::string BoardFileText(std::string_view name);

}  // namespace node
