#pragma once

// Small stand-ins for Linux BBS hosts: the door commands of docs/hosts.md,
// taken from the guide itself and turned into the arguments the host would
// start, and the HANGUP.NOW a host looks for (the drop files they write are
// support/host_files.h's).

#include <sys/types.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "e2e/hosted_door.h"
#include "support/host_files.h"

namespace e2e {

// All of the file at `path`.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The code block of docs/hosts.md that holds a line beginning with `marker`
// (a comment naming it: its first line, or a door file's second), from its
// first line to its last.
inline std::string GuideCodeBlock(std::string_view marker) {
  std::string guide = ReadWholeFile(std::filesystem::path(TEST_SOURCE_DIR) / "../docs/hosts.md");
  std::size_t at = guide.find("\n" + std::string(marker));
  std::size_t fence = at == std::string::npos ? at : guide.rfind("\n```", at);
  if (fence == std::string::npos) {
    throw std::runtime_error("docs/hosts.md has no code block holding " + std::string(marker));
  }
  std::size_t start = guide.find('\n', fence + 1) + 1;
  std::size_t end = guide.find("\n```", at + 1);
  if (end == std::string::npos) throw std::runtime_error("unterminated block in docs/hosts.md");
  return guide.substr(start, end - start + 1);
}

// The rest of the line of `block` that begins with `key`, without the
// blanks around it: a setting as the guide shows it ("Command Line   ...").
inline std::string GuideSetting(const std::string& block, std::string_view key) {
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
  }
  throw std::runtime_error("the guide's block has no line " + std::string(key));
}

// The quoted strings of a list as `[ "a", "b" ]` writes them.
inline std::vector<std::string> QuotedItems(const std::string& list) {
  std::vector<std::string> items;
  for (std::size_t at = list.find('"'); at != std::string::npos;) {
    std::size_t end = list.find('"', at + 1);
    if (end == std::string::npos) throw std::runtime_error("unterminated item in " + list);
    items.push_back(list.substr(at + 1, end - at - 1));
    at = list.find('"', end + 1);
  }
  return items;
}

// One replacement made in a command from the guide; `from` must be there.
struct Replacement {
  std::string from;
  std::string to;
};

// `text` with every occurrence of each `from` replaced, in order.
inline std::string Replaced(std::string text, const std::vector<Replacement>& replacements) {
  for (const Replacement& r : replacements) {
    std::size_t at = text.find(r.from);
    if (at == std::string::npos) {
      throw std::runtime_error("the guide's command no longer holds " + r.from);
    }
    for (; at != std::string::npos; at = text.find(r.from, at + r.to.size())) {
      text.replace(at, r.from.size(), r.to);
    }
  }
  return text;
}

// The words of a command line, as a host that splits it at blanks starts it.
inline std::vector<std::string> Words(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The install path the guide names the door command by.
inline constexpr std::string_view kGuideDoorCommand = "/usr/bin/run-gate";

// Where the guide shows each host's door command: the block's first line
// (or for Magicka's door file, its second) and the setting's key.
inline constexpr std::string_view kGuideWwivChain = "# WWIV 5.9, the gate's chain";
inline constexpr std::string_view kGuideWwivCommand = "B) Filename     :";
inline constexpr std::string_view kGuideMagickaDoor = "; Magicka 0.9, doors.ini";
inline constexpr std::string_view kGuideMagickaCommand = "command =";
inline constexpr std::string_view kGuideMagickaDoorFile = "# Magicka's door file of the gate";

// The door commands of the guide, one for each host, with the guide's
// install path of the door command replaced by this build's.
struct GuideCommands {
  std::string synchronet;                // SCFG "Command Line"
  std::string wwiv;                      // the chain's "Filename"
  std::string magicka_door_path;         // doors.ini's `command`: the door file's path
  std::string magicka_door_file;         // the door file, "#!" line and all
  std::string enigma_cmd;                // ENiGMA½'s `cmd`
  std::vector<std::string> enigma_args;  // and its `args`
};

inline GuideCommands ReadGuideCommands() {
  const std::vector<Replacement> binary = {{std::string(kGuideDoorCommand), DoorCommandBinary()}};
  GuideCommands commands;
  commands.synchronet = Replaced(
      GuideSetting(GuideCodeBlock("# Synchronet 3.22, SCFG settings"), "Command Line"), binary);
  commands.wwiv =
      Replaced(GuideSetting(GuideCodeBlock(kGuideWwivChain), kGuideWwivCommand), binary);
  commands.magicka_door_path =
      GuideSetting(GuideCodeBlock(kGuideMagickaDoor), kGuideMagickaCommand);
  commands.magicka_door_file = Replaced(GuideCodeBlock(kGuideMagickaDoorFile), binary);
  std::string enigma = GuideCodeBlock("// ENiGMA½ 0.5.0-beta, the gate's door");
  commands.enigma_cmd = Replaced(GuideSetting(enigma, "        cmd:"), binary);
  commands.enigma_args = QuotedItems(GuideSetting(enigma, "        args:"));
  return commands;
}

// The process ids of `pid`'s children: the gate a door command runs.
inline std::vector<pid_t> Children(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::ifstream in(path);
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// True when `dir` holds HANGUP.NOW in any letter case.
inline bool HasHangupFile(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HANGUP.NOW") return true;
  }
  return false;
}

// Removes every HANGUP.NOW of `dir`, in any letter case.
inline void RemoveHangupFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HANGUP.NOW") found.push_back(entry.path());
  }
  for (const auto& path : found) std::filesystem::remove(path);
}

}  // namespace e2e
