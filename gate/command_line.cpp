#include "gate/command_line.h"

#include <cstddef>
#include <string_view>
#include <utility>

#ifndef GATE_VERSION
#error "GATE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace gate {
namespace {

using Kind = Command::Kind;

Command Bad(std::string error) {
  Command command;
  command.kind = Kind::kBadUsage;
  command.error = std::move(error);
  return command;
}

// "--name=value" split at its "=", or the name alone.
struct Option {
  std::string_view name;
  std::optional<std::string_view> value;
};

Option SplitOption(std::string_view argument) {
  std::size_t equals = argument.find('=');
  if (!argument.starts_with("--") || equals == std::string_view::npos) return {argument, {}};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// The options of --init after the word itself; at most one node directory.
Command ParseInit(const std::vector<std::string>& arguments) {
  Command command;
  command.kind = Kind::kInit;
  bool have_node = false;
  bool options_ended = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !argument.starts_with("-")) {
      if (have_node) return Bad("--init takes one node directory");
      command.init.node_dir = std::string(argument);
      have_node = true;
      continue;
    }
    Option option = SplitOption(argument);
    if (option.name == "--force") {
      if (option.value) return Bad("--force takes no value");
      command.init.force = true;
      continue;
    }
    std::optional<std::string>* text = nullptr;
    std::optional<std::filesystem::path>* path = nullptr;
    if (option.name == "--level") text = &command.init.level;
    if (option.name == "--account") text = &command.init.account;
    if (option.name == "--drive-c") path = &command.init.drive_c;
    if (option.name == "--password-file") path = &command.init.password_file;
    if (text == nullptr && path == nullptr) {
      return Bad("unknown option " + std::string(option.name) + " for --init");
    }
    std::string value;
    if (option.value) {
      value = std::string(*option.value);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return Bad(std::string(option.name) + " needs a value");
    }
    if (text != nullptr) *text = value;
    if (path != nullptr) *path = std::filesystem::path(value);
  }
  command.node_dir = command.init.node_dir;
  return command;
}

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Command{};
  std::string_view first = arguments.front();
  Command command;
  if (first == "--help" || first == "-h") {
    if (arguments.size() > 1) return Bad("--help takes no arguments");
    command.kind = Kind::kHelp;
    return command;
  }
  if (first == "--version") {
    if (arguments.size() > 1) return Bad("--version takes no arguments");
    command.kind = Kind::kVersion;
    return command;
  }
  if (first == "--check") {
    if (arguments.size() > 2) return Bad("--check takes one node directory");
    command.kind = Kind::kCheck;
    if (arguments.size() == 2) command.node_dir = arguments[1];
    return command;
  }
  if (first == "--init") return ParseInit(arguments);
  return Bad("unknown command " + std::string(first));
}

std::string UsageText() {
  return "Usage: gate\n"
         "       gate --check [NODE_DIR]\n"
         "       gate --init [NODE_DIR] [--drive-c DIR] [--level N] [--account TEXT]\n"
         "                   [--password-file FILE] [--force]\n"
         "       gate --help | --version\n"
         "\n"
         "With no arguments gate is the security gate door: the host starts it in the\n"
         "caller's node directory. Exit status 0 the caller goes on, 1 rejected,\n"
         "2 the gate could not run. Each run leaves one line in the system log\n"
         "(facility auth, ident gate: journalctl -t gate).\n"
         "\n"
         "  --check [NODE_DIR]  read the node (default: the current directory) as the\n"
         "                      gate would, send and write nothing, and report.\n"
         "                      Exit status 0 a flagged caller is challenged and can\n"
         "                      pass, 1 not, 2 bad usage.\n"
         "  --init [NODE_DIR]   set up a node: dosdevices/c: (--drive-c DIR, default\n"
         "                      a drive_c folder beside the node), OT/DISPLAY on\n"
         "                      drive C, and SECURE.DAT with the password as a hash.\n"
         "                      Asks on the terminal for what the options do not\n"
         "                      give; --password-file FILE takes the password from\n"
         "                      the file's first line; --force replaces an existing\n"
         "                      SECURE.DAT. Ends with the report of --check and its\n"
         "                      exit status.\n"
         "  --help              show this text\n"
         "  --version           show the version\n";
}

std::string VersionText() { return "gate (Ostrel Security Guard) " GATE_VERSION; }

}  // namespace gate
