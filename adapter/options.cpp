// The adapter's command line: the options and their values.

#include "adapter/options.h"

#include <algorithm>
#include <cctype>

namespace adapter {
namespace {

// Turns the argument list into Options plus at most one error text. ParseOptions splits each
// argument into name and value, IsOption admits the names in kOptionNames, and Apply passes the
// value to that option's parser. Errors come back through a string that stays empty on success. A
// value is stored only once it has parsed, so a rejected one leaves the earlier setting standing.
constexpr std::string_view kDrop = "--drop";
constexpr std::string_view kNode = "--node";
constexpr std::string_view kTelnet = "--telnet";
constexpr std::string_view kMaxAge = "--max-age";
// Checked before the arithmetic: five digits make at most 99999, so the sum cannot overflow an
// int.
constexpr std::size_t kMaxAgeDigits = 5;

bool IsOption(std::string_view name) {
  return std::find(std::begin(kOptionNames), std::end(kOptionNames), name) !=
         std::end(kOptionNames);
}

// Stores `value` for option `name`; false with `error` set when it is no use.
bool Apply(std::string_view name, std::string_view value, Options& options, std::string& error) {
  if (value.empty()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  std::string given = std::string(name) + " " + std::string(value);
  if (name == kDrop) {
    options.drop_file = std::string(value);
  } else if (name == kNode) {
    options.node_dir = std::string(value);
  } else if (name == kTelnet) {
    auto telnet = ParseTelnetMode(value);
    if (!telnet) {
      error = given + ": not auto, yes or no";
      return false;
    }
    options.telnet = *telnet;
  } else if (name == kMaxAge) {
    auto seconds = ParseMaxAge(value);
    if (!seconds) {
      error = given + ": not a number of seconds from 1 to " + std::to_string(kMaxAgeLimitSeconds);
      return false;
    }
    options.max_age_seconds = *seconds;
  } else if (auto line = ParseLineChoice(value)) {
    // Only --line gets this far, since IsOption has turned unknown names away.
    options.line = *line;
  } else {
    error = given + ": not auto, stdio, socket[:N], serial[:N] or local";
    return false;
  }
  return true;
}

}  // namespace

std::optional<int> ParseMaxAge(std::string_view text) {
  if (text.empty() || text.size() > kMaxAgeDigits) return std::nullopt;
  int seconds = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > kMaxAgeLimitSeconds) return std::nullopt;
  return seconds;
}

// After a wrong argument the rest are read on.
ParsedOptions ParseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Splits at the first '=' only: "--node=/a=b" gives the value "/a=b".
    std::string_view name = arg.substr(0, arg.find('='));
    std::string error;
    if (!IsOption(name)) {
      error = "unknown argument " + std::string(arg);
    } else {
      std::string_view value;
      // "--drop=" lands here with an empty value, which Apply refuses; the next argument is not
      // taken instead.
      if (name.size() < arg.size()) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      // Set anew by each --node, so the last one decides.
      if (name == kNode) parsed.node_unknown = value.empty();
      Apply(name, value, parsed.options, error);
    }
    if (parsed.error.empty()) parsed.error = std::move(error);
  }
  return parsed;
}

}  // namespace adapter
