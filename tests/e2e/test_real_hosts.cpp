// The door command of docs/hosts.md (its `run-gate` and `magicka-gate`
// scripts, taken from the guide), the real adapter and the real gate, started
// by stand-ins of Linux BBS hosts: each writes its drop files byte for byte as
// that host does, starts the door on a pty or with a socket as that host does,
// relays where that host relays, and treats the caller afterwards as that host
// would. The test is also the caller, on a TCP connection to the host.

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/host_standins.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e::door_texts;

using e2e::GuideScripts;
using e2e::HostedDoor;
using e2e::LoopbackConnection;
using e2e::NodeDir;
using test_support::Door32Sys;
using test_support::DoorSys;
using test_support::DorInfo1Def;

const std::string kHandle = std::to_string(e2e::kLineHandle);

// How the host gives the door the caller.
enum class Start {
  kPty,                  // the door's stdio is a pty the host relays to the caller
  kCallersSocket,        // the caller's own socket, stdio /dev/null
  kPassthruSocket,       // a loopback socket the host relays to the caller, stdio /dev/null
  kPtyAndCallersSocket,  // a relayed pty, and the caller's socket left open in the door
  kNothing,              // stdio /dev/null and no socket
};

// What gets a rejected caller off on that host.
enum class CallerOff {
  kNothing,       // the host relays a pty and carries on with the caller
  kHangupFile,    // the host hangs up when the door left HANGUP.NOW
  kSocketShutDown,  // the door shuts the caller's own socket down
};

// Where one call's files are: the board (the host's working directory, the
// shared drive C and SECURE.DAT), the node directory the door command names,
// and the directory the host writes its drop files in.
struct CallPaths {
  fs::path board;
  fs::path node;
  fs::path drop;
  GuideScripts scripts;
};

struct HostConvention {
  const char* name;
  Start start;
  std::string level;  // a flagged level, as this host writes it
  std::string enter;  // the caller's Enter as it reaches the door
  fs::path drop_dir;  // below the board
  std::function<void(const CallPaths&)> write_drop;
  std::function<std::vector<std::string>(const CallPaths&)> command;
  CallerOff off;
  bool clears_hangup_file = false;  // removes any HANGUP.NOW before starting the door
};

void PrintTo(const HostConvention& host, std::ostream* out) { *out << host.name; }

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the modification time of `path` to `age` before now.
void MakeOlder(const fs::path& path, std::chrono::hours age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::vector<std::string> RunGate(const CallPaths& paths, std::vector<std::string> options = {}) {
  std::vector<std::string> argv{paths.scripts.run_gate.string(), paths.node.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

const std::vector<HostConvention>& Conventions() {
  static const std::vector<HostConvention> hosts = {
      {"EnigmaDoor32", Start::kPty, "30", "\r\n", "enigma/drop/node1",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("2", "-1", "115200", "30", "\r\n"));
       },
       [](const CallPaths& p) { return RunGate(p, {"--drop", (p.drop / "door32.sys").string()}); },
       CallerOff::kNothing},
      {"EnigmaDoorSys", Start::kPty, "30", std::string("\r\0", 2), "enigma/drop/node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR.SYS", DoorSys("COM1:", "57600", "30", "\r\n", "NOPE"));
       },
       [](const CallPaths& p) { return RunGate(p, {"--drop", (p.drop / "DOOR.SYS").string()}); },
       CallerOff::kNothing},
      {"SynchronetInterceptIo", Start::kPty, "20", "\r\n", "node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR32.SYS", Door32Sys("0", "-1", "38400", "20", "\n"));
       },
       [](const CallPaths& p) { return RunGate(p); }, CallerOff::kHangupFile, true},
      {"SynchronetSocket", Start::kPassthruSocket, "20", "\r\n", "node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR32.SYS", Door32Sys("2", kHandle, "38400", "20", "\n"));
       },
       [](const CallPaths& p) { return RunGate(p); }, CallerOff::kHangupFile, true},
      // Another door's DOOR32.SYS of days ago, of a caller whose level would
      // pass by, beside this call's DOOR.SYS; and a HANGUP.NOW left over.
      {"SynchronetStaleDoor32", Start::kPty, "20", std::string("\r\0", 2), "node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR32.SYS", Door32Sys("0", "-1", "38400", "5", "\n"));
         MakeOlder(p.drop / "DOOR32.SYS", std::chrono::hours(72));
         Write(p.drop / "DOOR.SYS", DoorSys("COM1:", "38400", "20", "\n"));
         Write(p.drop / "hangup.now", "");
       },
       [](const CallPaths& p) { return RunGate(p); }, CallerOff::kHangupFile, true},
      {"WwivStdioDoor32", Start::kPty, "20", "\r\n", "wwiv/temp",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("0", "0", "38400", "20", "\n"));
         Write(p.drop / "door.sys", DoorSys("COM1", "38400", "20", "\n"));
       },
       [](const CallPaths& p) { return RunGate(p, {"--drop", (p.drop / "door32.sys").string()}); },
       CallerOff::kNothing},
      {"WwivStdioDoorSys", Start::kPty, "20", "\r\n", "wwiv/temp",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("0", "0", "38400", "20", "\n"));
         Write(p.drop / "door.sys", DoorSys("COM1", "38400", "20", "\n"));
       },
       [](const CallPaths& p) { return RunGate(p, {"--drop", (p.drop / "door.sys").string()}); },
       CallerOff::kNothing},
      {"WwivSocket", Start::kCallersSocket, "20", "\r\n", "wwiv/temp",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("0", kHandle, "38400", "20", "\n"));
       },
       [](const CallPaths& p) {
         return RunGate(p, {"--drop", (p.drop / "door32.sys").string(), "--line",
                            "socket:" + kHandle});
       },
       CallerOff::kSocketShutDown},
      // door.sys is written just after door32.sys, so it is the newest; only
      // door32.sys names the socket.
      {"Magicka", Start::kPtyAndCallersSocket, "20", "\r\n", "node1",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("2", kHandle, "38400", "20", "\r\n"));
         Write(p.drop / "door.sys", DoorSys("COM1:", "38400", "20", "\r\n"));
         Write(p.drop / "dorinfo1.def", DorInfo1Def("20", "\r\n"));
       },
       [](const CallPaths& p) {
         return std::vector<std::string>{p.scripts.magicka_gate.string(), "1", kHandle};
       },
       CallerOff::kSocketShutDown},
  };
  return hosts;
}

// The board of one call: SECURE.DAT at its top (the door command links it
// into the node directory), the door commands installed, the node directory
// made, and the host's drop files written.
CallPaths PrepareBoard(const NodeDir& board, const HostConvention& host, bool fail_closed = false) {
  CallPaths paths;
  paths.board = board.Path();
  paths.node = board.Path() / "node1";
  paths.drop = board.Path() / host.drop_dir;
  fs::create_directories(paths.node);
  fs::create_directories(paths.drop);
  board.Write("SECURE.DAT", "1234,secret99," + host.level + "\r\n");
  paths.scripts = e2e::InstallGuideScripts(board.Path() / "bin", board.Drive(),
                                           board.Path() / "SECURE.DAT", board.Path(), fail_closed);
  host.write_drop(paths);
  if (host.clears_hangup_file) e2e::RemoveHangupFiles(paths.node);
  return paths;
}

// The host with a caller on the line: it starts the door in the board
// directory, relays where it relays, and takes the caller back at the end.
class HostStandIn {
 public:
  HostStandIn(const NodeDir& board, Start start, std::vector<std::string> argv)
      : connection_(e2e::ConnectOverLoopback()) {
    e2e::Launch launch;
    launch.argv = std::move(argv);
    int door_side = -1;
    if (start == Start::kPty || start == Start::kPtyAndCallersSocket) {
      pty_ = std::make_unique<e2e::Pty>();
      launch.stdio = pty_->SlavePath();
      launch.stdio_is_terminal = true;
      door_side = pty_->Master();
    }
    if (start == Start::kCallersSocket || start == Start::kPtyAndCallersSocket) {
      launch.line_socket = connection_.host.get();
    }
    if (start == Start::kPassthruSocket) {
      passthru_ = e2e::ConnectOverLoopback();
      launch.line_socket = passthru_.caller.get();
      door_side = passthru_.host.get();
    }
    door_ = std::make_unique<HostedDoor>(board, launch, connection_.caller.get());
    passthru_.caller.Close();  // the door has its own copy
    // The host relays in the loop that reads the caller's side.
    if (door_side >= 0) {
      doors_end_ = std::make_unique<e2e::Endpoint>(door_side);
      hosts_end_ = std::make_unique<e2e::Endpoint>(connection_.host.get());
      door_->Loop().Relay(*doors_end_, *hosts_end_);
    }
  }

  HostedDoor& Door() { return *door_; }
  const LoopbackConnection& Connection() const { return connection_; }
  e2e::Pty* DoorsPty() { return pty_.get(); }
  int HostsEnd() const { return connection_.host.get(); }

  // The door has ended: what it left on its side still goes to the caller,
  // then the host stops relaying and has the caller back. A pty passes the
  // door's last bytes on a moment after it wrote them, so the door's side is
  // relayed until it has been quiet for a while.
  void DoorEnded() {
    if (!doors_end_) return;
    for (std::size_t seen = std::string::npos; seen != doors_end_->Received().size();) {
      seen = doors_end_->Received().size();
      door_->Loop().Until([&] { return doors_end_->Received().size() != seen; }, kQuietAtTheEnd);
    }
    door_->Loop().Until([&] { return hosts_end_->Queued() == 0; });
    doors_end_->Detach();
    hosts_end_->Detach();
  }
  // The host hangs the caller up.
  void HangUp() { shutdown(connection_.host.get(), SHUT_RDWR); }

 private:
  static constexpr e2e::Millis kQuietAtTheEnd{100};

  LoopbackConnection connection_;
  LoopbackConnection passthru_;
  std::unique_ptr<e2e::Pty> pty_;
  std::unique_ptr<HostedDoor> door_;
  // The two sides of the relay: the descriptor the door got the other side
  // of, and the host's end of the caller's connection.
  std::unique_ptr<e2e::Endpoint> doors_end_;
  std::unique_ptr<e2e::Endpoint> hosts_end_;
};

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The names in `dir`.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

enum class Outcome { kRejected, kAccepted };

class RealHost : public testing::TestWithParam<std::tuple<HostConvention, Outcome>> {};

// A flagged caller is asked on the line the host gave; a wrong account number
// and "no" to the message gets them off by whatever that host has, with exit
// status 1; the right account and password leave them connected, status 0.
TEST_P(RealHost, FlaggedCallerIsAskedAndEndsAsTheAnswerWants) {
  const auto& [host, outcome] = GetParam();
  NodeDir board;
  CallPaths paths = PrepareBoard(board, host);
  HostStandIn standin(board, host.start, host.command(paths));
  HostedDoor& door = standin.Door();

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  EXPECT_EQ(fcntl(standin.HostsEnd(), F_GETFL) & O_NONBLOCK, 0)
      << "the host's connection stays blocking while the door runs";
  if (outcome == Outcome::kRejected) {
    ASSERT_TRUE(door.Send("9999" + host.enter));
    ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
    ASSERT_TRUE(door.Send("n"));
    e2e::ExpectExited(door, e2e::kRejected);
    standin.DoorEnded();

    EXPECT_TRUE(door.WaitForText(kFarewell)) << door.Screen().Text();
    EXPECT_TRUE(e2e::HasHangupFile(paths.node));
    EXPECT_FALSE(board.ReadMessageFile().has_value()) << "no message was asked for";
    if (standin.DoorsPty() != nullptr) {
      EXPECT_EQ(standin.DoorsPty()->OutputSpeed(), B0);
    }
    if (host.off == CallerOff::kHangupFile && e2e::HasHangupFile(paths.node)) standin.HangUp();
    if (host.off != CallerOff::kNothing) {
      e2e::ExpectConnectionShutDown(door, standin.Connection());
    }
  } else {
    ASSERT_TRUE(door.Send("1234" + host.enter));
    ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.Screen().Text();
    ASSERT_TRUE(door.Send("secret99" + host.enter));
    e2e::ExpectExitedZero(door);
    standin.DoorEnded();

    EXPECT_TRUE(door.WaitForText(kAccepted)) << door.Screen().Text();
    EXPECT_FALSE(e2e::HasHangupFile(paths.node));
    e2e::ExpectConnectionHandedBack(door, standin.Connection());
  }
  EXPECT_EQ(Count(door.Received(), "Account Number"), 1u) << "each screen reaches the caller once";
  EXPECT_EQ(Names(board.Path()), (std::set<std::string>{"SECURE.DAT", "bin", "dosdevices",
                                                          "drive_c", "node1",
                                                          host.drop_dir.begin()->string()}))
      << "the door writes nothing in the host's working directory";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, RealHost,
    testing::Combine(testing::ValuesIn(Conventions()),
                     testing::Values(Outcome::kRejected, Outcome::kAccepted)),
    [](const testing::TestParamInfo<RealHost::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Outcome::kRejected ? "Rejected" : "Accepted");
    });

// The hosts that relay a pty pass the caller's Enter on as CR LF or CR NUL:
// one Enter. The rejected caller answers the question with Enter (yes) and
// leaves three lines; none of them is empty.
class RelayedEnter : public testing::TestWithParam<HostConvention> {};

TEST_P(RelayedEnter, IsOneKeyAtEveryPrompt) {
  const HostConvention& host = GetParam();
  NodeDir board;
  CallPaths paths = PrepareBoard(board, host);
  HostStandIn standin(board, host.start, host.command(paths));
  HostedDoor& door = standin.Door();

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("9999" + host.enter));
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
  ASSERT_TRUE(door.Send(host.enter));
  ASSERT_TRUE(door.WaitForText(kInstructions)) << door.Screen().Text();
  for (const char* line : {"one", "two", "three"}) {
    ASSERT_TRUE(door.WaitUntil([&] { return door.Screen().Contains(kInstructions); }));
    ASSERT_TRUE(door.Send(line + host.enter));
    ASSERT_TRUE(door.WaitForText(line)) << door.Screen().Text();
  }
  e2e::ExpectExited(door, e2e::kRejected);
  standin.DoorEnded();

  EXPECT_EQ(board.ReadMessageFile(), "one\r\ntwo\r\nthree\r\n");
}

std::vector<HostConvention> PtyConventions() {
  std::vector<HostConvention> hosts;
  for (const HostConvention& host : Conventions()) {
    if (host.start == Start::kPty || host.start == Start::kPtyAndCallersSocket) {
      hosts.push_back(host);
    }
  }
  return hosts;
}

INSTANTIATE_TEST_SUITE_P(PtyHosts, RelayedEnter, testing::ValuesIn(PtyConventions()),
                         [](const testing::TestParamInfo<HostConvention>& info) {
                           return std::string(info.param.name);
                         });

// On the caller's own socket the client's telnet goes on while they type: a
// window-size report in the account number and in the password, and a typed
// byte 255 (sent doubled) in the password. None of it reaches a field, and
// the first try of the password is right.
TEST(RealHostTelnet, WindowSizeAndDoubledIacMidFieldCostNoTry) {
  const HostConvention* wwiv = nullptr;
  for (const HostConvention& host : Conventions()) {
    if (std::string_view(host.name) == "WwivSocket") wwiv = &host;
  }
  ASSERT_NE(wwiv, nullptr);
  NodeDir board;
  CallPaths paths = PrepareBoard(board, *wwiv);
  HostStandIn standin(board, wwiv->start, wwiv->command(paths));
  HostedDoor& door = standin.Door();
  // IAC SB NAWS 0 80 0 25 IAC SE: the width is a printable 'P'.
  const std::string naws("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("12" + naws + "34\r\n"));
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.Screen().Text();
  EXPECT_TRUE(door.Screen().Contains("Account Number: 1234\n")) << door.Screen().Text();
  ASSERT_TRUE(door.Send("secr\xff\xff" "et" + naws + "99"));
  ASSERT_TRUE(door.WaitForText("********")) << door.Screen().Text();
  EXPECT_EQ(door.Screen().Row(door.Screen().CursorRow()),
            std::string(kPasswordPrompt) + " ********");
  ASSERT_TRUE(door.Send("\r\n"));
  e2e::ExpectExitedZero(door);

  EXPECT_TRUE(door.WaitForText(kAccepted)) << door.Screen().Text();
  EXPECT_EQ(door.Received().find("Wrong,"), std::string::npos) << "a try was lost";
  e2e::ExpectConnectionHandedBack(door, standin.Connection());
}

// Synchronet runs a socket door a second time in one call without handing
// the socket down, although DOOR32.SYS still names it: the gate cannot
// challenge the caller (status 2). The door command of the guide hangs them
// up through HANGUP.NOW only when told to fail closed.
TEST(RealHostSecondRun, SocketDoorWithoutItsSocketFailsClosedOnlyWhenToldTo) {
  const HostConvention* synchronet = nullptr;
  for (const HostConvention& host : Conventions()) {
    if (std::string_view(host.name) == "SynchronetSocket") synchronet = &host;
  }
  ASSERT_NE(synchronet, nullptr);
  for (bool fail_closed : {false, true}) {
    SCOPED_TRACE(fail_closed ? "FAIL_CLOSED=yes" : "FAIL_CLOSED=no");
    NodeDir board;
    CallPaths paths = PrepareBoard(board, *synchronet, fail_closed);
    HostStandIn standin(board, Start::kNothing, synchronet->command(paths));
    HostedDoor& door = standin.Door();

    e2e::ExpectExited(door, e2e::kCouldNotRun);
    EXPECT_EQ(e2e::HasHangupFile(paths.node), fail_closed);
    EXPECT_NE(e2e::ReadWholeFile(paths.node / "gate-adapter.log").find("no line"),
              std::string::npos);
    if (e2e::HasHangupFile(paths.node)) standin.HangUp();
    if (fail_closed) {
      e2e::ExpectConnectionShutDown(door, standin.Connection());
    } else {
      e2e::ExpectConnectionHandedBack(door, standin.Connection());
    }
    EXPECT_EQ(door.Received().find(kAccountPrompt), std::string::npos);
  }
}

}  // namespace
