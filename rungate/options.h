#pragma once

// The command line of run-gate, the door command every host runs: its own
// settings and the gate-adapter options, with which it adapts the call
// itself. Plain code over the arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rungate {

// What the host's door entry says.
struct Options {
  // NODE: the node directory, or with --nodes the node's number.
  std::string node;
  // --nodes DIR: NODE is a number N and the node directory is DIR/nodeN.
  std::optional<std::string> nodes_dir;
  // SOCKET after the node: the caller's socket as a host passes it (Magicka);
  // it is the descriptor of --line socket when that names none.
  std::optional<std::string> socket;
  // --drive-c DIR: dosdevices/c: is pointed at DIR on every call.
  std::optional<std::string> drive_c;
  // --secure FILE: linked as the node's SECURE.DAT when it has none.
  std::optional<std::string> secure;
  // --fail-closed: a caller the gate could not challenge is hung up too.
  bool fail_closed = false;
  // The gate-adapter options, as the adapter's parser takes them.
  std::vector<std::string> adapter_args;
  // --help or --version, each only as the one argument: among others either
  // is a wrong command line.
  bool help = false;
  bool version = false;
};

// The options, or the one-line reason why the command line is wrong.
struct ParsedOptions {
  Options options;
  std::string error;
  bool ok() const { return error.empty(); }
};

inline constexpr std::string_view kUsage =
    "usage: run-gate [--nodes DIR] [--drive-c DIR] [--secure FILE] [--fail-closed] "
    "[--drop FILE] [--line MODE] [--telnet auto|yes|no] [--max-age SECONDS] NODE [SOCKET]\n"
    "       run-gate DOOR-FILE [NODE [SOCKET]]   (a file \"#!/usr/bin/run-gate\" + options)";

// The arguments after the program name with a door file's words in the
// place of its path. A host that runs a door as one path with no options
// (Magicka runs a stdio door's whole command as the program's name) is given
// a door file: an executable text file whose first line is
// "#!/usr/bin/run-gate" and whose other lines hold the options, separated by
// blanks or line ends, a word in double quotes kept whole, lines that begin
// with '#' left out. The kernel starts run-gate with the file's path as the
// first argument, before those the host appends. Whether the first argument
// is a door file is told by its first bytes ("#!") alone: a regular file
// that its user may not read counts as one, since the kernel starts run-gate
// on a door file it may run but not read. `notes` gets a line for a door
// file that others than its owner can change. A door file that cannot be
// read whole (a quote left open, more than 4096 bytes, a read that fails) is
// an error, and its words read before the fault still stand, with the host's
// after them, for a door command that is to fail closed; one that is not
// read to its end (too large, a read that fails) is taken as asking to fail
// closed, since --fail-closed may stand in what was not read.
struct ExpandedArgs {
  std::vector<std::string> args;
  std::string error;
  // The door file was not read to its end: the caller is hung up as with
  // --fail-closed.
  bool fail_closed = false;
  std::vector<std::string> notes;
  // What the host gave after a door file's path (its node and socket), kept
  // apart so that a wrong door file still leaves them to hang the caller up.
  std::vector<std::string> host_args;
};
ExpandedArgs ExpandDoorFile(const std::vector<std::string>& args);

// True when --fail-closed is among `args`, however the rest of them read: a
// typo elsewhere in a door command never turns the gate off.
bool AsksToFailClosed(const std::vector<std::string>& args);

// Reads the arguments after the program name, options and NODE [SOCKET] in
// any order: each option with a value as "--name VALUE" or "--name=VALUE",
// the last one given counting. The adapter's options are checked as the
// adapter would, so a wrong one is a usage error before anything is done.
// On a wrong command line the error is the first thing found wrong, and the
// options still hold what could be read of the rest (the node, the socket),
// for a door command that is to hang the caller up all the same.
ParsedOptions ParseOptions(const std::vector<std::string_view>& args);

// The node directory the options name: NODE, or DIR/nodeN for --nodes.
std::string NodeDirectory(const Options& options);

}  // namespace rungate
