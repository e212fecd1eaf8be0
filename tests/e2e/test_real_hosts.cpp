// The door commands of docs/hosts.md (taken from the guide), the real
// run-gate, adapter and gate, started by stand-ins of Linux BBS hosts: each
// writes its drop files byte for byte as that host does, starts the door on a
// pty or with a socket as that host does (Magicka: its stdio door exec'd as
// one path, a door file holding the guide's options, with only standard
// input and output on the pty; its socket door through system()), relays
// where that host relays, and treats the caller afterwards as that host
// would. The test is also the caller, on a TCP connection to the host.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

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

using e2e::GuideCommands;
using e2e::HostedDoor;
using e2e::LoopbackConnection;
using e2e::NodeDir;
using e2e::Replaced;
using test_support::ChainTxt;
using test_support::Door32Sys;
using test_support::DoorSys;
using test_support::DorInfo1Def;

const std::string kHandle = std::to_string(e2e::kLineHandle);
// Line 4 of Synchronet's DOOR32.SYS.
constexpr const char* kSynchronetSoftware = "Synchronet BBS for Linux  Version 3.22";

// How the host gives the door the caller.
enum class Start {
  kPty,                  // the door's stdio is a pty the host relays to the caller
  kCallersSocket,        // the caller's own socket, stdio /dev/null
  kPassthruSocket,       // a loopback socket the host relays to the caller, stdio /dev/null
  kPtyAndCallersSocket,  // a relayed pty, and the caller's socket left open in the door
  // Magicka's stdio door: a relayed pty as standard input and output only
  // (standard error is the host's own), no session or controlling terminal
  // of its own, the caller's socket left open, and the command exec'd as one
  // path.
  kMagickaStdio,
  // Magicka's socket door, through system(): standard input, output and
  // error are the host's own terminal, and the caller's socket is left open.
  kMagickaSystem,
  kNothing,  // stdio /dev/null and no socket
};

// What gets a rejected caller off on that host.
enum class CallerOff {
  kNothing,         // the host relays a pty and carries on with the caller
  kHangupFile,      // the host hangs up when the door left HANGUP.NOW
  kSocketShutDown,  // the door shuts the caller's own socket down
};

// Where one call's files are: the board (the host's working directory, the
// shared drive C and SECURE.DAT), the node directory the door command names,
// the directory the host writes its drop files in, and the guide's door
// commands.
struct CallPaths {
  fs::path board;
  fs::path node;
  fs::path drop;
  GuideCommands commands;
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
  // The door command links the board's SECURE.DAT and drive C into the node
  // (--secure, --drive-c); otherwise the node was set up as gate --init does.
  bool shared_setup = false;
  // Closes the door's pty and sends the door SIGHUP once the caller's
  // connection is gone (WWIV).
  bool hangs_up_pty_when_caller_gone = false;
};

void PrintTo(const HostConvention& host, std::ostream* out) { *out << host.name; }

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the modification time of `path` to `age` before now.
void MakeOlder(const fs::path& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Synchronet's command line with %N and %F filled in.
std::vector<std::string> Synchronet(const CallPaths& p, const fs::path& drop_file) {
  return e2e::Words(
      Replaced(p.commands.synchronet, {{"%N", p.node.string() + "/"}, {"%F", drop_file.string()}}));
}

// WWIV's chain command with %N and %E filled in (%E: door32.sys unless told).
std::vector<std::string> Wwiv(const CallPaths& p, const char* drop_name = "door32.sys") {
  return e2e::Words(Replaced(
      p.commands.wwiv,
      {{"/srv/bbs", p.board.string()}, {"%N", "1"}, {"%E", (p.drop / drop_name).string()}}));
}

// Magicka runs a stdio door's command as the program itself, with the node
// number and the socket as its arguments: the guide's door file, put where
// the guide's doors.ini names it; `line` stands for the file's --line.
fs::path MagickaDoorFile(const CallPaths& p, std::string_view line) {
  const std::vector<e2e::Replacement> board = {{"/srv/magicka", p.board.string()}};
  fs::path door_file = Replaced(p.commands.magicka_door_path, board);
  Write(door_file, Replaced(Replaced(p.commands.magicka_door_file, board),
                            {{"--line stdio", std::string(line)}}));
  fs::permissions(door_file, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
  return door_file;
}

// Magicka's stdio door: the door file exec'd as one path.
std::vector<std::string> MagickaStdio(const CallPaths& p) {
  return {MagickaDoorFile(p, "--line stdio").string(), "1", kHandle};
}

// Magicka's socket door: system("command node socket"), the door file with
// --line socket (the guide says what that mode costs the board).
std::vector<std::string> MagickaSocket(const CallPaths& p) {
  return {"/bin/sh", "-c", MagickaDoorFile(p, "--line socket").string() + " 1 " + kHandle};
}

// ENiGMA½'s cmd and args with {node} and {dropFilePath} filled in.
std::vector<std::string> Enigma(const CallPaths& p, const char* drop_name) {
  std::vector<std::string> argv{p.commands.enigma_cmd};
  for (const std::string& arg : p.commands.enigma_args) {
    std::string filled = arg;
    if (filled == "/srv/bbs") filled = p.board.string();
    if (filled == "{node}") filled = "1";
    if (filled == "{dropFilePath}") filled = (p.drop / drop_name).string();
    argv.push_back(filled);
  }
  return argv;
}

// door32.sys, dorinfo1.def and door.sys one after the other; only
// door32.sys names the socket.
void WriteMagickaDropFiles(const CallPaths& p) {
  Write(p.drop / "door32.sys", Door32Sys("2", kHandle, "38400", "20", "\r\n", "Magicka"));
  Write(p.drop / "dorinfo1.def", DorInfo1Def("20", "\r\n"));
  Write(p.drop / "door.sys", DoorSys("COM1:", "38400", "20", "\r\n"));
}

const std::vector<HostConvention>& Conventions() {
  static const std::vector<HostConvention> hosts = {
      {"EnigmaDoor32", Start::kPty, "30", "\r\n", "enigma/drop/node1",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("2", "-1", "115200", "30", "\r\n"));
       },
       [](const CallPaths& p) { return Enigma(p, "door32.sys"); }, CallerOff::kNothing, false,
       true},
      {"EnigmaDoorSys", Start::kPty, "30", std::string("\r\0", 2), "enigma/drop/node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR.SYS", DoorSys("COM1:", "57600", "30", "\r\n", "NOPE"));
       },
       [](const CallPaths& p) { return Enigma(p, "DOOR.SYS"); }, CallerOff::kNothing, false, true},
      {"SynchronetStandardIo", Start::kPty, "20", "\r\n", "node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR32.SYS",
               Door32Sys("0", "-1", "38400", "20", "\n", kSynchronetSoftware));
       },
       [](const CallPaths& p) { return Synchronet(p, p.drop / "DOOR32.SYS"); },
       CallerOff::kHangupFile, true},
      // "Place Drop File In: Temp Directory": this call's DOOR32.SYS is in the
      // temp directory, and the node directory still holds the sysop's of an
      // earlier call, level 90, which the gate would pass by.
      {"SynchronetTempDirectory", Start::kPty, "20", "\r\n", "node1/temp",
       [](const CallPaths& p) {
         Write(p.node / "DOOR32.SYS",
               Door32Sys("0", "-1", "38400", "90", "\n", kSynchronetSoftware));
         MakeOlder(p.node / "DOOR32.SYS", std::chrono::hours(2));
         Write(p.drop / "DOOR32.SYS",
               Door32Sys("0", "-1", "38400", "20", "\n", kSynchronetSoftware));
       },
       [](const CallPaths& p) { return Synchronet(p, p.drop / "DOOR32.SYS"); },
       CallerOff::kHangupFile, true},
      {"SynchronetSocket", Start::kPassthruSocket, "20", "\r\n", "node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR32.SYS",
               Door32Sys("2", kHandle, "38400", "20", "\n", kSynchronetSoftware));
       },
       [](const CallPaths& p) { return Synchronet(p, p.drop / "DOOR32.SYS"); },
       CallerOff::kHangupFile, true},
      // Another door's DOOR32.SYS of days ago, of a caller whose level would
      // pass by, beside this call's DOOR.SYS.
      {"SynchronetStaleDoor32", Start::kPty, "20", std::string("\r\0", 2), "node1",
       [](const CallPaths& p) {
         Write(p.drop / "DOOR32.SYS",
               Door32Sys("0", "-1", "38400", "5", "\n", kSynchronetSoftware));
         MakeOlder(p.drop / "DOOR32.SYS", std::chrono::hours(72));
         Write(p.drop / "DOOR.SYS", DoorSys("COM1:", "38400", "20", "\n"));
       },
       [](const CallPaths& p) { return Synchronet(p, p.drop / "DOOR.SYS"); },
       CallerOff::kHangupFile, true},
      // STDIO: a relayed pty, the caller's socket left open in the door and
      // named by door32.sys; WWIV closes the pty and sends SIGHUP when the
      // caller's connection ends.
      {"WwivStdio", Start::kPtyAndCallersSocket, "20", "\r\n", "wwiv/temp",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("0", kHandle, "38400", "20", "\n", "WWIV"));
         Write(p.drop / "DOOR.SYS", DoorSys("COM1", "38400", "20", "\n"));
         Write(p.drop / "CHAIN.TXT", ChainTxt("1", "20"));
       },
       [](const CallPaths& p) { return Wwiv(p); }, CallerOff::kSocketShutDown, false, false, true},
      // A chain pointed at DOOR.SYS instead of %E: the drop file names no
      // socket, so the caller cannot be disconnected by the door.
      {"WwivStdioDoorSys", Start::kPty, "20", "\r\n", "wwiv/temp",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("0", "0", "38400", "20", "\n", "WWIV"));
         Write(p.drop / "DOOR.SYS", DoorSys("COM1", "38400", "20", "\n"));
       },
       [](const CallPaths& p) { return Wwiv(p, "DOOR.SYS"); }, CallerOff::kNothing},
      {"WwivSocket", Start::kCallersSocket, "20", "\r\n", "wwiv/temp",
       [](const CallPaths& p) {
         Write(p.drop / "door32.sys", Door32Sys("0", kHandle, "38400", "20", "\n", "WWIV"));
         Write(p.drop / "CHAIN.TXT", ChainTxt("1", "20"));
       },
       [](const CallPaths& p) { return Wwiv(p); }, CallerOff::kSocketShutDown},
      {"Magicka", Start::kMagickaStdio, "20", "\r\n", "node1", WriteMagickaDropFiles,
       [](const CallPaths& p) { return MagickaStdio(p); }, CallerOff::kSocketShutDown, false,
       true},
      {"MagickaSocket", Start::kMagickaSystem, "20", "\r\n", "node1", WriteMagickaDropFiles,
       [](const CallPaths& p) { return MagickaSocket(p); }, CallerOff::kSocketShutDown, false,
       true},
  };
  return hosts;
}

const HostConvention& Convention(std::string_view name) {
  for (const HostConvention& host : Conventions()) {
    if (name == host.name) return host;
  }
  throw std::runtime_error("no convention " + std::string(name));
}

// The board of one call: SECURE.DAT at its top, the node directory made
// (set up as gate --init does, unless the door command links the board's
// own), an earlier call's HANGUP.NOW in it, and the host's drop files
// written.
CallPaths PrepareBoard(const NodeDir& board, const HostConvention& host) {
  CallPaths paths;
  paths.board = board.Path();
  paths.node = board.Path() / "node1";
  paths.drop = board.Path() / host.drop_dir;
  paths.commands = e2e::ReadGuideCommands();
  fs::create_directories(paths.node);
  fs::create_directories(paths.drop);
  board.Write("SECURE.DAT", "1234,secret99," + host.level + "\r\n");
  if (!host.shared_setup) {
    board.Write("node1/SECURE.DAT", "1234,secret99," + host.level + "\r\n");
    fs::create_directories(paths.node / "dosdevices");
    fs::create_directory_symlink(board.Drive(), paths.node / "dosdevices/c:");
  }
  Write(paths.node / "HANGUP.NOW", "");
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
    if (start == Start::kMagickaStdio || start == Start::kMagickaSystem) {
      StartAsMagicka(board, start, std::move(argv));
      return;
    }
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
  // What reached the host's own standard error or terminal (Magicka's): the
  // door must say nothing there.
  std::string HostsOwnOutput() const { return hosts_own_ ? hosts_own_->Received() : ""; }
  // The door's pty while the host keeps it open.
  e2e::Pty* DoorsPty() { return pty_ && pty_->MasterOpen() ? pty_.get() : nullptr; }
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
  // The caller's connection is gone: the host stops relaying, closes the
  // door's pty and sends the door command SIGHUP, as WWIV does.
  void ClosePtyAndSignal() {
    doors_end_->Detach();
    hosts_end_->Detach();
    pty_->CloseMaster();
    door_->Door().Signal(SIGHUP);
  }

 private:
  static constexpr e2e::Millis kQuietAtTheEnd{100};

  // Magicka forks and execs the door itself, in its own session: a stdio
  // door gets the pty as descriptors 0 and 1 and keeps the host's standard
  // error; a socket door run by system() keeps all three of the host's (its
  // terminal). Either way the caller's socket stays open in the door.
  void StartAsMagicka(const NodeDir& board, Start start, std::vector<std::string> argv) {
    e2e::Command command;
    command.argv = std::move(argv);
    command.dir = board.Path();
    command.new_session = false;
    command.stdio.clear();
    command.fds[e2e::kLineHandle] = connection_.host.get();
    int door_side = -1;
    if (start == Start::kMagickaStdio) {
      pty_ = std::make_unique<e2e::Pty>();
      command.fds[STDIN_FILENO] = pty_->Slave();
      command.fds[STDOUT_FILENO] = pty_->Slave();
      int error[2];
      if (pipe2(error, O_CLOEXEC) != 0) e2e::SystemError("pipe2");
      hosts_error_ = e2e::Fd(error[0]);
      e2e::Fd write_end(error[1]);
      command.fds[STDERR_FILENO] = write_end.get();
      door_ = std::make_unique<HostedDoor>(board, command, connection_.caller.get());
      hosts_own_ = std::make_unique<e2e::Endpoint>(hosts_error_.get());
      door_side = pty_->Master();
    } else {
      hosts_terminal_ = std::make_unique<e2e::Pty>();
      command.stdio = hosts_terminal_->SlavePath();
      door_ = std::make_unique<HostedDoor>(board, command, connection_.caller.get());
      hosts_own_ = std::make_unique<e2e::Endpoint>(hosts_terminal_->Master());
    }
    door_->Loop().Watch(*hosts_own_);
    if (door_side >= 0) {
      doors_end_ = std::make_unique<e2e::Endpoint>(door_side);
      hosts_end_ = std::make_unique<e2e::Endpoint>(connection_.host.get());
      door_->Loop().Relay(*doors_end_, *hosts_end_);
    }
  }

  LoopbackConnection connection_;
  LoopbackConnection passthru_;
  std::unique_ptr<e2e::Pty> pty_;
  std::unique_ptr<HostedDoor> door_;
  // The two sides of the relay: the descriptor the door got the other side
  // of, and the host's end of the caller's connection.
  std::unique_ptr<e2e::Endpoint> doors_end_;
  std::unique_ptr<e2e::Endpoint> hosts_end_;
  // Magicka's own standard error (a pipe) or terminal, and what it got.
  e2e::Fd hosts_error_;
  std::unique_ptr<e2e::Pty> hosts_terminal_;
  std::unique_ptr<e2e::Endpoint> hosts_own_;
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

// Nothing the door command or the adapter says reaches the caller.
void ExpectNothingOfTheDoorCommandShown(const HostedDoor& door) {
  EXPECT_EQ(door.Received().find("run-gate"), std::string::npos) << door.Received();
  EXPECT_EQ(door.Received().find("gate-adapter"), std::string::npos) << door.Received();
}

enum class Outcome { kRejected, kAccepted };

class RealHost : public testing::TestWithParam<std::tuple<HostConvention, Outcome>> {};

// A flagged caller is asked on the line the host gave; a wrong account number
// and "no" to the message gets them off by whatever that host has, with exit
// status 1; the right account and password leave them connected, status 0,
// and an earlier call's HANGUP.NOW is gone.
TEST_P(RealHost, FlaggedCallerIsAskedAndEndsAsTheAnswerWants) {
  const auto& [host, outcome] = GetParam();
  NodeDir board;
  CallPaths paths = PrepareBoard(board, host);
  std::vector<std::string> command = host.command(paths);
  const std::set<std::string> board_names = Names(board.Path());
  HostStandIn standin(board, host.start, command);
  HostedDoor& door = standin.Door();

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  EXPECT_EQ(fcntl(standin.HostsEnd(), F_GETFL) & O_NONBLOCK, 0)
      << "the host's connection stays blocking while the door runs";
  if (outcome == Outcome::kRejected) {
    ASSERT_TRUE(door.Send("9999" + host.enter));
    ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
    ASSERT_TRUE(door.Send("n"));
    if (host.hangs_up_pty_when_caller_gone) {
      ASSERT_TRUE(door.WaitUntil([&] { return door.CallerAtEnd(); }));
      EXPECT_TRUE(door.Screen().Contains(kFarewell)) << door.Screen().Text();
      standin.ClosePtyAndSignal();
    }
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
    EXPECT_FALSE(e2e::HasHangupFile(paths.node)) << "an earlier call's HANGUP.NOW is left";
    e2e::ExpectConnectionHandedBack(door, standin.Connection());
  }
  EXPECT_EQ(Count(door.Received(), "Account Number"), 1u) << "each screen reaches the caller once";
  ExpectNothingOfTheDoorCommandShown(door);
  EXPECT_NE(e2e::ReadWholeFile(paths.node / "run-gate.log").find("gate-adapter: "),
            std::string::npos);
  // Magicka's standard error stays its own: the door command says nothing
  // there. Its terminal, which a socket door gets as its own, is the
  // operator's screen to the gate, but nothing of the door command's is
  // shown there either.
  if (host.start == Start::kMagickaStdio) {
    EXPECT_EQ(standin.HostsOwnOutput(), "") << "the door spoke on the host's standard error";
  }
  EXPECT_EQ(standin.HostsOwnOutput().find("run-gate"), std::string::npos);
  EXPECT_EQ(standin.HostsOwnOutput().find("gate-adapter"), std::string::npos);
  EXPECT_EQ(Names(board.Path()), board_names)
      << "the door writes nothing in the host's working directory";
}

INSTANTIATE_TEST_SUITE_P(Hosts, RealHost,
                         testing::Combine(testing::ValuesIn(Conventions()),
                                          testing::Values(Outcome::kRejected, Outcome::kAccepted)),
                         [](const testing::TestParamInfo<RealHost::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Outcome::kRejected ? "Rejected"
                                                                                 : "Accepted");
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
    if (host.start == Start::kPty || host.start == Start::kPtyAndCallersSocket ||
        host.start == Start::kMagickaStdio) {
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
  const HostConvention& wwiv = Convention("WwivSocket");
  NodeDir board;
  CallPaths paths = PrepareBoard(board, wwiv);
  HostStandIn standin(board, wwiv.start, wwiv.command(paths));
  HostedDoor& door = standin.Door();
  // IAC SB NAWS 0 80 0 25 IAC SE: the width is a printable 'P'.
  const std::string naws("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("12" + naws + "34\r\n"));
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.Screen().Text();
  EXPECT_TRUE(door.Screen().Contains("Account Number: 1234\n")) << door.Screen().Text();
  ASSERT_TRUE(
      door.Send("secr\xff\xff"
                "et" +
                naws + "99"));
  ASSERT_TRUE(door.WaitForText("********")) << door.Screen().Text();
  EXPECT_EQ(door.Screen().Row(door.Screen().CursorRow()),
            std::string(kPasswordPrompt) + " ********");
  ASSERT_TRUE(door.Send("\r\n"));
  e2e::ExpectExitedZero(door);

  EXPECT_TRUE(door.WaitForText(kAccepted)) << door.Screen().Text();
  EXPECT_EQ(door.Received().find("Wrong,"), std::string::npos) << "a try was lost";
  e2e::ExpectConnectionHandedBack(door, standin.Connection());
}

// Synchronet's passthru socket carries plain bytes: it has taken the telnet
// framing out of what the caller sent and doubles a 255 the door sends
// itself. A 255 that reaches the door is a byte typed, never the start of a
// command: "12", 255, "334" is no account number "1234" (as IAC '3' taken
// out would make it), and what the gate echoes of it is not doubled.
TEST(RealHostPassthru, AByte255IsNoTelnetCommandAndGoesOutOnce) {
  const HostConvention& synchronet = Convention("SynchronetSocket");
  NodeDir board;
  CallPaths paths = PrepareBoard(board, synchronet);
  HostStandIn standin(board, synchronet.start, synchronet.command(paths));
  HostedDoor& door = standin.Door();

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  EXPECT_TRUE(fs::exists(paths.node / "dosdevices/com2-plain"));
  ASSERT_TRUE(
      door.Send("12\xff"
                "334\r\n"));
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.Screen().Contains(kQuestion) || door.Screen().Contains(kPasswordPrompt);
  })) << door.Screen().Text();
  ASSERT_TRUE(door.Screen().Contains(kQuestion)) << "the 255 was taken for a telnet command";
  EXPECT_EQ(door.Received().find("\xff\xff"), std::string::npos) << "a 255 went out doubled";
  ASSERT_TRUE(door.Send("n"));
  e2e::ExpectExited(door, e2e::kRejected);
}

// A Synchronet socket door started without the socket DOOR32.SYS names (the
// descriptor is not open, as when the connection is gone by the time the
// door starts): the gate cannot challenge the caller (status 2). The guide's
// door command hangs them up through HANGUP.NOW; without --fail-closed the
// caller goes on.
TEST(RealHostNoSocket, SocketDoorWithoutItsSocketFailsClosedOnlyWhenToldTo) {
  const HostConvention& synchronet = Convention("SynchronetSocket");
  for (bool fail_closed : {true, false}) {
    SCOPED_TRACE(fail_closed ? "--fail-closed" : "without --fail-closed");
    NodeDir board;
    CallPaths paths = PrepareBoard(board, synchronet);
    if (!fail_closed) {
      paths.commands.synchronet = Replaced(paths.commands.synchronet, {{" --fail-closed", ""}});
    }
    HostStandIn standin(board, Start::kNothing, synchronet.command(paths));
    HostedDoor& door = standin.Door();

    e2e::ExpectExited(door, e2e::kCouldNotRun);
    EXPECT_EQ(e2e::HasHangupFile(paths.node), fail_closed);
    EXPECT_NE(e2e::ReadWholeFile(paths.node / "run-gate.log").find("no line"), std::string::npos);
    if (e2e::HasHangupFile(paths.node)) standin.HangUp();
    if (fail_closed) {
      e2e::ExpectConnectionShutDown(door, standin.Connection());
    } else {
      e2e::ExpectConnectionHandedBack(door, standin.Connection());
    }
    EXPECT_EQ(door.Received().find(kAccountPrompt), std::string::npos);
  }
}

// A door command without --drop %F on a Synchronet that places this call's
// drop file in its temp directory finds only the sysop's DOOR32.SYS of an
// earlier call (level 90) in the node directory: it is refused by its age,
// never read, and with --fail-closed the caller is hung up.
TEST(RealHostStaleDropFile, AnEarlierCallsFileIsRefusedAndTheCallerHungUp) {
  const HostConvention& synchronet = Convention("SynchronetTempDirectory");
  NodeDir board;
  CallPaths paths = PrepareBoard(board, synchronet);
  std::vector<std::string> argv =
      e2e::Words(Replaced(paths.commands.synchronet, {{" --drop %F", ""}, {"%N", paths.node}}));
  HostStandIn standin(board, synchronet.start, argv);
  HostedDoor& door = standin.Door();

  e2e::ExpectExited(door, e2e::kCouldNotRun);
  EXPECT_TRUE(e2e::HasHangupFile(paths.node));
  std::string log = e2e::ReadWholeFile(paths.node / "run-gate.log");
  EXPECT_NE(log.find("DOOR32.SYS (the only drop file): written 2 h ago, more than 30 s before "
                     "the door started: not this call's drop file"),
            std::string::npos)
      << log;
  standin.HangUp();
  e2e::ExpectConnectionShutDown(door, standin.Connection());
  EXPECT_EQ(door.Received().find(kAccountPrompt), std::string::npos);
  ExpectNothingOfTheDoorCommandShown(door);
}

// ENiGMA½ counts its nodes as calls come. A node directory the door command
// is given that does not exist lets the caller through unchallenged (status
// 2) with nothing on their screen; with the guide's --nodes the door command
// makes the node, links the board's SECURE.DAT and drive C into it, and the
// caller is challenged.
TEST(RealHostMissingNode, NothingOnTheScreenAndTheGuidesCommandMakesTheNode) {
  const HostConvention& enigma = Convention("EnigmaDoor32");
  NodeDir board;
  CallPaths paths = PrepareBoard(board, enigma);
  fs::remove_all(paths.node);
  {
    std::vector<std::string> argv = Enigma(paths, "door32.sys");
    argv = {argv[0], (board.Path() / "node7").string(), "--drop", argv[5]};
    HostStandIn standin(board, enigma.start, argv);
    e2e::ExpectExited(standin.Door(), e2e::kCouldNotRun);
    standin.DoorEnded();
    EXPECT_EQ(standin.Door().Received(), "") << "the caller saw something";
    EXPECT_FALSE(fs::exists(board.Path() / "node7"));
  }
  HostStandIn standin(board, enigma.start, Enigma(paths, "door32.sys"));
  HostedDoor& door = standin.Door();
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  EXPECT_EQ(fs::read_symlink(paths.node / "SECURE.DAT"), "../SECURE.DAT");
  EXPECT_EQ(fs::canonical(paths.node / "dosdevices/c:"), fs::canonical(board.Drive()));
  ASSERT_TRUE(door.Send("1234\r\n"));
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("secret99\r\n"));
  e2e::ExpectExitedZero(door);
}

// WWIV hangs up while the rejected caller is typing a message: it closes the
// door's pty (the kernel sends the door command SIGHUP) and sends SIGHUP
// itself. The gate gets one hang-up, not two, so its dialog runs out its way
// and the line typed so far is saved.
TEST(RealHostHangUp, MidMessageTheLineTypedSoFarIsSaved) {
  const HostConvention& wwiv = Convention("WwivStdio");
  NodeDir board;
  CallPaths paths = PrepareBoard(board, wwiv);
  HostStandIn standin(board, wwiv.start, wwiv.command(paths));
  HostedDoor& door = standin.Door();

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("9999\r\n"));
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("y"));
  ASSERT_TRUE(door.WaitForText(kInstructions)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("half a li"));
  ASSERT_TRUE(door.WaitForText("half a li")) << door.Screen().Text();
  standin.ClosePtyAndSignal();

  e2e::ExpectExited(door, e2e::kRejected);
  EXPECT_EQ(board.ReadMessageFile(), "half a li\r\n\r\n");
  std::string log = e2e::ReadWholeFile(paths.node / "run-gate.log");
  EXPECT_NE(log.find("SIGHUP from the kernel (the terminal hung up): not passed on"),
            std::string::npos)
      << log;
}

// A gate killed by a signal after it has challenged the caller may have been
// in the middle of a rejection: the door command takes it as one, whatever
// --fail-closed says, leaves HANGUP.NOW and shuts the caller's own socket
// down.
TEST(RealHostKilledGate, IsARejectionAndTheCallerIsHungUp) {
  const HostConvention& wwiv = Convention("WwivSocket");
  NodeDir board;
  CallPaths paths = PrepareBoard(board, wwiv);
  paths.commands.wwiv = Replaced(paths.commands.wwiv, {{" --fail-closed", ""}});
  HostStandIn standin(board, wwiv.start, wwiv.command(paths));
  HostedDoor& door = standin.Door();
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();

  std::vector<pid_t> gate = e2e::Children(door.Door().Pid());
  ASSERT_EQ(gate.size(), 1u);
  ASSERT_EQ(kill(gate[0], SIGKILL), 0);

  e2e::ExpectExited(door, e2e::kRejected);
  EXPECT_TRUE(e2e::HasHangupFile(paths.node));
  e2e::ExpectConnectionShutDown(door, standin.Connection());
  std::string log = e2e::ReadWholeFile(paths.node / "run-gate.log");
  EXPECT_NE(log.find("the gate was killed by SIGKILL: taken as a rejection"), std::string::npos)
      << log;
}

// The documented command lines fit where a host limits them: WWIV's chain
// editor keeps at most 78 characters an ANSI sysop types, and Magicka runs a
// stdio door's whole command as one program's name, so it is the path of a
// door file that starts run-gate.
TEST(GuideDoorCommands, FitWhatTheHostTakes) {
  std::string wwiv =
      e2e::GuideSetting(e2e::GuideCodeBlock(e2e::kGuideWwivChain), e2e::kGuideWwivCommand);
  EXPECT_LE(wwiv.size(), 78u) << wwiv;
  EXPECT_EQ(wwiv.rfind(e2e::kGuideDoorCommand, 0), 0u) << wwiv;
  std::string magicka = e2e::GuideSetting(e2e::GuideCodeBlock(e2e::kGuideMagickaDoor),
                                          e2e::kGuideMagickaCommand);
  EXPECT_EQ(magicka.find_first_of(" \t"), std::string::npos) << magicka;
  std::string door_file = e2e::GuideCodeBlock(e2e::kGuideMagickaDoorFile);
  EXPECT_EQ(door_file.rfind("#!" + std::string(e2e::kGuideDoorCommand) + "\n", 0), 0u)
      << door_file;
}

}  // namespace
