#pragma once

// The node's settings file, GATE.INI in the node directory: `key = value`
// lines, keys in any letter case, `#` at the start of a comment line: the
// board's name, the pause after the last screen, and the lockout. Read as
// plain code over the file's bytes: every setting comes back with its
// default filled in, and what did not read comes back as a problem for
// `gate --check`, the default standing in its place, so a broken file never
// stops a call nor switches a protection off.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/node_files.h"
#include "platform/files/files.h"

namespace node {

inline constexpr std::string_view kNodeSettingsFile = kSettings;
// A settings file is a few lines; more is no such file.
inline constexpr std::size_t kNodeSettingsLimit = 64 * 1024;

// How the gate locks out a caller who keeps failing the challenge: after
// `failures` failed challenges within `window_minutes` the caller is not
// challenged for `lock_minutes`, counted from the last failure; each lock
// that follows another (within a day of its end) is twice as long as the
// one before, up to `longest_minutes`.
struct LockoutSettings {
  bool on = true;
  int failures = 3;
  int window_minutes = 15;
  int lock_minutes = 15;
  int longest_minutes = 1440;
};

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

// Reads a pause as the file writes it: "off", "key" or a whole number of
// seconds from 1 to kMaxPauseSeconds; empty for anything else.
std::optional<Pause> ParsePause(std::string_view text);
// The pause as the file writes it: "off", "key", "5".
std::string PauseText(const Pause& pause);

// The keys of the board's name and the pause.
inline constexpr std::string_view kBoardKey = "board";
inline constexpr std::string_view kPauseKey = "pause";

// The keys of the lockout, as GATE.INI and `gate --init` name them.
inline constexpr std::string_view kLockoutKey = "lockout";
inline constexpr std::string_view kLockoutFailuresKey = "lockout-failures";
inline constexpr std::string_view kLockoutWindowKey = "lockout-window";
inline constexpr std::string_view kLockoutMinutesKey = "lockout-minutes";
inline constexpr std::string_view kLockoutLongestKey = "lockout-longest";

// Every setting of a node, and what did not read.
struct NodeSettings {
  // The board's name as the file gives it (the screen shows it cleaned).
  std::optional<std::string> board;
  Pause pause;
  LockoutSettings lockout;
  // One sentence each, naming the file, the line and what is used instead.
  std::vector<std::string> problems;
};

// The settings GATE.INI's `bytes` give. A line ends at CR LF, LF or CR; a
// line with no "=", an unknown key, a value that does not read, or a key set
// twice (the last value counts) is a problem.
NodeSettings ParseNodeSettings(std::string_view bytes);

// GATE.INI of the node `files` reads (in any letter case). No file is every
// default and no problem; a file that cannot be read is every default and
// that problem.
NodeSettings ReadNodeSettings(const platform::Files& files);

// Why `value` cannot stand for `key`; empty when it reads (and `key` is one
// of the keys above).
std::string SettingProblem(std::string_view key, std::string_view value);

// GATE.INI's text with each (key, value) of `settings` set: the first line
// of the key gets the value, later lines of it go, a key not there yet is
// added at the end. Other lines stay as they are. Empty `bytes` start with
// a comment that says what the file is.
std::string WithSettings(std::string_view bytes,
                         const std::vector<std::pair<std::string, std::string>>& settings);

// Every lockout key with its default, in the order the file lists them.
std::vector<std::pair<std::string, std::string>> DefaultLockoutSettings();

// The lockout in words for the sysop: "after 3 failed challenges within 15
// minutes, locked out for 15 minutes, doubling with each lock in a row up to
// 1440 minutes", or "off".
std::string LockoutWords(const LockoutSettings& lockout);

}  // namespace node
