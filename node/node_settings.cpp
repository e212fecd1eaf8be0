// GATE.INI read and written.

#include "node/node_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "node/node_files.h"
#include "node/node_writes.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"

namespace node {
namespace {

// The file holds a few short lines.
constexpr std::size_t kSettingsLimit = 16 * 1024;
constexpr std::string_view kBlanks = " \t\r";

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

SettingsFile ParseSettings(std::string_view bytes) {
  SettingsFile file;
  file.present = true;
  int number = 0;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = Trimmed(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    std::size_t equals = line.find('=');
    std::string key = equals == std::string_view::npos ? "" : Lower(Trimmed(line.substr(0, equals)));
    if (key.empty()) {
      file.problems.push_back("line " + std::to_string(number) + " is not \"key = value\"");
      continue;
    }
    if (Value(file, key)) {
      file.problems.push_back("line " + std::to_string(number) + ": " + key +
                              " is given again; the first one counts");
      continue;
    }
    file.settings.push_back({key, std::string(Trimmed(line.substr(equals + 1))), number});
  }
  return file;
}

SettingsFile ReadSettings(const std::filesystem::path& node_dir) {
  std::optional<std::filesystem::path> path = platform::FindEntry(node_dir, kSettings);
  if (!path) return {};
  try {
    return ParseSettings(platform::ReadSmallFile(*path, kSettingsLimit));
  } catch (const std::exception& failure) {
    SettingsFile file;
    file.present = true;
    file.problems.push_back(failure.what());
    return file;
  }
}

std::optional<std::string> Value(const SettingsFile& file, std::string_view key) {
  for (const Setting& setting : file.settings) {
    if (setting.key == key) return setting.value;
  }
  return std::nullopt;
}

std::optional<Pause> ParsePause(std::string_view text) {
  std::string word = Lower(Trimmed(text));
  if (word == "off") return Pause{};
  if (word == "key") return Pause{Pause::Kind::kKey, 0};
  int seconds = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), seconds);
  if (error != std::errc() || end != word.data() + word.size() || word.empty() || seconds < 1 ||
      seconds > kMaxPauseSeconds) {
    return std::nullopt;
  }
  return Pause{Pause::Kind::kSeconds, seconds};
}

Pause PauseSetting(const SettingsFile& file, std::vector<std::string>* problems) {
  std::optional<std::string> value = Value(file, kPauseKey);
  if (!value) return {};
  std::optional<Pause> pause = ParsePause(*value);
  if (pause) return *pause;
  if (problems != nullptr) {
    problems->push_back("pause = " + *value + ": not off, key or 1 to " +
                        std::to_string(kMaxPauseSeconds) + " seconds; no pause is made");
  }
  return {};
}

std::string PauseText(const Pause& pause) {
  switch (pause.kind) {
    case Pause::Kind::kOff: return "off";
    case Pause::Kind::kKey: return "key";
    case Pause::Kind::kSeconds: break;
  }
  return std::to_string(pause.seconds);
}

std::string UpdateSettings(std::string_view bytes, const std::vector<Setting>& settings) {
  std::string text = bytes.empty() ? "# The gate's settings for this node (see gate(1)).\n" : "";
  std::vector<bool> written(settings.size(), false);
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    std::string_view trimmed = Trimmed(line);
    std::size_t equals = trimmed.find('=');
    std::string key = trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';' ||
                              equals == std::string_view::npos
                          ? ""
                          : Lower(Trimmed(trimmed.substr(0, equals)));
    auto given = std::find_if(settings.begin(), settings.end(),
                              [&](const Setting& setting) { return setting.key == key; });
    if (!key.empty() && given != settings.end()) {
      std::size_t index = static_cast<std::size_t>(given - settings.begin());
      if (!written[index]) text += given->key + " = " + given->value + "\n";
      written[index] = true;
      continue;
    }
    text += std::string(line) + "\n";
  }
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (!written[i]) text += settings[i].key + " = " + settings[i].value + "\n";
  }
  return text;
}

}  // namespace node
