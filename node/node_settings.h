#pragma once

// The node's settings file GATE.INI: one "key = value" a line, '#' or ';'
// lines comments, keys in any letter case. The sysop writes it (gate --init
// makes it); the gate reads it at every call. A setting that does not read
// is a problem for `gate --check` to report, and the gate uses the setting's
// default: a broken file never stops a call nor switches a protection off.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace node {

// One setting as the file holds it.
struct Setting {
  std::string key;  // in lower case
  std::string value;
  int line = 0;
};

// The file as read: its settings in order and what did not read.
struct SettingsFile {
  std::vector<Setting> settings;
  std::vector<std::string> problems;
  // The file is there (a missing one is no problem: every default holds).
  bool present = false;
};

// Reads the settings from the file's bytes. A line that is not a comment,
// blank or "key = value" is a problem, and so is a key given twice (the
// first counts).
SettingsFile ParseSettings(std::string_view bytes);

// The GATE.INI of `node_dir` (any letter case): a bounded regular file. One
// that cannot be read is read as empty, with the reason among its problems.
SettingsFile ReadSettings(const std::filesystem::path& node_dir);

// The value of `key`, when the file gives one.
std::optional<std::string> Value(const SettingsFile& file, std::string_view key);

// The keys the programs read.
inline constexpr std::string_view kBoardKey = "board";
inline constexpr std::string_view kPauseKey = "pause";

// What the gate does after its last screen for a caller who goes on (a
// pass-by, an acceptance): nothing (the host's own pause, or none), wait for
// a key, or wait some seconds; the carrier, the idle and the time limit end
// either wait as they end every wait.
struct Pause {
  enum class Kind { kOff, kKey, kSeconds };
  Kind kind = Kind::kOff;
  int seconds = 0;
};
inline constexpr int kMaxPauseSeconds = 60;

// The pause the file gives: "off", "key" or a whole number of seconds from 1
// to kMaxPauseSeconds; off when not given. A value that does not read is
// added to `problems` and taken as off: the caller goes on without it.
Pause PauseSetting(const SettingsFile& file, std::vector<std::string>* problems = nullptr);

// The pause as the file writes it: "off", "key", "5".
std::string PauseText(const Pause& pause);

// Reads a pause as the file writes it; empty for anything else.
std::optional<Pause> ParsePause(std::string_view text);

// The file's text `bytes` with each of `settings` in it: the line of a key
// the file gives is replaced, a key it does not give is added at the end,
// and every other line (comments too) stays as it is. An empty `bytes`
// starts with a line that says what the file is.
std::string UpdateSettings(std::string_view bytes, const std::vector<Setting>& settings);

}  // namespace node
