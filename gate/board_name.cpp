// The board's name on the completion screen, from the node's setting or the
// call's drop file.

#include "gate/board_name.h"

#include <exception>

#include "node/board_text.h"
#include "node/node_files.h"
#include "node/node_settings.h"
#include "platform/files/file_io.h"

namespace gate {

std::optional<std::string> ReadBoardFile(platform::Files& files, std::string_view name) {
  std::string bytes;
  try {
    bytes = platform::ReadSmallFile(files.Resolve(name), kBoardFileLimit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Cleaning comes before the emptiness test, so a first line that cleans away to nothing counts
  // as no name and the next source gets its turn.
  std::string board = node::CleanBoardName(node::BoardFileLine(bytes));
  if (board.empty()) return std::nullopt;
  return board;
}

std::string BoardName(const std::optional<std::string>& setting,
                      const std::optional<std::string>& from_call) {
  // An empty string counts like an absent one: a setting of "" with "Night Owl" from the call
  // gives "Night Owl".
  if (setting && !setting->empty()) return *setting;
  if (from_call && !from_call->empty()) return *from_call;
  return std::string(kDefaultBoardName);
}

std::optional<std::string> BoardSetting(platform::Files& files) {
  std::optional<std::string> value = node::ReadNodeSettings(files).board;
  // A `board` value that cleans to nothing is treated as if GATE.INI had none, so BOARD.DAT is
  // still asked; a usable value leaves BOARD.DAT unread.
  std::string board = value ? node::CleanBoardName(*value) : std::string();
  if (!board.empty()) return board;
  return ReadBoardFile(files, kBoardFile);
}

std::string BoardName(platform::Files& files) {
  return BoardName(BoardSetting(files), ReadBoardFile(files, kCallBoardFile));
}

}  // namespace gate
