// GATE.INI: the node's `key = value` settings, read with every default
// filled in, and written back a key at a time by `gate --init`.

#include "node/node_settings.h"

#include <array>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>

#include "node/board_text.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"

namespace node {
namespace {

// Turns the bytes of the settings file into a NodeSettings, and edits the same text key by key.
// ReadNodeSettings finds and loads the file; ParseNodeSettings walks its lines, offering each pair
// to TakeOwnKey first and then to the kKeys table through FindKey and Apply. Both routes share one
// map from lowered key to line number, which is how a repeated key is noticed. A line that does
// not read adds a sentence to `problems` and the walk goes on. SettingProblem tries a single value
// with the same readers, while WithSettings places values without checking them.
constexpr char kComment = '#';
constexpr char kEquals = '=';
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnds = "\r\n";
// GATE.INI is a file of the sysop's on Linux: written with LF, read with any.
constexpr std::string_view kNewLine = "\n";
constexpr int kMostFailures = 50;
constexpr int kMostMinutes = 1440;

constexpr std::string_view kFileHeader =
    "# Settings of this node's gate (man gate, GATE.INI): key = value, keys in any\n"
    "# letter case, # at the start of a comment line.\n";

// The result is a view into `text`, so it lives no longer than the caller's bytes. Text of blanks
// alone returns early, since substr would throw on npos.
std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Lowered(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char matters for bytes above 0x7f: tolower is undefined for a negative
  // char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The lines of `bytes`, each without its end (CR LF, LF or CR).
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  // Blank lines are kept as empty views, so an index here matches the line number an editor shows.
  // A line end that closes the bytes adds no further line: "a\n" gives one line, "a\n\n" two.
  while (!bytes.empty()) {
    std::size_t end = bytes.find_first_of(kLineEnds);
    lines.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    // CR LF is taken as one end; counted as two, it would put an empty line after each real one
    // and double the line numbers in the problems.
    bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    bytes.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

// A whole number from `least` to `most`, written in decimal digits alone.
bool ReadWhole(std::string_view value, int least, int most, int& out) {
  // Five digits at most keep `number` below 100000, so the sum cannot overflow an int. Leading
  // zeros count too: "00005" reads as 5, "000005" is refused.
  if (value.empty() || value.size() > 5) return false;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // `out` is written only after the range check, so a refused value leaves the caller's field as
  // it was.
  if (number < least || number > most) return false;
  out = number;
  return true;
}

// One key of the file: what a value of it must be, and where it goes.
struct Key {
  std::string_view name;
  std::string_view wanted;  // what a value must be, for the problem's words
  int least;
  int most;
  // A pointer to the member of LockoutSettings that the key fills, so that one line of code can
  // read, reset or print whichever number it is.
  int LockoutSettings::*number;  // null for the on/off switch
};

// Names must be in lower case, because FindKey lowers only the name it is given. The limits in
// `wanted` are plain text and have to be changed together with `least`, `most` and the constants.
// The order here is the order DefaultLockoutSettings gives.
constexpr std::array<Key, 5> kKeys = {{
    {kLockoutKey, "on or off", 0, 0, nullptr},
    {kLockoutFailuresKey, "a whole number of failed challenges from 1 to 50", 1, kMostFailures,
     &LockoutSettings::failures},
    {kLockoutWindowKey, "a whole number of minutes from 1 to 1440", 1, kMostMinutes,
     &LockoutSettings::window_minutes},
    {kLockoutMinutesKey, "a whole number of minutes from 1 to 1440", 1, kMostMinutes,
     &LockoutSettings::lock_minutes},
    {kLockoutLongestKey, "a whole number of minutes from 1 to 1440", 1, kMostMinutes,
     &LockoutSettings::longest_minutes},
}};

const Key* FindKey(std::string_view name) {
  std::string lower = Lowered(name);
  for (const Key& key : kKeys) {
    if (key.name == lower) return &key;
  }
  return nullptr;
}

// Sets `key` from `value` in `settings`; false when the value does not read.
bool Apply(const Key& key, std::string_view value, LockoutSettings& settings) {
  if (key.number == nullptr) {
    std::string lower = Lowered(value);
    if (lower != "on" && lower != "off") return false;
    settings.on = lower == "on";
    return true;
  }
  return ReadWhole(value, key.least, key.most, settings.*key.number);
}

// Puts `key` back to its default in `settings`.
void ResetToDefault(const Key& key, LockoutSettings& settings) {
  // Defaults come from a fresh LockoutSettings, so the initializers in the header are the one
  // place that sets them.
  LockoutSettings defaults;
  if (key.number == nullptr) {
    settings.on = defaults.on;
  } else {
    settings.*key.number = defaults.*key.number;
  }
}

// The default of `key` in words, for a problem's "the default ... is used".
std::string DefaultWords(const Key& key) {
  LockoutSettings defaults;
  if (key.number == nullptr) return defaults.on ? "on" : "off";
  return std::to_string(defaults.*key.number);
}

std::string LineWords(std::size_t line) {
  return std::string(kNodeSettingsFile) + " line " + std::to_string(line);
}

// The board's name and the pause, which are no numbers of the lockout;
// false for any other key.
bool TakeOwnKey(std::string_view name, std::string_view value, std::size_t number,
                std::map<std::string, std::size_t>& seen, NodeSettings& settings) {
  // True means the line has been dealt with, also when its value did not read; the caller then
  // must not look the key up in kKeys, where it would be unknown.
  std::string lower = Lowered(name);
  if (lower != kBoardKey && lower != kPauseKey) return false;
  if (auto earlier = seen.find(lower); earlier != seen.end()) {
    settings.problems.push_back(LineWords(number) + ": " + lower + " is set again (first on line " +
                                std::to_string(earlier->second) + "); the last value counts");
  }
  seen[lower] = number;
  if (lower == kBoardKey) {
    // The name is taken as it stands, without a check. A line with nothing after the "=" gives an
    // empty name, which differs from the nullopt of a file with no such line.
    settings.board = std::string(value);
    return true;
  }
  std::optional<Pause> pause = ParsePause(value);
  // A value that does not read also clears an earlier good one: "pause = 5" followed by "pause =
  // 99" ends as no pause, not as 5 seconds.
  settings.pause = pause.value_or(Pause{});
  if (!pause) {
    settings.problems.push_back(LineWords(number) + ": pause = " + std::string(value) +
                                " is not off, key or 1 to " + std::to_string(kMaxPauseSeconds) +
                                " seconds; no pause is made");
  }
  return true;
}

}  // namespace

std::optional<Pause> ParsePause(std::string_view text) {
  std::string word = Lowered(Trimmed(text));
  if (word == "off") return Pause{};
  if (word == "key") return Pause{Pause::Kind::kKey, 0};
  int seconds = 0;
  // Zero is refused by the lower limit of 1; no pause has to be written as "off".
  if (!ReadWhole(word, 1, kMaxPauseSeconds, seconds)) return std::nullopt;
  return Pause{Pause::Kind::kSeconds, seconds};
}

std::string PauseText(const Pause& pause) {
  switch (pause.kind) {
    case Pause::Kind::kOff: return "off";
    case Pause::Kind::kKey: return "key";
    // Leaves the switch for the number below. What is returned for 1 to kMaxPauseSeconds reads
    // back through ParsePause as the same pause.
    case Pause::Kind::kSeconds: break;
  }
  return std::to_string(pause.seconds);
}

NodeSettings ParseNodeSettings(std::string_view bytes) {
  NodeSettings settings;
  std::map<std::string, std::size_t> seen;
  std::vector<std::string_view> lines = Lines(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t number = i + 1;
    std::string_view line = Trimmed(lines[i]);
    // "#" counts only as the first character after blanks. In "pause = 5 # short" it stays part of
    // the value, which then does not read.
    if (line.empty() || line.front() == kComment) continue;
    // The first "=" splits the line, so a value may hold more of them: "board = a=b" names the
    // board "a=b".
    std::size_t equals = line.find(kEquals);
    if (equals == std::string_view::npos) {
      settings.problems.push_back(LineWords(number) + " is not key = value; it is passed over");
      continue;
    }
    std::string_view name = Trimmed(line.substr(0, equals));
    std::string_view value = Trimmed(line.substr(equals + 1));
    if (TakeOwnKey(name, value, number, seen, settings)) continue;
    const Key* key = FindKey(name);
    if (key == nullptr) {
      settings.problems.push_back(LineWords(number) + ": unknown key \"" + std::string(name) +
                                  "\"; it is passed over");
      continue;
    }
    std::string lower(key->name);
    if (auto earlier = seen.find(lower); earlier != seen.end()) {
      settings.problems.push_back(LineWords(number) + ": " + lower + " is set again (first on line " +
                                  std::to_string(earlier->second) + "); the last value counts");
    }
    seen[lower] = number;
    if (!Apply(*key, value, settings.lockout)) {
      // Apply leaves the field alone on failure, so it may still hold the value of an earlier
      // line. "lockout-failures = 5" and then "lockout-failures = x" must end at the default 3, as
      // the problem says.
      ResetToDefault(*key, settings.lockout);
      settings.problems.push_back(LineWords(number) + ": " + lower + " = " + std::string(value) +
                                  " is not " + std::string(key->wanted) + "; the default " +
                                  DefaultWords(*key) + " is used");
    }
  }
  // Compared only after the last line, since the two keys may stand in either order. With
  // lockout-minutes 60 and lockout-longest 30, the longest is raised to 60. A file that leaves
  // lockout-longest out cannot get here, its default of 1440 being the most lockout-minutes may
  // be.
  LockoutSettings& lockout = settings.lockout;
  if (lockout.longest_minutes < lockout.lock_minutes) {
    settings.problems.push_back(std::string(kNodeSettingsFile) + ": " +
                                std::string(kLockoutLongestKey) + " " +
                                std::to_string(lockout.longest_minutes) + " is shorter than " +
                                std::string(kLockoutMinutesKey) + " " +
                                std::to_string(lockout.lock_minutes) +
                                ": locks stay at " + std::to_string(lockout.lock_minutes) +
                                " minutes");
    lockout.longest_minutes = lockout.lock_minutes;
  }
  return settings;
}

NodeSettings ReadNodeSettings(const platform::Files& files) {
  std::optional<std::filesystem::path> file = platform::FindEntry(files.Base(), kNodeSettingsFile);
  if (!file) return {};
  std::string bytes;
  try {
    bytes = platform::ReadSmallFile(*file, kNodeSettingsLimit);
  } catch (const std::exception& failure) {
    // A fresh object, so the lockout stays on with its default numbers when the file cannot be
    // read.
    NodeSettings settings;
    settings.problems.push_back(std::string(failure.what()) + "; every setting has its default");
    return settings;
  }
  return ParseNodeSettings(bytes);
}

std::string SettingProblem(std::string_view key, std::string_view value) {
  std::string lower = Lowered(key);
  if (lower == kBoardKey) return BoardNameProblem(Trimmed(value));
  if (lower == kPauseKey) {
    return ParsePause(value) ? std::string()
                             : "pause must be off, key or 1 to " +
                                   std::to_string(kMaxPauseSeconds) + " seconds";
  }
  const Key* known = FindKey(key);
  if (known == nullptr) return "unknown setting " + std::string(key);
  // Apply needs somewhere to write; the scratch copy is dropped. Using Apply keeps this answer in
  // step with what ParseNodeSettings will accept.
  LockoutSettings scratch;
  if (!Apply(*known, Trimmed(value), scratch)) {
    return std::string(known->name) + " must be " + std::string(known->wanted);
  }
  return {};
}

std::string WithSettings(std::string_view bytes,
                         const std::vector<std::pair<std::string, std::string>>& settings) {
  // Owned copies, because lines are replaced, erased and added below while `bytes` is only a view.
  std::vector<std::string> lines;
  for (std::string_view line : Lines(bytes)) lines.emplace_back(line);
  if (lines.empty()) {
    for (std::string_view line : Lines(kFileHeader)) lines.emplace_back(line);
  }
  for (const auto& [key, value] : settings) {
    std::string wanted = Lowered(key);
    // The key is written in lower case whatever case the caller or the old line used.
    std::string line = wanted + " = " + std::string(Trimmed(value));
    bool placed = false;
    // The loop has no step of its own: erase returns the next line, and stepping again would skip
    // it.
    for (auto it = lines.begin(); it != lines.end();) {
      std::string_view text = Trimmed(*it);
      std::size_t equals = text.find(kEquals);
      // The same test as the parser's, so a commented-out "# pause = 5" is not taken for the key
      // and stays.
      bool same = !text.empty() && text.front() != kComment && equals != std::string_view::npos &&
                  Lowered(Trimmed(text.substr(0, equals))) == wanted;
      if (!same) {
        ++it;
      } else if (!placed) {
        *it++ = line;
        placed = true;
      } else {
        it = lines.erase(it);
      }
    }
    if (!placed) lines.push_back(line);
  }
  std::string text;
  // Each line gets an LF, so a file with CR LF comes out with LF throughout, and a last line
  // without an end gains one.
  for (const std::string& line : lines) {
    text += line;
    text += kNewLine;
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> DefaultLockoutSettings() {
  std::vector<std::pair<std::string, std::string>> settings;
  // Only the keys of kKeys; the board's name and the pause are not among them. The pairs have the
  // form WithSettings takes.
  for (const Key& key : kKeys) settings.emplace_back(std::string(key.name), DefaultWords(key));
  return settings;
}

std::string LockoutWords(const LockoutSettings& lockout) {
  if (!lockout.on) return "off";
  std::string words = "after " + std::to_string(lockout.failures) +
                      (lockout.failures == 1 ? " failed challenge" : " failed challenges") +
                      " within " + std::to_string(lockout.window_minutes) +
                      " minutes, locked out for " + std::to_string(lockout.lock_minutes) +
                      " minutes";
  // When both are equal the lock cannot grow, so the doubling is left out: 15 and 1440 mention it,
  // 60 and 60 do not.
  if (lockout.longest_minutes > lockout.lock_minutes) {
    words += ", doubling with each lock in a row up to " +
             std::to_string(lockout.longest_minutes) + " minutes";
  }
  return words;
}

}  // namespace node
