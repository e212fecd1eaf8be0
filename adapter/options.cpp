#include "adapter/options.h"

namespace adapter {
namespace {

constexpr std::string_view kDrop = "--drop";
constexpr std::string_view kNode = "--node";
constexpr std::string_view kLine = "--line";

// Stores `value` for option `name`; false with `error` set when it is no use.
bool Apply(std::string_view name, std::string_view value, Options& options, std::string& error) {
  if (value.empty()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  if (name == kDrop) {
    options.drop_file = std::string(value);
  } else if (name == kNode) {
    options.node_dir = std::string(value);
  } else if (auto line = ParseLineChoice(value)) {
    options.line = *line;
  } else {
    error = "--line " + std::string(value) + ": not auto, stdio, socket[:N], serial[:N] or local";
    return false;
  }
  return true;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg.substr(0, arg.find('='));
    if (name != kDrop && name != kNode && name != kLine) {
      parsed.error = "unknown argument " + std::string(arg);
      return parsed;
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    if (!Apply(name, value, parsed.options, parsed.error)) return parsed;
  }
  return parsed;
}

}  // namespace adapter
