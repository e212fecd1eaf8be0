// The gate's command line: the door without arguments, the sysop's commands
// and their options with them.

#include "gate/command_line.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "node/node_settings.h"

#ifndef GATE_VERSION
#error "GATE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace gate {
namespace {

using Kind = Command::Kind;

// Every usage error of the parser ends here, as a fresh command whose kind is kBadUsage and whose
// text says what was wrong. Whatever had been parsed up to then is dropped, so a caller of
// ParseCommandLine never sees a half-filled --init beside an error.
Command Bad(std::string error) {
  Command command;
  command.kind = Kind::kBadUsage;
  command.error = std::move(error);
  return command;
}

// "--name=value" split at its "=", or the name alone.
struct Option {
  // Both views point into the argument that was split, so an Option must not outlive that string.
  std::string_view name;
  // None and empty differ: "--board" has no value yet and looks to the next argument, while
  // "--board=" has an empty one and does not.
  std::optional<std::string_view> value;
};

Option SplitOption(std::string_view argument) {
  std::size_t equals = argument.find('=');
  // The split is at the first "=", so "--board=A=B" gives the name "--board" and the value "A=B".
  // Anything that does not begin with "--" stays whole, as "-x=1" does, and is then looked up and
  // reported under that full text.
  if (!argument.starts_with("--") || equals == std::string_view::npos) return {argument, {}};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

using TextField = std::optional<std::string> InitOptions::*;
using PathField = std::optional<std::filesystem::path> InitOptions::*;
using FlagField = bool InitOptions::*;

// One option of --init: where its value goes, or why it is refused.
struct InitOption {
  std::string_view name;
  // Of the three member pointers a row sets exactly one, which tells both the kind of option and
  // the field it fills; a refused row sets none and gives its reason instead. TakeInitOption
  // relies on this: a row with neither would accept a value and store it nowhere.
  TextField text;
  PathField path;
  FlagField flag;
  std::string_view refused;
};

// A secret in the arguments would be readable by every user of the machine
// (ps, /proc/PID/cmdline) for as long as the questions take, so the options
// that would carry one are refused with what to use instead.
constexpr std::array<InitOption, 9> kInitOptions = {{
    {"--level", &InitOptions::level, nullptr, nullptr, ""},
    {"--board", &InitOptions::board, nullptr, nullptr, ""},
    {"--pause", &InitOptions::pause, nullptr, nullptr, ""},
    {"--drive-c", nullptr, &InitOptions::drive_c, nullptr, ""},
    {"--account-file", nullptr, &InitOptions::account_file, nullptr, ""},
    {"--password-file", nullptr, &InitOptions::password_file, nullptr, ""},
    {"--force", nullptr, nullptr, &InitOptions::force, ""},
    {"--account", nullptr, nullptr, nullptr,
     "--account would show the account number to every user of this machine (in the list of"
     " processes): give --account-file FILE, or answer the question"},
    {"--password", nullptr, nullptr, nullptr,
     "--password would show the password to every user of this machine (in the list of"
     " processes): give --password-file FILE, or answer the question"},
}};

// The options of --init that set a key of GATE.INI, and the key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSettingOptions = {{
    {"--lockout", node::kLockoutKey},
    {"--lockout-failures", node::kLockoutFailuresKey},
    {"--lockout-window", node::kLockoutWindowKey},
    {"--lockout-minutes", node::kLockoutMinutesKey},
    {"--lockout-longest", node::kLockoutLongestKey},
}};

// The GATE.INI key an option of --init sets, or none.
std::optional<std::string_view> SettingKeyOf(std::string_view option) {
  for (const auto& [name, key] : kSettingOptions) {
    // Names must match in full, so "--lockout" is not mistaken for the start of
    // "--lockout-window", and shortened names are unknown.
    if (name == option) return key;
  }
  return std::nullopt;
}

const InitOption* FindInitOption(std::string_view name) {
  for (const InitOption& option : kInitOptions) {
    // The pointer leads into the constant table, so it stays valid for the whole run and nobody
    // frees it.
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Takes the option at `i`, and its value from the same argument ("--name=value")
// or the next one; what is wrong with it, or empty.
std::string TakeInitOption(const std::vector<std::string>& arguments, std::size_t& i,
                           InitOptions& init) {
  Option option = SplitOption(arguments[i]);
  const InitOption* known = FindInitOption(option.name);
  std::optional<std::string_view> setting = SettingKeyOf(option.name);
  // An option lives in one of two tables, and only a miss in both makes it unknown. Past this
  // point, no setting means that `known` is not null.
  if (known == nullptr && !setting) {
    return "unknown option " + std::string(option.name) + " for --init";
  }
  // Settings must be dealt with before `known` is used, since it is null for them. Key and value
  // are appended as text without being judged here, so a setting given twice leaves two entries,
  // in the order given.
  if (setting) {
    if (option.value) {
      init.settings.emplace_back(*setting, *option.value);
    } else if (i + 1 < arguments.size()) {
      // Advancing `i` also moves ParseInit's loop, which would otherwise read the value as the
      // node directory or as another option. The next argument is taken whatever it looks like,
      // even with a leading dash.
      init.settings.emplace_back(*setting, arguments[++i]);
    } else {
      return std::string(option.name) + " needs a value";
    }
    return {};
  }
  // Comes before any look at the value, so "--password=x" and "--password x" get the same answer,
  // and the message does not repeat the secret.
  if (!known->refused.empty()) return std::string(known->refused);
  if (known->flag != nullptr) {
    // A flag is set by its presence alone; "--force=no" is an error here because it would
    // otherwise switch the flag on.
    if (option.value) return std::string(option.name) + " takes no value";
    init.*known->flag = true;
    return {};
  }
  std::string value;
  if (option.value) {
    value = std::string(*option.value);
  } else if (i + 1 < arguments.size()) {
    value = arguments[++i];
  } else {
    return std::string(option.name) + " needs a value";
  }
  // Only one of the two pointers is set, so one field is filled; a repeated option overwrites the
  // earlier value, unlike the settings above.
  if (known->text != nullptr) init.*known->text = value;
  if (known->path != nullptr) init.*known->path = std::filesystem::path(value);
  return {};
}

// The options of --init after the word itself; at most one node directory,
// and after "--" only that.
Command ParseInit(const std::vector<std::string>& arguments) {
  Command command;
  command.kind = Kind::kInit;
  // A flag of its own, because an empty argument also counts as a node directory and the path
  // alone could not tell that one was given.
  bool have_node = false;
  bool options_ended = false;
  // Starts at 1, as element 0 is "--init" itself.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // Only the first "--" ends the options. After it, a directory such as "-node" can be named,
    // and a second "--" would itself be taken as the directory.
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (options_ended || !argument.starts_with("-")) {
      if (have_node) return Bad("--init takes one node directory");
      command.init.node_dir = std::string(argument);
      have_node = true;
    } else if (std::string error = TakeInitOption(arguments, i, command.init); !error.empty()) {
      return Bad(error);
    }
  }
  // The directory is kept in both places, so code that reads either one sees the same node;
  // without an argument this carries over the default of the init options.
  command.node_dir = command.init.node_dir;
  return command;
}

// --reset-tries CALLER [NODE_DIR]; CALLER --unnamed names the callers the
// host gave no name.
Command ParseResetTries(const std::vector<std::string>& arguments) {
  // The count includes the command word: 2 is a caller alone, 3 a caller and a directory.
  if (arguments.size() < 2 || arguments.size() > 3) {
    return Bad("--reset-tries takes a caller (a name, #NUMBER or --unnamed) and one node"
               " directory");
  }
  Command command;
  command.kind = Kind::kResetTries;
  // "--unnamed" is recognised only as the whole argument in the caller's place. Any other text
  // there is taken as the caller, even one that starts with dashes, and a leading "#" is passed on
  // unchanged.
  command.reset.unnamed = arguments[1] == "--unnamed";
  if (!command.reset.unnamed) command.reset.caller = arguments[1];
  if (!command.reset.unnamed && command.reset.caller.empty()) {
    return Bad("--reset-tries: an empty name names no caller (--unnamed names the unnamed ones)");
  }
  if (arguments.size() == 3) command.node_dir = arguments[2];
  // Copied after the optional directory is read, so both fields agree whether it was given or left
  // at its default.
  command.reset.node_dir = command.node_dir;
  return command;
}

}  // namespace

// Expects the arguments without the program's name, since an empty list means the door. The first
// word alone picks the command, so options placed before it are not understood; each branch then
// checks its own number of arguments and returns a complete command or a usage error.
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
    // At most the command word and one directory; when the directory is left out, node_dir keeps
    // its default.
    if (arguments.size() > 2) return Bad("--check takes one node directory");
    command.kind = Kind::kCheck;
    if (arguments.size() == 2) command.node_dir = arguments[1];
    return command;
  }
  if (first == "--init") return ParseInit(arguments);
  if (first == "--reset-tries") return ParseResetTries(arguments);
  return Bad("unknown command " + std::string(first));
}

// The text is written by hand, not built from the option tables or the lockout's settings. A new
// option, or a change to a default such as 3 failures, 15 minutes or 1440, has to be made here as
// well.
std::string UsageText() {
  return "Usage: gate\n"
         "       gate --check [NODE_DIR]\n"
         "       gate --init [NODE_DIR] [--drive-c DIR] [--level N] [--account-file FILE]\n"
         "                   [--password-file FILE] [--board NAME] [--pause off|key|N]\n"
         "                   [--force] [--lockout on|off] [--lockout-failures N]\n"
         "                   [--lockout-window MIN] [--lockout-minutes MIN]\n"
         "                   [--lockout-longest MIN]\n"
         "       gate --reset-tries CALLER [NODE_DIR]\n"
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
         "                      pass, 1 not (or others can change the node), 2 bad\n"
         "                      usage.\n"
         "  --init [NODE_DIR]   set up a node: dosdevices/c: (--drive-c DIR, default\n"
         "                      a drive_c folder beside the node), OT/DISPLAY on\n"
         "                      drive C, and SECURE.DAT with the password as a hash;\n"
         "                      nothing writable by others. Asks on the terminal for\n"
         "                      what the options do not give; --account-file FILE\n"
         "                      and --password-file FILE take the item from the\n"
         "                      file's first line (never from the arguments, which\n"
         "                      every user can read). --board NAME and --pause set\n"
         "                      the board's name on the completion screen and the\n"
         "                      pause after the last screen (off, key, or N\n"
         "                      seconds) in the node's GATE.INI; --lockout and\n"
         "                      --lockout-KEY VALUE set the lockout there (by\n"
         "                      default 3 failures in 15 minutes lock a caller out\n"
         "                      for 15 minutes, doubling up to 1440; off turns it\n"
         "                      off); --force replaces an existing SECURE.DAT.\n"
         "                      Ends with the report of --check and its exit\n"
         "                      status.\n"
         "  --reset-tries CALLER [NODE_DIR]\n"
         "                      clear a caller's failed challenges and lock from the\n"
         "                      tally (CALLER: a name, #NUMBER, or --unnamed). Exit\n"
         "                      status 0 cleared, 1 nothing recorded for that\n"
         "                      caller, 2 the tally could not be changed.\n"
         "  --help              show this text\n"
         "  --version           show the version\n";
}

// The version is joined to the text as adjacent literals, so GATE_VERSION must be defined as a
// quoted string; a bare number would not compile.
std::string VersionText() { return "gate (Ostrel Security Guard) " GATE_VERSION; }

}  // namespace gate
