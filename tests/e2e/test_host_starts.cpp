// The door command run-gate with the real adapter and gate, started in the
// node directory from the drop files Linux BBS hosts write: a telnet call on
// an inherited socket, a host that runs doors on a pty as their standard
// input and output, a local call, and a door file that fails.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
using test_support::Door32Sys;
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
// misspelt) is a wrong command line and the caller is not challenged; with
// --fail-closed read before the fault they are still hung up, through what
// the host gave after the file's path: the socket (Magicka appends it) and,
// with --nodes read, the node's number.
TEST(HostStarts, ADoorFileReadOnlyInPartStillFailsClosed) {
  struct Case {
    const char* what;
    std::string options;  // the door file after its first line; BOARD is the board
  };
  const Case cases[] = {
      {"a quote left open", "--fail-closed --nodes BOARD\n--secure \"../SECURE.DAT\n"},
      {"an option misspelt", "--fail-closed --nodes BOARD\n--secrue ../SECURE.DAT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeDir board;
    std::filesystem::path door_file = board.Path() / "security-gate";
    board.Write("security-gate", std::string("#!") + e2e::DoorCommandBinary() + "\n" +
                                     e2e::Replaced(c.options, {{"BOARD", board.Path()}}));
    ASSERT_EQ(chmod(door_file.c_str(), 0755), 0);
    std::filesystem::create_directory(board.Path() / "node1");
    LoopbackConnection connection = e2e::ConnectOverLoopback();
    Launch launch;
    launch.argv = {door_file, "1", std::to_string(e2e::kLineHandle)};
    launch.line_socket = connection.host.get();
    HostedDoor door(board, launch, connection.caller.get());

    e2e::ExpectExited(door, e2e::kCouldNotRun);
    EXPECT_TRUE(e2e::HasHangupFile(board.Path() / "node1"));
    e2e::ExpectConnectionShutDown(door, connection);
  }
}

}  // namespace
