// run-gate's command line: its own options, the adapter's passed on, and the
// node (and the socket) a host gives as arguments.

#include "rungate/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "adapter/options.h"

namespace rungate {
namespace {

constexpr std::string_view kNodes = "--nodes";
constexpr std::string_view kDriveC = "--drive-c";
constexpr std::string_view kSecure = "--secure";
constexpr std::string_view kFailClosed = "--fail-closed";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";
constexpr std::string_view kLine = "--line";
constexpr std::string_view kNodeOption = "--node";
constexpr std::string_view kOwnValueOptions[] = {kNodes, kDriveC, kSecure};
// A door file is a few lines of options.
constexpr std::size_t kDoorFileLimit = 4096;
constexpr std::string_view kInterpreterMark = "#!";
// A node number as hosts count them, and a descriptor, in decimal digits.
constexpr std::size_t kMaxNodeDigits = 5;
constexpr std::size_t kMaxSocketDigits = 9;

template <std::size_t N>
bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool AllDigits(std::string_view text, std::size_t max_digits) {
  return !text.empty() && text.size() <= max_digits &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Stores one of run-gate's own options.
void ApplyOwn(std::string_view name, const std::string& value, Options& options) {
  if (name == kNodes) options.nodes_dir = value;
  if (name == kDriveC) options.drive_c = value;
  if (name == kSecure) options.secure = value;
}

// Takes NODE, then SOCKET; false with `error` set for a third or a bad one.
bool TakePositional(std::string_view arg, int& taken, Options& options, std::string& error) {
  if (taken == 0) {
    options.node = std::string(arg);
  } else if (taken == 1 && AllDigits(arg, kMaxSocketDigits)) {
    options.socket = std::string(arg);
  } else {
    error = taken == 1 ? "the socket " + std::string(arg) + " is not a descriptor number"
                       : "unknown argument " + std::string(arg);
    return false;
  }
  ++taken;
  return true;
}

// The adapter's arguments (pairs of name and value), with SOCKET filled in
// for a --line socket that names no descriptor; checked as the adapter checks
// them.
bool FinishAdapterArgs(Options& options, std::string& error) {
  std::vector<std::string>& args = options.adapter_args;
  if (options.socket) {
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
      if (args[i] == kLine && args[i + 1] == "socket") args[i + 1] = "socket:" + *options.socket;
    }
  }
  std::vector<std::string_view> views(args.begin(), args.end());
  adapter::ParsedOptions parsed = adapter::ParseOptions(views);
  if (!parsed.ok()) error = parsed.error;
  return parsed.ok();
}

// The value of the option `name` at args[i]: what follows its "=", or the
// next argument (and `i` moves past it); empty when there is none.
std::string OptionValue(const std::vector<std::string_view>& args, std::size_t& i,
                        std::string_view name) {
  std::string_view arg = args[i];
  if (name.size() < arg.size()) return std::string(arg.substr(name.size() + 1));
  if (i + 1 < args.size()) return std::string(args[++i]);
  return {};
}

// What can only be judged once every argument is taken: a node was given, a
// number where --nodes makes the directory from it, and the adapter's part.
void CheckWhole(ParsedOptions& parsed, int positional) {
  Options& options = parsed.options;
  if (options.help || options.version) return;
  if (positional == 0) {
    parsed.error = "no node directory given";
    return;
  }
  if (options.nodes_dir && !AllDigits(options.node, kMaxNodeDigits)) {
    parsed.error = "--nodes: the node " + options.node + " is not a number";
    return;
  }
  FinishAdapterArgs(options, parsed.error);
}

// The first argument's file as far as it is read: whether it is a door
// file, and up to kDoorFileLimit bytes of it.
struct DoorFileRead {
  // A regular file that starts as a script does, or one that cannot be read
  // to tell: a door file the kernel started run-gate on may be one its user
  // may run but not read.
  bool door_file = false;
  std::string text;
  // What kept the file from being read to its end; empty when it was.
  std::string error;
  struct stat status {};
};

// Reads the file at `path` when it is a regular file: its first bytes alone
// tell whether it is a door file, however long it is. Opened without
// blocking and never as a controlling terminal; `status` is the file's as it
// was looked at.
DoorFileRead ReadDoorFile(const std::string& path) {
  DoorFileRead read;
  struct stat named {};
  if (path.empty() || path.front() == '-' || stat(path.c_str(), &named) != 0 ||
      !S_ISREG(named.st_mode)) {
    return read;
  }
  read.status = named;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    read.door_file = true;
    read.error = "cannot read the door file " + path + ": " + std::strerror(errno);
    return read;
  }
  // One byte past the limit tells a file that is larger.
  read.text.resize(kDoorFileLimit + 1);
  std::size_t got = 0;
  while (got < read.text.size()) {
    ssize_t n = ::read(fd, read.text.data() + got, read.text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.error = "cannot read the door file " + path + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  read.text.resize(got);
  read.door_file = read.text.starts_with(kInterpreterMark) || (got == 0 && !read.error.empty());
  if (read.error.empty() && got > kDoorFileLimit) {
    read.error = "the door file " + path + " is larger than " + std::to_string(kDoorFileLimit) +
                 " bytes";
  }
  if (!read.error.empty()) {
    // The words read stand, but not one the fault cuts in two.
    read.text.resize(std::min(got, kDoorFileLimit));
    std::size_t last_blank = read.text.find_last_of(" \t\r\n");
    read.text.resize(last_blank == std::string::npos ? 0 : last_blank + 1);
  }
  return read;
}

// The words of a door file after its first line; false for an open quote.
bool DoorFileWords(std::string_view text, std::vector<std::string>& words) {
  std::size_t first_end = text.find('\n');
  text.remove_prefix(first_end == std::string_view::npos ? text.size() : first_end + 1);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string_view::npos || line[i] == '#') continue;
    while (i < line.size()) {
      if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
        ++i;
        continue;
      }
      std::string word;
      if (line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        word = std::string(line.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        std::size_t stop = line.find_first_of(" \t\r", i);
        if (stop == std::string_view::npos) stop = line.size();
        word = std::string(line.substr(i, stop - i));
        i = stop;
      }
      words.push_back(std::move(word));
    }
  }
  return true;
}

}  // namespace

ExpandedArgs ExpandDoorFile(const std::vector<std::string>& args) {
  ExpandedArgs expanded;
  DoorFileRead read;
  if (!args.empty()) read = ReadDoorFile(args.front());
  if (!read.door_file) {
    expanded.args = args;
    return expanded;
  }
  const std::string& path = args.front();
  expanded.host_args.assign(args.begin() + 1, args.end());
  if (!DoorFileWords(read.text, expanded.args) && read.error.empty()) {
    expanded.error = "the door file " + path + " has a quote that is not closed";
  }
  if (!read.error.empty()) {
    expanded.error = read.error + ": taken as asking to fail closed (--fail-closed may stand in "
                                  "what was not read)";
    expanded.fail_closed = true;
  }
  if ((read.status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    expanded.notes.push_back("the door file " + path +
                             " can be changed by others than its owner: chmod go-w " + path);
  }
  expanded.args.insert(expanded.args.end(), expanded.host_args.begin(), expanded.host_args.end());
  return expanded;
}

bool AsksToFailClosed(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kFailClosed) != args.end();
}

// After a wrong argument the rest are read on.
ParsedOptions ParseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  auto wrong = [&parsed](std::string error) {
    if (parsed.error.empty()) parsed.error = std::move(error);
  };
  int positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg.substr(0, arg.find('='));
    if (arg == kFailClosed) {
      options.fail_closed = true;
      continue;
    }
    if (arg == kHelp || arg == kVersion) {
      // Alone they ask for an answer; among other arguments, which a host
      // gives, they are wrong, so that --fail-closed still hangs up.
      if (args.size() == 1) {
        options.help = arg == kHelp;
        options.version = arg == kVersion;
      } else {
        wrong(std::string(arg) + " is given alone, not among other arguments");
      }
      continue;
    }
    bool own = OneOf(name, kOwnValueOptions);
    if (!own && !OneOf(name, adapter::kOptionNames)) {
      if (arg.starts_with("-") && arg.size() > 1) {
        wrong("unknown option " + std::string(arg));
        continue;
      }
      std::string error;
      if (!TakePositional(arg, positional, options, error)) wrong(error);
      continue;
    }
    std::string value = OptionValue(args, i, name);
    if (name == kNodeOption) {
      wrong("--node: the node is given as NODE (or a number with --nodes)");
      continue;
    }
    if (value.empty()) {
      wrong(std::string(name) + " needs a value");
      continue;
    }
    if (own) {
      ApplyOwn(name, value, options);
    } else {
      options.adapter_args.push_back(std::string(name));
      options.adapter_args.push_back(value);
    }
  }
  if (parsed.ok()) CheckWhole(parsed, positional);
  return parsed;
}

std::string NodeDirectory(const Options& options) {
  if (!options.nodes_dir) return options.node;
  std::string dir = *options.nodes_dir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "node" + std::to_string(std::stoi(options.node));
}

}  // namespace rungate
