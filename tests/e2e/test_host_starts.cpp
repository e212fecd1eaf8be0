// The door command run-gate with the real adapter and gate, started in the
// node directory from the drop files Linux BBS hosts write: a telnet call on
// an inherited socket, a host that runs doors on a pty as their standard
// input and output, a local call, and a door file that fails; and the same
// starts where something is amiss: a file-size limit, the caller's socket on
// the standard descriptors, a door command that is wrong, memory that runs
// out, a board user who may not open the terminal. Whatever happens, a
// rejection is a hang-up, and run-gate.log says why the call ended as it did.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/host_standins.h"
#include "e2e/hosted_door.h"
#include "support/host_files.h"

namespace {

using e2e::ExpectConnectionHandedBack;
using e2e::ExpectExitedZero;
using e2e::HostedDoor;
using e2e::Launch;
using e2e::LoopbackConnection;
using e2e::NodeDir;
using test_support::ChainTxt;
using test_support::Door32Sys;
using test_support::DorInfo1Def;
using test_support::DoorSys;
using namespace e2e::door_texts;

// The host's door entry: run-gate on the node directory it runs in.
Launch DoorCommand() {
  Launch launch;
  launch.argv = {e2e::DoorCommandBinary(), "."};
  return launch;
}

// The lines of a node's file, split at CR LF.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A telnet host hands the accepted socket down as descriptor 5 and gives no
// speed; the adapter still makes the gate open the line, and the caller logs in
// and is left connected for the host.
TEST(HostStarts, TelnetDoor32OnAnInheritedSocketLogsTheCallerIn) {
  NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("door32.sys", Door32Sys("2", std::to_string(e2e::kLineHandle), "0", "20", "\n"));
  LoopbackConnection connection = e2e::ConnectOverLoopback();
  Launch launch = DoorCommand();
  launch.line_socket = connection.host.get();
  HostedDoor door(node, launch, connection.caller.get());

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("1234\r"));
  ASSERT_TRUE(door.WaitForText("Password:")) << door.Screen().Text();
  ASSERT_TRUE(door.Send("secret99\r"));
  ExpectExitedZero(door);
  EXPECT_FALSE(std::filesystem::exists(node.Path() / "HANGUP.NOW"));

  EXPECT_TRUE(door.Screen().Contains(kAccepted)) << door.Screen().Text();
  ExpectConnectionHandedBack(door, connection);
}

// A host that runs doors on a pty: comm type 0, no handle, the pty as the
// door's standard input and output. The caller is asked on that pty and a
// wrong account number hangs it up.
TEST(HostStarts, StdioDoor32OnAPtyRejectsWithAHangUp) {
  NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("door32.sys", Door32Sys("0", "-1", "0", "20", "\n"));
  e2e::Pty caller;
  Launch launch = DoorCommand();
  launch.stdio = caller.SlavePath();
  launch.stdio_is_terminal = true;
  HostedDoor door(node, launch, caller.Master());

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("9999\r"));
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("n"));
  e2e::ExpectExited(door, e2e::kRejected);

  EXPECT_TRUE(door.Screen().Contains(kFarewell)) << door.Screen().Text();
  EXPECT_EQ(caller.OutputSpeed(), B0) << "not hung up";
  EXPECT_TRUE(std::filesystem::exists(node.Path() / "HANGUP.NOW"))
      << "a host that cannot see the line drop is asked to hang up";
}

// A local call from DOOR.SYS "COM0:": the gate gets speed 0, opens no line,
// and a caller whose level is not flagged passes by on the headless console.
TEST(HostStarts, LocalDoorSysPassesByWithoutALine) {
  NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("DOOR.SYS", DoorSys("COM0:", "0", "10"));
  HostedDoor door(node, DoorCommand(), -1);

  ExpectExitedZero(door);

  std::vector<std::string> door_info = FileLines(node.Path() / "OTDOORS.DAT");
  ASSERT_EQ(door_info.size(), 11u);
  EXPECT_EQ(door_info[4], "0");    // speed: no line
  EXPECT_EQ(door_info[10], "10");  // level
}

// A door file that cannot be read whole (a quote left open, an option
// misspelt, a file larger than a door file's 4096 bytes, one its user may
// not read) is a wrong command line and the caller is not challenged; with
// --fail-closed read before the fault they are still hung up, through what
// the host gave after the file's path: the socket (Magicka appends it) and,
// with --nodes read, the node's number. A door file that is not read to its
// end is taken as asking to fail closed, since the flag may stand in what
// was not read: such a door file never lets a caller pass unchallenged.
TEST(HostStarts, ADoorFileReadOnlyInPartStillFailsClosed) {
  const std::string past_the_limit = "# " + std::string(5000, '-') + "\n";
  struct Case {
    const char* what;
    std::string options;  // the door file after its first line; BOARD is the board
    bool unreadable = false;  // run as a user who may run the file, not read it
    bool node_known = true;
  };
  const Case cases[] = {
      {"a quote left open", "--fail-closed --nodes BOARD\n--secure \"../SECURE.DAT\n"},
      {"an option misspelt", "--fail-closed --nodes BOARD\n--secrue ../SECURE.DAT\n"},
      {"larger than a door file, --fail-closed before the limit",
       "--fail-closed --nodes BOARD\n" + past_the_limit + "--secure ../SECURE.DAT\n"},
      {"larger than a door file, --fail-closed past the limit",
       "--nodes BOARD\n" + past_the_limit + "--fail-closed\n"},
      {"larger than a door file, the limit within a word",
       "--nodes BOARD --secure ../" + std::string(5000, 'x') + "\n--fail-closed\n"},
      {"not readable by its user", "--fail-closed --nodes BOARD\n", true, false},
  };
  constexpr int kBoardUser = 65534;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unreadable && geteuid() != 0) {
      ADD_FAILURE() << "needs root to run the door file as another user";
      continue;
    }
    NodeDir board;
    std::filesystem::path door_file = board.Path() / "security-gate";
    board.Write("security-gate", std::string("#!") + e2e::DoorCommandBinary() + "\n" +
                                     e2e::Replaced(c.options, {{"BOARD", board.Path()}}));
    ASSERT_EQ(chmod(door_file.c_str(), c.unreadable ? 0711 : 0755), 0);
    std::filesystem::create_directory(board.Path() / "node1");
    LoopbackConnection connection = e2e::ConnectOverLoopback();
    Launch launch;
    launch.argv = {door_file, "1", std::to_string(e2e::kLineHandle)};
    launch.line_socket = connection.host.get();
    e2e::Command command = launch.ToCommand();
    if (c.unreadable) {
      ASSERT_EQ(chmod(board.Path().c_str(), 0755), 0);
      ASSERT_EQ(chown((board.Path() / "node1").c_str(), kBoardUser, kBoardUser), 0);
      command.uid = kBoardUser;
      command.gid = kBoardUser;
    }
    HostedDoor door(board, command, connection.caller.get());

    e2e::ExpectExited(door, e2e::kCouldNotRun);
    EXPECT_EQ(e2e::HasHangupFile(board.Path() / "node1"), c.node_known);
    e2e::ExpectConnectionShutDown(door, connection);
  }
}

// A host that starts the door as forkpty does: `pty` is its controlling
// terminal and its standard input, output and error, in the kernel's default
// mode.
e2e::Command OnAPty(const e2e::Pty& pty, std::vector<std::string> argv) {
  Launch launch;
  launch.argv = std::move(argv);
  launch.stdio = pty.SlavePath();
  launch.stdio_is_terminal = true;
  return launch.ToCommand();
}

// A flagged caller whom the adapter finds on the pty the host started the
// door on.
void WriteStdioCall(const NodeDir& node) {
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("door32.sys", Door32Sys("0", "-1", "38400", "20", "\n"));
}

// Answers as a rejected caller: a wrong account number, and no message.
void Reject(HostedDoor& door) {
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("9999\r"));
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("n"));
}

// The node's run-gate.log, or "" when there is none.
std::string CallLog(const NodeDir& node) {
  std::ifstream in(node.Path() / "run-gate.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The host's file-size limit (ulimit -f) kills neither the door command nor
// the gate: a write it stops fails, no line of run-gate.log is left cut
// short, and a rejected caller is hung up. Under the 39 bytes of OTDOORS.DAT
// not even the gate's door file can be written, so the caller cannot be
// challenged, and --fail-closed hangs them up.
TEST(DoorCommandLimits, AFileSizeLimitNeverEndsTheCallNorSparesARejection) {
  struct Case {
    rlim_t bytes;
    bool challenged;
  };
  const Case cases[] = {{0, false}, {1, false}, {50, true}, {100, true}, {150, true}, {400, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("a limit of " + std::to_string(c.bytes) + " bytes");
    NodeDir node;
    WriteStdioCall(node);
    e2e::Pty caller;
    e2e::Command command = OnAPty(caller, {e2e::DoorCommandBinary(), "--fail-closed", "."});
    command.limits[RLIMIT_FSIZE] = c.bytes;
    HostedDoor door(node, command, caller.Master());
    if (c.challenged) Reject(door);

    e2e::ExpectExited(door, c.challenged ? e2e::kRejected : e2e::kCouldNotRun);
    EXPECT_EQ(door.Received().find("Account Number") != std::string::npos, c.challenged);
    EXPECT_TRUE(e2e::HasHangupFile(node.Path()));
    std::string log = CallLog(node);
    EXPECT_TRUE(log.empty() || log.back() == '\n') << "a line is cut short: " << log;
  }
}

// An inetd-style host hands the caller's socket down as descriptors 0, 1
// and 2 and names one of them in DOOR32.SYS. Whichever it names, the caller
// is challenged over it, and the rejected caller's socket is shut down.
TEST(DoorCommandInetd, TheCallersSocketOnAStandardDescriptorIsTheLine) {
  for (int handle : {0, 1, 2}) {
    SCOPED_TRACE("handle " + std::to_string(handle));
    NodeDir node;
    node.Write("SECURE.DAT", e2e::kFlaggedConfig);
    node.Write("door32.sys", Door32Sys("2", std::to_string(handle), "0", "20", "\n"));
    LoopbackConnection connection = e2e::ConnectOverLoopback();
    e2e::Command command;
    command.argv = {e2e::DoorCommandBinary(), "--fail-closed", "."};
    command.stdio.clear();
    for (int fd : {0, 1, 2}) command.fds[fd] = connection.host.get();
    HostedDoor door(node, command, connection.caller.get());
    Reject(door);

    e2e::ExpectExited(door, e2e::kRejected);
    EXPECT_TRUE(door.Screen().Contains(kFarewell)) << door.Screen().Text();
    e2e::ExpectConnectionShutDown(door, connection);
    EXPECT_EQ(door.Received().find("run-gate"), std::string::npos) << "the log reached the caller";
    std::string log = CallLog(node);
    EXPECT_NE(log.find("run-gate: the caller's socket on descriptor " + std::to_string(handle)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(": shutdown: "), std::string::npos) << log;
  }
}

// A door command that run-gate cannot take, with --fail-closed anywhere on
// it: the caller is not challenged, and is hung up as far as can be told
// where: HANGUP.NOW in the node it names, and the socket it passes shut
// down. --help and --version are wrong anywhere but alone on the command
// line: what they print would go to the caller's screen on a host that runs
// doors on their standard output. In the arguments N stands for the node
// directory, S for the socket and B for the folder the node is in.
TEST(DoorCommandBadCommandLine, FailsClosedWhereverFailClosedStands) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool node_known;
    bool in_door_file = false;  // the arguments are a door file's words
    bool socket_known = true;
  };
  const Case cases[] = {
      {"a bad value after the node", {"--fail-closed", "N", "--max-age", "0", "S"}, true},
      {"a bad value before the node", {"--max-age", "0", "N", "S", "--fail-closed"}, true},
      {"an unknown option before the node", {"--bogus", "N", "S", "--fail-closed"}, true},
      {"an unknown option after the node", {"N", "S", "--fail-closed", "--bogus"}, true},
      {"a bad line mode first", {"--line", "modem", "--fail-closed", "N", "S"}, true},
      {"a third argument", {"--fail-closed", "N", "S", "extra"}, true},
      {"a value missing at the end", {"N", "S", "--fail-closed", "--drop"}, true},
      {"--node given as an option", {"--node", "N", "--fail-closed", "N", "S"}, true},
      {"--nodes with a node that is no number", {"--fail-closed", "--nodes", "B", "x", "S"},
       false},
      {"a door file with an unknown option", {"--fail-closed", "--bogus", "N", "S"}, true, true},
      {"a door file with a quote left open", {"--fail-closed", "N", "S", "\"open"}, true, true},
      {"--help among the options", {"--fail-closed", "--help", "N", "S"}, true},
      {"--version after the node", {"N", "S", "--version", "--fail-closed"}, true},
      {"a door file with --version", {"--fail-closed", "--version", "N", "S"}, true, true},
      {"a door file of --fail-closed --version alone", {"--fail-closed", "--version"}, false,
       true, false},
      {"a door file of --help alone", {"--help"}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeDir node;
    WriteStdioCall(node);
    LoopbackConnection connection = e2e::ConnectOverLoopback();
    std::vector<std::string> words;
    for (const std::string& arg : c.args) {
      if (arg == "N") {
        words.push_back(node.Path().string());
      } else if (arg == "S") {
        words.push_back(std::to_string(e2e::kLineHandle));
      } else if (arg == "B") {
        words.push_back(node.Path().parent_path().string());
      } else {
        words.push_back(arg);
      }
    }
    e2e::Command command;
    command.argv = {e2e::DoorCommandBinary()};
    if (c.in_door_file) {
      std::string text = std::string("#!") + e2e::DoorCommandBinary() + "\n";
      for (const std::string& word : words) text += word + "\n";
      node.Write("door", text);
      std::filesystem::permissions(node.Path() / "door", std::filesystem::perms::owner_all);
      command.argv = {(node.Path() / "door").string()};
    } else {
      command.argv.insert(command.argv.end(), words.begin(), words.end());
    }
    command.dir = node.Path().parent_path();
    command.fds[e2e::kLineHandle] = connection.host.get();
    // Standard output is the caller's line too, as on a host that runs
    // doors on it.
    command.fds[STDOUT_FILENO] = connection.host.get();
    HostedDoor door(node, command, connection.caller.get());

    e2e::ExpectExited(door, e2e::kCouldNotRun);
    EXPECT_EQ(e2e::HasHangupFile(node.Path()), c.node_known);
    if (c.socket_known) e2e::ExpectConnectionShutDown(door, connection);
    EXPECT_EQ(door.Received(), "");
  }
}

// The door command's last way out: memory runs out (a preloaded library
// fails every allocation of the door command from then on) just after the
// gate ended, or as soon as the gate's process is made, before the door
// command has named it in the call lock. Either way the door command waits
// for the gate's end and judges it: the gate was killed at the prompt, so
// the rejection it may have been in is the door command's to hang up,
// --fail-closed or not: it still leaves HANGUP.NOW, shuts the caller's
// socket down, and ends 1.
TEST(DoorCommandLastResort, NoMemoryOnceTheGateStartsOrEndsStillHangsTheRejectionUp) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime allocates by a malloc of its own";
#endif
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"once the gate ended", {{"LD_PRELOAD", NO_MEMORY_LIBRARY}}},
      {"once the gate's process is made",
       {{"LD_PRELOAD", NO_MEMORY_LIBRARY}, {"DOOR_TEST_NO_MEMORY_AT", "fork"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeDir node;
    node.Write("SECURE.DAT", e2e::kFlaggedConfig);
    node.Write("door32.sys", Door32Sys("0", std::to_string(e2e::kLineHandle), "38400", "20",
                                       "\n", "WWIV"));
    LoopbackConnection connection = e2e::ConnectOverLoopback();
    e2e::Command command;
    command.argv = {e2e::DoorCommandBinary(), "."};
    command.fds[e2e::kLineHandle] = connection.host.get();
    command.env = c.env;
    HostedDoor door(node, command, connection.caller.get());
    ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
    std::vector<pid_t> gate = e2e::Children(door.Door().Pid());
    ASSERT_EQ(gate.size(), 1u) << "the door command left the gate";
    ASSERT_EQ(kill(gate[0], SIGKILL), 0);

    e2e::ExpectExited(door, e2e::kRejected);
    EXPECT_TRUE(e2e::HasHangupFile(node.Path()));
    e2e::ExpectConnectionShutDown(door, connection);
  }
}

// A local call on a host that runs doors on a pty: DOOR.SYS "COM0:",
// DORINFO1.DEF "COM0" or CHAIN.TXT's call that is not remote. The dialog runs
// on the pty as the operator's console. A rejection is still a hang-up asked
// of the host: HANGUP.NOW is left, the caller's socket the host passed is
// shut down, and the log says that and no more.
TEST(DoorCommandLocalCall, ARejectionIsAHangUpWhateverTheLine) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"DOOR.SYS", DoorSys("COM0:", "0", "20")},
      {"DORINFO1.DEF", DorInfo1Def("20", "\r\n", "COM0")},
      {"CHAIN.TXT", ChainTxt("0", "20")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeDir node;
    node.Write("SECURE.DAT", e2e::kFlaggedConfig);
    node.Write(c.name, c.bytes);
    e2e::Pty console;
    LoopbackConnection connection = e2e::ConnectOverLoopback();
    e2e::Command command = OnAPty(
        console, {e2e::DoorCommandBinary(), ".", std::to_string(e2e::kLineHandle)});
    command.fds[e2e::kLineHandle] = connection.host.get();
    HostedDoor door(node, command, console.Master());
    Reject(door);

    e2e::ExpectExited(door, e2e::kRejected);
    EXPECT_TRUE(e2e::HasHangupFile(node.Path()));
    e2e::ExpectSocketShutDown(connection);
    std::string log = CallLog(node);
    EXPECT_NE(log.find("local call, no line"), std::string::npos) << log;
    EXPECT_NE(log.find("run-gate: HANGUP.NOW left for the host\n"), std::string::npos) << log;
    EXPECT_NE(log.find("run-gate: the caller's socket on descriptor " +
                       std::to_string(e2e::kLineHandle) + " shut down\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("run-gate: the gate ended 1: the caller was rejected (exit 1)\n"))
        << log;
  }
}

// run-gate.log holds the gate's own line on how the call ended, beside
// run-gate's and the adapter's: the sysop finds there why a caller was not
// challenged. The door runs as a board user the host started on a terminal
// of its own; one that user may not open ends the gate before the dialog.
TEST(DoorCommandLog, HoldsTheGatesReasonForEveryEnding) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the door as another user";
  struct Case {
    const char* what;
    std::string level;
    bool secure;
    bool own_terminal;  // the terminal is the board user's
    std::string keys;   // typed once the account prompt shows
    int status;
    std::string gate_says;
  };
  const Case cases[] = {
      {"a terminal the user may not open", "20", true, false, "", e2e::kCouldNotRun,
       "Permission denied"},
      {"no SECURE.DAT", "20", false, true, "", e2e::kCouldNotRun,
       "quiet ending, caller not challenged: "},
      {"a level that is not flagged", "10", true, true, "", e2e::kCallerGoesOn,
       "passed by (level not flagged)"},
      {"an accepted caller", "20", true, true, "1234\rsecret99\r", e2e::kCallerGoesOn,
       ": accepted"},
      {"a rejected caller", "20", true, true, "9999\rn", e2e::kRejected,
       "rejected at the account number, no message"},
  };
  constexpr int kBoardUser = 65534;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeDir node;
    node.Write("door32.sys", Door32Sys("0", "-1", "38400", c.level, "\n"));
    if (c.secure) node.Write("SECURE.DAT", e2e::kFlaggedConfig);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(node.Path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kBoardUser, kBoardUser), 0) << entry.path();
    }
    ASSERT_EQ(chown(node.Path().c_str(), kBoardUser, kBoardUser), 0);
    e2e::Pty terminal;
    if (c.own_terminal) {
      ASSERT_EQ(chown(terminal.SlavePath().c_str(), kBoardUser, kBoardUser), 0);
    }
    e2e::Command command = OnAPty(terminal, {e2e::DoorCommandBinary(), "."});
    command.uid = kBoardUser;
    command.gid = kBoardUser;
    HostedDoor door(node, command, terminal.Master());
    if (!c.keys.empty()) {
      ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
      ASSERT_TRUE(door.Send(c.keys.substr(0, c.keys.find('\r') + 1)));
      std::string rest = c.keys.substr(c.keys.find('\r') + 1);
      ASSERT_TRUE(door.WaitUntil([&] {
        return door.Screen().Contains(kPasswordPrompt) || door.Screen().Contains(kQuestion);
      })) << door.Screen().Text();
      ASSERT_TRUE(door.Send(rest));
    }

    e2e::ExpectExited(door, c.status);
    std::string log = CallLog(node);
    std::size_t gate_line = log.find("\ngate: node ");
    ASSERT_NE(gate_line, std::string::npos) << log;
    std::string line = log.substr(gate_line + 1, log.find('\n', gate_line + 1) - gate_line - 1);
    EXPECT_NE(line.find(c.gate_says), std::string::npos) << line;
    if (!c.own_terminal) {
      EXPECT_NE(line.find(terminal.SlavePath()), std::string::npos) << line;
    }
    EXPECT_NE(log.find("run-gate: the gate ended " + std::to_string(c.status)), std::string::npos)
        << log;
  }
}

}  // namespace
