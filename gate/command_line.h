#pragma once

// The gate's command line: none is the door; arguments make one of the
// sysop's commands.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gate {

// What `gate --init` was given on its command line; what it was not given
// it asks for. The secret items come from files, never from the arguments,
// which every user of the machine can read while the command runs.
struct InitOptions {
  std::filesystem::path node_dir = ".";
  std::optional<std::filesystem::path> drive_c;
  std::optional<std::string> level;
  std::optional<std::filesystem::path> account_file;
  std::optional<std::filesystem::path> password_file;
  std::optional<std::string> board;
  std::optional<std::string> pause;
  bool force = false;
  // GATE.INI keys to set (--lockout and --lockout-KEY), in the order given.
  std::vector<std::pair<std::string, std::string>> settings;
};

// What `gate --reset-tries` clears: the caller named (a name, or "#N" for
// the user's number N), or the unnamed callers.
struct ResetTriesOptions {
  std::filesystem::path node_dir = ".";
  std::string caller;
  bool unnamed = false;
};

// What the command line asks for.
struct Command {
  enum class Kind {
    kDoor,     // no arguments: the door, as the host starts it
    kCheck,    // --check [NODE_DIR]
    kInit,     // --init [NODE_DIR] [options]
    kResetTries,  // --reset-tries CALLER [NODE_DIR]
    kHelp,     // --help
    kVersion,  // --version
    kBadUsage  // anything else; `error` says what is wrong
  };
  Kind kind = Kind::kDoor;
  std::filesystem::path node_dir = ".";
  InitOptions init;
  ResetTriesOptions reset;
  std::string error;
};

// Reads the arguments after the program name. No arguments is the door;
// any argument at all makes one of the sysop's commands, so a host that
// passes arguments by mistake gets bad usage (exit status 2), never a door
// that reads them.
Command ParseCommandLine(const std::vector<std::string>& arguments);

// `gate --help`: what each command does and its exit statuses.
std::string UsageText();

// `gate --version`: one line, "gate (Ostrel Security Guard) 1.0".
std::string VersionText();

}  // namespace gate
