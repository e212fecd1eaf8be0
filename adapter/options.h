#pragma once

// The adapter's command line. Plain code over the arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/drop_choice.h"
#include "adapter/line_plan.h"

namespace adapter {

// What the door command asks for.
struct Options {
  // --drop FILE: the drop file to read instead of the node's newest.
  std::optional<std::string> drop_file;
  // --node DIR: the node directory instead of the working directory.
  std::optional<std::string> node_dir;
  // --line MODE: what the host does with the caller's line.
  LineChoice line;
  // --telnet auto|yes|no: whether a socket line carries telnet framing.
  TelnetMode telnet = TelnetMode::kAuto;
  // --max-age SECONDS: how long before the door starts the drop file may
  // have been written.
  int max_age_seconds = kDefaultMaxAgeSeconds;
};

// The options, or the one-line reason why the command line is wrong.
struct ParsedOptions {
  Options options;
  std::string error;
  // A --node was given without a value: the node directory is not known.
  bool node_unknown = false;
  bool ok() const { return error.empty(); }
};

// One line saying how the adapter is called.
inline constexpr std::string_view kUsage =
    "usage: gate-adapter [--node DIR] [--drop FILE] "
    "[--line auto|stdio|socket[:N]|serial[:N]|local] [--telnet auto|yes|no] "
    "[--max-age SECONDS]";

// The options the adapter takes, each with a value; run-gate takes them too
// and adapts the call with them itself.
inline constexpr std::string_view kOptionNames[] = {"--drop", "--node", "--line", "--telnet",
                                                    "--max-age"};

// Reads the arguments after the program name: each option as "--name VALUE"
// or "--name=VALUE", the last one given counting. Anything else, positional
// arguments included, is an error. On a wrong command line the error is the
// first thing found wrong, and the options still hold what could be read of
// the rest (the node directory among them), so that an earlier call's files
// are removed from the node all the same.
ParsedOptions ParseOptions(const std::vector<std::string_view>& args);

// Reads the value of --max-age: whole seconds from 1 to kMaxAgeLimitSeconds.
std::optional<int> ParseMaxAge(std::string_view text);

}  // namespace adapter
