// Runs the real gate-adapter in a temporary node directory, with the
// descriptors a host would hand it, and checks the files and links it leaves.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/endpoint.h"
#include "e2e/harness.h"
#include "e2e/io.h"
#include "e2e/pty.h"
#include "e2e/pump.h"
#include "fakes/fake_platform.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;

// What one run of the adapter gave.
struct RunResult {
  int exit_code = -1;
  std::string error_output;
};

using e2e::Fd;

// Runs the adapter in `node` with `stdin_fd` as its standard input (/dev/null
// when -1), `args` as its arguments, each of `inherited` under its own
// number, as a host hands its descriptors down, and `env` on top of the
// test's environment; reads its error output until it ends.
RunResult RunAdapter(const fs::path& node, int stdin_fd = -1,
                     const std::vector<std::string>& args = {},
                     const std::vector<int>& inherited = {},
                     const std::map<std::string, std::string>& env = {}) {
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);
  e2e::Command command;
  command.argv = {"gate-adapter"};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.program = e2e::AdapterBinary();
  command.dir = node;
  command.new_session = false;
  command.env = env;
  command.fds[STDERR_FILENO] = err_write.get();
  if (stdin_fd >= 0) command.fds[STDIN_FILENO] = stdin_fd;
  for (int fd : inherited) command.fds[fd] = fd;
  e2e::ChildProcess adapter(command);
  err_write.Close();

  e2e::Endpoint errors(err_read.get());
  e2e::Pump pump;
  pump.Watch(errors);
  pump.Watch(adapter);
  pump.Until([&] { return errors.AtEnd() && !adapter.Running(); });
  RunResult result;
  result.error_output = errors.Received();
  if (adapter.Status() && adapter.Status()->exited) result.exit_code = adapter.Status()->code;
  return result;
}

// Where dosdevices/`name` points; empty when it is no symlink.
std::string LinkTarget(const fakes::TempDir& node, const char* name) {
  std::error_code error;
  auto target = fs::read_symlink(node.path() / "dosdevices" / name, error);
  return error ? std::string() : target.string();
}

// Where dosdevices/com2 points; empty when it is no symlink.
std::string Com2Target(const fakes::TempDir& node) { return LinkTarget(node, "com2"); }

// Where dosdevices/com2-hangup points; empty when it is no symlink.
std::string HangupTarget(const fakes::TempDir& node) { return LinkTarget(node, "com2-hangup"); }

// Makes dosdevices/`name` a symlink to `target`.
void MakeLink(const fakes::TempDir& node, const char* name, const std::string& target) {
  fs::create_directories(node.path() / "dosdevices");
  fs::create_symlink(target, node.path() / "dosdevices" / name);
}

// Sets the modification time of `relative` to `age` before now.
void MakeOlder(const fakes::TempDir& node, const char* relative, std::chrono::hours age) {
  fs::path path = node.path() / relative;
  fs::last_write_time(path, fs::last_write_time(path) - age);
}

// The names in `dir`, so that leftovers such as temporary files show.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// OTDOORS.DAT as the adapter writes it.
std::string DoorInfo(const std::string& name, const std::string& speed, const std::string& level) {
  return name + "\r\n\r\n\r\n\r\n" + speed + "\r\n\r\n\r\n\r\n\r\n\r\n" + level + "\r\n";
}

// The drop files from the shared builders, with the numbers as numbers;
// DOOR32.SYS with LF line ends unless told (Linux hosts write both),
// DOOR.SYS with CR LF.
std::string Door32(int type, std::int64_t handle, int speed, int level,
                   const std::string& eol = "\n") {
  return test_support::Door32Sys(std::to_string(type), std::to_string(handle),
                                 std::to_string(speed), std::to_string(level), eol);
}
std::string DoorSys(const std::string& port, int speed, int level,
                    const std::string& eol = "\r\n") {
  return test_support::DoorSys(port, std::to_string(speed), std::to_string(level), eol);
}

// A connected stream socket pair as a host holds a call: `theirs` is handed
// down to the adapter as the caller's socket (not close-on-exec), `ours` is
// the caller's end.
struct SocketPair {
  Fd ours;
  Fd theirs;
};
SocketPair CallersSocket() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) e2e::SystemError("socketpair");
  return {Fd(pair[0]), Fd(pair[1])};
}

// The number of lines in `text`.
long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST(AdapterRun, SocketHandedOverAcrossExecBecomesTheGatesLine) {
  auto [ours, theirs] = CallersSocket();
  fakes::TempDir node;
  node.Write("door32.sys", Door32(2, theirs.get(), 0, 20));
  node.Write("OTDOORS.DAT", "an earlier call's file");

  RunResult run = RunAdapter(node.path(), -1, {}, {theirs.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  std::string fd = std::to_string(theirs.get());
  EXPECT_EQ(run.error_output, "gate-adapter: door32.sys (the only drop file): level 20, speed 38400"
                              " (the drop file gives 0); caller's line is the "
                              "socket on descriptor " + fd + " (comm type 2, handle " + fd +
                              " is a socket, stdin is no terminal), telnet framing (the caller's "
                              "own connection)\n");
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "38400", "20"))
      << "speed 0 on a remote call becomes a speed that opens the line";
  EXPECT_EQ(Com2Target(node), "/proc/self/fd/" + std::to_string(theirs.get()));
  EXPECT_EQ(Names(node.path()),
            (std::set<std::string>{"OTCALLER.DAT", "OTDOORS.DAT", "door32.sys", "dosdevices"}));
  EXPECT_EQ(node.Read("OTCALLER.DAT"), "7\r\nJoe Caller\r\n") << "line 5 is the user's number";
  EXPECT_EQ(Names(node.path() / "dosdevices"), std::set<std::string>{"com2"});
}

TEST(AdapterRun, RefusesASocketHandleThatIsNoSocketAndLeavesNothingOfEarlierCalls) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  int datagram_pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram_pair), 0);
  Fd datagram(datagram_pair[0]);
  Fd datagram_peer(datagram_pair[1]);
  // A stream socket with no peer, as a host's listening socket has none.
  Fd unconnected(socket(AF_UNIX, SOCK_STREAM, 0));
  struct Case {
    const char* what;
    int handle;
    std::string found;
  };
  // A socket door started without the descriptor DOOR32.SYS names, or with
  // something else under that number.
  const Case cases[] = {
      {"a pipe", read_end.get(), " is no socket"},
      {"a datagram socket", datagram.get(), " is a socket but no stream socket"},
      {"a stream socket with no peer", unconnected.get(),
       " is a stream socket with no peer (a socket the host listens on, say)"},
      {"not open", 1000, " is not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    node.Write("DOOR32.SYS", Door32(2, c.handle, 38400, 20));
    node.Write("otdoors.dat", DoorInfo("Earlier Caller", "2400", "20"));
    MakeLink(node, "com2", "/dev/pts/9");
    MakeLink(node, "com2-hangup", "/proc/self/fd/6");

    RunResult run =
        RunAdapter(node.path(), -1, {}, {read_end.get(), datagram.get(), unconnected.get()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.error_output, "gate-adapter: DOOR32.SYS (the only drop file): no line for the "
                                "remote call: comm type 2, handle " + std::to_string(c.handle) +
                                c.found + ", stdin is no terminal\n");
    EXPECT_EQ(Names(node.path()), (std::set<std::string>{"DOOR32.SYS", "dosdevices"}));
    EXPECT_TRUE(Names(node.path() / "dosdevices").empty());
  }
}

TEST(AdapterRun, StdioHostWithAPtyOnStandardInputLinksThatPty) {
  e2e::Pty pty;
  ASSERT_TRUE(isatty(pty.Slave()));
  fakes::TempDir node;
  node.Write("door32.sys", Door32(0, -1, 0, 100));
  MakeLink(node, "com2", "/proc/self/fd/5");

  RunResult run = RunAdapter(node.path(), pty.Slave());
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "38400", "100"));
  EXPECT_EQ(Com2Target(node), pty.SlavePath()) << "the earlier link is replaced";
  EXPECT_EQ(Names(node.path() / "dosdevices"), std::set<std::string>{"com2"});
}

// Drop files with the comm type, handle, port, speed and line ends that pty
// hosts write, and the pty as the door's standard input: whatever they say,
// the caller is on that pty.
TEST(AdapterRun, PtyHostsGetTheTerminalOnStandardInput) {
  struct Case {
    const char* host;
    const char* name;
    std::string drop;
    std::string door_info;
    std::string took;
    std::string why;
  };
  const Case cases[] = {
      {"ENiGMA door32.sys", "door32.sys", Door32(2, -1, 115200, 30, "\r\n"),
       DoorInfo("Joe Caller", "115200", "30"), "level 30, speed 115200",
       "comm type 2, handle -1 is no socket"},
      {"ENiGMA DOOR.SYS", "DOOR.SYS", DoorSys("COM1:", 57600, 30),
       DoorInfo("Ann Other", "57600", "30"), "level 30, speed 57600",
       "COM1: without a dosdevices/com1 port link"},
      {"Synchronet intercept I/O", "DOOR32.SYS", Door32(0, -1, 38400, 20),
       DoorInfo("Joe Caller", "38400", "20"), "level 20, speed 38400",
       "comm type 0, handle -1 is no socket"},
      {"WWIV stdio door", "door32.sys", Door32(0, 0, 38400, 20),
       DoorInfo("Joe Caller", "38400", "20"), "level 20, speed 38400",
       "comm type 0, handle 0 is a terminal"},
      {"WWIV DOOR.SYS without colon", "door.sys", DoorSys("COM1", 38400, 20, "\n"),
       DoorInfo("Ann Other", "38400", "20"), "level 20, speed 38400",
       "COM1: without a dosdevices/com1 port link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    e2e::Pty pty;
    ASSERT_TRUE(isatty(pty.Slave()));
    fakes::TempDir node;
    node.Write(c.name, c.drop);

    RunResult run = RunAdapter(node.path(), pty.Slave());
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(run.error_output, "gate-adapter: " + std::string(c.name) + " (the only drop file): " +
                                    c.took + "; caller's line is the terminal on stdin " +
                                    pty.SlavePath() + " (" + c.why + ")\n");
    EXPECT_EQ(node.Read("OTDOORS.DAT"), c.door_info);
    EXPECT_EQ(Com2Target(node), pty.SlavePath());
    EXPECT_EQ(Names(node.path() / "dosdevices"), std::set<std::string>{"com2"});
  }
}

// Magicka runs a stdio door on a pty and leaves the caller's socket open in
// it, naming it in door32.sys; it passes the node number and the socket as
// arguments and does not change the working directory, so the door command
// names the node directory and the drop file.
TEST(AdapterRun, RelayingHostKeepsTheSocketForTheHangUpUntilTheNextCall) {
  auto [ours, theirs] = CallersSocket();
  e2e::Pty pty;
  ASSERT_TRUE(isatty(pty.Slave()));
  fakes::TempDir board;
  fakes::TempDir node;
  node.Write("door32.sys", Door32(2, theirs.get(), 38400, 20, "\r\n"));
  node.Write("door.sys", DoorSys("COM1:", 38400, 20));
  node.Write("dorinfo1.def", "Host BBS\r\n");
  std::string drop = (node.path() / "door32.sys").string();

  RunResult run = RunAdapter(board.path(), pty.Slave(),
                             {"--node", node.path().string(), "--drop", drop}, {theirs.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  std::string fd = std::to_string(theirs.get());
  EXPECT_EQ(run.error_output, "gate-adapter: " + drop + " (--drop): level 20, speed 38400; "
                              "caller's line is the terminal on stdin " + pty.SlavePath() + ", the socket on descriptor " + fd +
                              " kept for the hang-up (comm type 2, handle " + fd +
                              " is a socket, stdin is a terminal: the host relays)\n");
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "38400", "20"));
  EXPECT_EQ(Com2Target(node), pty.SlavePath());
  EXPECT_EQ(HangupTarget(node), "/proc/self/fd/" + fd);
  EXPECT_TRUE(Names(board.path()).empty()) << "nothing is written in the working directory";

  // The next call on the node comes from a host that keeps no socket.
  node.Write("door32.sys", Door32(0, -1, 38400, 20));
  run = RunAdapter(node.path(), pty.Slave(), {"--drop", drop}, {theirs.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(Com2Target(node), pty.SlavePath());
  EXPECT_EQ(Names(node.path() / "dosdevices"), std::set<std::string>{"com2"})
      << "the earlier call's hang-up link is gone";
}

TEST(AdapterRun, OpenSerialPortHandedOverAsDescriptor) {
  Fd master(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(grantpt(master.get()), 0);
  ASSERT_EQ(unlockpt(master.get()), 0);
  Fd port(open(ptsname(master.get()), O_RDWR | O_NOCTTY));  // inherited, like a host's open port
  ASSERT_GE(port.get(), 0);
  fakes::TempDir node;
  node.Write("DOOR32.SYS", Door32(1, port.get(), 19200, 30));

  RunResult run = RunAdapter(node.path(), -1, {}, {port.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "19200", "30"));
  EXPECT_EQ(Com2Target(node), "/proc/self/fd/" + std::to_string(port.get()));
}

TEST(AdapterRun, LocalCallsWriteSpeedZeroAndDropOnlyAnEarlierCallsLink) {
  struct Case {
    const char* what;
    const char* drop_name;
    std::string drop;
    const char* com2_before;
    std::string com2_after;
    std::string name;
  };
  const Case cases[] = {
      {"door32 type 0, handle -1, no pty", "door32.sys", Door32(0, -1, 38400, 20), "/dev/pts/9",
       "", "Joe Caller"},
      {"door32 type 0 keeps a configured link", "DOOR32.SYS", Door32(0, 0, 0, 20), "/dev/ttyUSB0",
       "/dev/ttyUSB0", "Joe Caller"},
      {"door.sys COM0:", "door.sys", DoorSys("COM0:", 38400, 20), "/proc/self/fd/4", "",
       "Ann Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    node.Write(c.drop_name, c.drop);
    fs::create_directory(node.path() / "dosdevices");
    fs::create_symlink(c.com2_before, node.path() / "dosdevices" / "com2");

    RunResult run = RunAdapter(node.path());
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo(c.name, "0", "20"));
    EXPECT_EQ(Com2Target(node), c.com2_after);
  }
}

TEST(AdapterRun, DoorSysSerialPortFollowsTheNodesComLinkOrTheLinuxPort) {
  struct Case {
    const char* what;
    std::string port;
    const char* com_link_name;
    const char* com_link_target;
    std::string com2_after;
  };
  const Case cases[] = {
      {"COM1: without link, --line serial", "COM1:", nullptr, nullptr, "/dev/ttyS0"},
      {"COM1: with dosdevices/com1", "COM1:", "com1", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM3: with dosdevices/COM3", "COM3:", "COM3", "/dev/ttyACM0", "/dev/ttyACM0"},
      {"COM2: keeps a configured com2", "COM2:", "com2", "/dev/ttyUSB1", "/dev/ttyUSB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    node.Write("DOOR.SYS", DoorSys(c.port, 19200, 30));
    if (c.com_link_name) {
      fs::create_directory(node.path() / "dosdevices");
      fs::create_symlink(c.com_link_target, node.path() / "dosdevices" / c.com_link_name);
    }

    std::vector<std::string> args;
    if (!c.com_link_name) args = {"--line", "serial"};
    RunResult run = RunAdapter(node.path(), -1, args);
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Ann Other", "19200", "30"))
        << "nothing of the drop file's password line is copied";
    EXPECT_EQ(Com2Target(node), c.com2_after);
    if (c.com_link_name) {
      EXPECT_EQ(fs::read_symlink(node.path() / "dosdevices" / c.com_link_name), c.com_link_target)
          << "the configured link itself stays";
    }
  }
}

// A node directory that all doors share holds another door's drop file, days
// old, beside the fresh one: the fresh one's caller decides, whichever form
// it has, and the line names the other with its age.
TEST(AdapterRun, ReadsThisCallsDropFileAndPassesOverAnOlderOne) {
  struct Case {
    const char* what;
    const char* stale_name;
    std::string stale;
    const char* fresh_name;
    std::string fresh;
    std::string door_info;
  };
  const Case cases[] = {
      {"stale DOOR32.SYS beside a fresh DOOR.SYS", "DOOR32.SYS", Door32(0, -1, 2400, 99),
       "DOOR.SYS", DoorSys("COM1:", 38400, 20, "\n"), DoorInfo("Ann Other", "38400", "20")},
      {"stale DOOR.SYS beside a fresh DOOR32.SYS", "DOOR.SYS", DoorSys("COM1:", 2400, 99, "\n"),
       "DOOR32.SYS", Door32(0, -1, 38400, 20), DoorInfo("Joe Caller", "38400", "20")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Pty pty;
    ASSERT_TRUE(isatty(pty.Slave()));
    fakes::TempDir node;
    node.Write(c.fresh_name, c.fresh);
    node.Write(c.stale_name, c.stale);
    MakeOlder(node, c.stale_name, std::chrono::hours(72));

    RunResult run = RunAdapter(node.path(), pty.Slave());
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(run.error_output.rfind("gate-adapter: " + std::string(c.fresh_name) +
                                         " (the only one of this call; also there: " +
                                         c.stale_name + " (written 3 days ago)): level 20, speed"
                                         " 38400; ",
                                     0),
              0u)
        << run.error_output;
    EXPECT_EQ(node.Read("OTDOORS.DAT"), c.door_info);
    EXPECT_EQ(Com2Target(node), pty.SlavePath());
  }
}

// --line says what the host does, over the guess.
TEST(AdapterRun, LineOptionOverridesTheGuess) {
  auto [ours, theirs] = CallersSocket();
  std::string fd = std::to_string(theirs.get());
  e2e::Pty pty;
  ASSERT_TRUE(isatty(pty.Slave()));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int stdin_fd;
    std::string speed;
    std::string com2;
  };
  const Case cases[] = {
      {"socket:N on a terminal stdin", {"--line", "socket:" + fd}, pty.Slave(), "38400",
       "/proc/self/fd/" + fd},
      {"local on a terminal stdin", {"--line=local"}, pty.Slave(), "0", ""},
      {"stdio", {"--line", "stdio"}, pty.Slave(), "38400", pty.SlavePath()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    node.Write("door32.sys", Door32(2, -1, 0, 20));

    RunResult run = RunAdapter(node.path(), c.stdin_fd, c.args, {theirs.get()});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(Lines(run.error_output), 1) << run.error_output;
    EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", c.speed, "20"));
    EXPECT_EQ(Com2Target(node), c.com2);
    EXPECT_EQ(HangupTarget(node), "");
  }
}

// Sets the modification time of `relative` to `offset` from now (negative: in
// the past).
void SetModified(const fakes::TempDir& node, const char* relative, std::chrono::seconds offset) {
  fs::last_write_time(node.path() / relative, fs::file_time_type::clock::now() + offset);
}

// A drop file a host wrote for an earlier call (or one dated ahead of the
// clock) is not this call's: refused with its name and age, whether found
// in the node directory or named by --drop, and nothing of an earlier call is
// left for the gate. --max-age widens the bound.
TEST(AdapterRun, RefusesADropFileNotWrittenForThisCall) {
  using std::chrono::seconds;
  struct Case {
    const char* what;
    seconds offset;
    std::vector<std::string> args;
    int exit_code;
    std::string error_part;
  };
  const Case cases[] = {
      {"written two hours ago", -seconds(7200), {}, 1,
       "gate-adapter: DOOR32.SYS (the only drop file): written 2 h ago, more than 30 s before "
       "the door started: not this call's drop file\n"},
      {"named by --drop, three hours ago", -seconds(3 * 3600), {"--drop", "DOOR32.SYS"}, 1,
       "gate-adapter: DOOR32.SYS (--drop): written 3 h ago, more than 30 s before the door "
       "started: not this call's drop file\n"},
      {"dated two hours ahead of the clock", seconds(7230), {}, 1,
       "gate-adapter: DOOR32.SYS (the only drop file): dated 2 h ahead of the clock, more "
       "than 5 s: not this call's drop file\n"},
      {"dated 20 s ahead of the clock, whatever --max-age", seconds(20), {"--max-age", "3600"},
       1,
       "gate-adapter: DOOR32.SYS (the only drop file): dated 20 s ahead of the clock, more "
       "than 5 s: not this call's drop file\n"},
      {"a minute ago with --max-age 120", -seconds(60), {"--max-age", "120"}, 0, ""},
      {"written ten seconds ago", -seconds(10), {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    node.Write("DOOR32.SYS", Door32(0, -1, 38400, 90));
    SetModified(node, "DOOR32.SYS", c.offset);
    node.Write("OTDOORS.DAT", DoorInfo("Earlier Caller", "2400", "90"));

    RunResult run = RunAdapter(node.path(), -1, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.error_output;
    if (c.exit_code == 0) {
      EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "0", "90"));
      continue;
    }
    EXPECT_EQ(run.error_output, c.error_part);
    EXPECT_FALSE(fs::exists(node.path() / "OTDOORS.DAT")) << "an earlier call's file is gone";
  }
}

// Sets the modification time of each of `names` to `time`.
void SetTimes(const fakes::TempDir& node, const std::vector<const char*>& names,
              fs::file_time_type time) {
  for (const char* name : names) fs::last_write_time(node.path() / name, time);
}

// Magicka writes door32.sys, dorinfo1.def and door.sys one after the other
// within a second (on a file system with coarse times, all at one time):
// they are one call's files, and only door32.sys names the caller's socket,
// which the host leaves open in the door. Without --drop the adapter reads
// it, although door.sys is as new or newer, and says that the socket
// decided; without the socket, what did.
TEST(AdapterRun, OneCallsFilesGoByTheLiveSocketTheyName) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    milliseconds door32_age;
    milliseconds dorinfo_age;
    std::string without_socket;
  };
  const Case cases[] = {
      {"written one after the other", milliseconds(1000), milliseconds(500),
       "door.sys (newest; also there: door32.sys dorinfo1.def)"},
      {"all at one time", milliseconds(0), milliseconds(0),
       "door32.sys (as new as door.sys dorinfo1.def, and the form that tells most of the line;"
       " also there: door.sys dorinfo1.def)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [ours, theirs] = CallersSocket();
    e2e::Pty pty;
    ASSERT_TRUE(isatty(pty.Slave()));
    fakes::TempDir node;
    node.Write("door32.sys", Door32(2, theirs.get(), 38400, 20, "\r\n"));
    node.Write("dorinfo1.def", test_support::DorInfo1Def("20"));
    node.Write("door.sys", DoorSys("COM1:", 38400, 20));
    auto now = fs::file_time_type::clock::now();
    SetTimes(node, {"door.sys"}, now);
    SetTimes(node, {"door32.sys"}, now - c.door32_age);
    SetTimes(node, {"dorinfo1.def"}, now - c.dorinfo_age);

    RunResult run = RunAdapter(node.path(), pty.Slave(), {}, {theirs.get()});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    std::string fd = std::to_string(theirs.get());
    EXPECT_EQ(run.error_output.rfind("gate-adapter: door32.sys (names the caller's socket; also "
                                     "there: door.sys dorinfo1.def): level 20, speed 38400; "
                                     "caller's line is the terminal on stdin " + pty.SlavePath() +
                                         ", the socket on descriptor " + fd +
                                         " kept for the hang-up",
                                     0),
              0u)
        << run.error_output;
    EXPECT_EQ(HangupTarget(node), "/proc/self/fd/" + fd);

    theirs.Close();  // the same files without the socket
    run = RunAdapter(node.path(), pty.Slave());
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(run.error_output.rfind("gate-adapter: " + c.without_socket + ": ", 0), 0u)
        << run.error_output;
    EXPECT_EQ(HangupTarget(node), "");
  }
}

// A drop file left from an earlier call (or by hand) dated ahead of the
// clock looks newer than this call's: it neither hides this call's file nor
// is read for it, so the gate gets this call's level.
TEST(AdapterRun, AFileDatedAheadOfTheClockIsNotThisCalls) {
  using std::chrono::seconds;
  for (seconds ahead : {seconds(60), seconds(20)}) {
    SCOPED_TRACE(std::to_string(ahead.count()) + " s ahead");
    fakes::TempDir node;
    node.Write("DOOR32.SYS", Door32(0, -1, 38400, 5));
    node.Write("DOOR.SYS", DoorSys("COM0:", 38400, 20));
    SetModified(node, "DOOR32.SYS", ahead);

    RunResult run = RunAdapter(node.path());
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Ann Other", "0", "20"));
    EXPECT_EQ(run.error_output.rfind("gate-adapter: DOOR.SYS (the only one of this call; also "
                                     "there: DOOR32.SYS (dated " +
                                         std::to_string(ahead.count()) +
                                         " s ahead of the clock)): level 20, speed 0; local call",
                                     0),
              0u)
        << run.error_output;
  }
}

// Synchronet's socket doors get a passthru socket without telnet framing:
// the adapter leaves the mark that says so beside the line link, and takes it
// away on the next call whose socket speaks telnet, and on a failure.
TEST(AdapterRun, PlainMarkOnlyForASocketWithoutTelnet) {
  auto [ours, theirs] = CallersSocket();
  std::string fd = std::to_string(theirs.get());
  fakes::TempDir node;
  node.Write("DOOR32.SYS",
             test_support::Door32Sys("2", fd, "38400", "20", "\n", "Synchronet BBS for Linux"));

  RunResult run = RunAdapter(node.path(), -1, {}, {theirs.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_TRUE(run.error_output.ends_with(", no telnet framing (Synchronet's passthru socket)\n"))
      << run.error_output;
  fs::path mark = node.path() / "dosdevices/com2-plain";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mark)));
  EXPECT_EQ(fs::file_size(mark), 0u);

  node.Write("DOOR32.SYS", Door32(2, theirs.get(), 38400, 20));  // another host's socket door
  run = RunAdapter(node.path(), -1, {}, {theirs.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_TRUE(run.error_output.ends_with(", telnet framing (the caller's own connection)\n"))
      << run.error_output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));

  run = RunAdapter(node.path(), -1, {"--telnet", "no"}, {theirs.get()});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_TRUE(fs::exists(mark));
  run = RunAdapter(node.path(), -1, {"--telnet", "no"});  // the socket not handed down
  EXPECT_EQ(run.exit_code, 1) << run.error_output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
}

// A drop file that names the board gives the call's board file for the
// completion screen; the next call's drop file that names none takes it away,
// so no earlier call's name is shown.
TEST(AdapterRun, BoardNameFromTheDropFileIsTheCallsOwn) {
  e2e::Pty pty;
  ASSERT_TRUE(isatty(pty.Slave()));
  fakes::TempDir node;
  node.Write("DORINFO1.DEF",
             test_support::DorInfo1Def("20", "\r\n", "COM1", " ~9Dark `4Side\x1b "));

  RunResult run = RunAdapter(node.path(), pty.Slave());
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(node.Read("OTBOARD.DAT"), "9Dark 4Side\r\n");
  EXPECT_EQ(node.Read("OTDOORS.DAT"),
            "JOE CALLER\r\n\r\n\r\n\r\n38400\r\n\r\n\r\n\r\n\r\n\r\n20\r\n");
  EXPECT_EQ(Com2Target(node), pty.SlavePath());

  fs::remove(node.path() / "DORINFO1.DEF");
  node.Write("door32.sys", Door32(2, -1, 0, 20));
  run = RunAdapter(node.path(), pty.Slave());
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_FALSE(fs::exists(node.path() / "OTBOARD.DAT"));
}

// What the adapter makes per call must not let other users change the
// caller's level or line, whatever umask the host runs doors with.
TEST(AdapterRun, MakesNothingOthersCanWriteWhateverTheUmask) {
  e2e::Pty pty;
  ASSERT_TRUE(isatty(pty.Slave()));
  fakes::TempDir node;
  node.Write("door32.sys", Door32(2, -1, 0, 20));
  mode_t old_mask = umask(0);
  RunResult run = RunAdapter(node.path(), pty.Slave());
  umask(old_mask);
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  struct stat info {};
  ASSERT_EQ(stat((node.path() / "OTDOORS.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((node.path() / "dosdevices").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// A wrong command line is a usage error, --help and --version among other
// arguments included. A host that runs the adapter and then the gate starts
// the gate all the same, so the earlier call's files go from the node
// directory the adapter works in (--node's, else the working directory),
// wherever the fault stands: an earlier flagged caller's OTDOORS.DAT would
// let this caller pass by as them. N stands for the node directory.
TEST(AdapterRun, WrongCommandLineIsAUsageErrorAndLeavesNothingOfEarlierCalls) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool in_node = true;  // run in the node directory, else in another
  };
  const Case cases[] = {
      {"Magicka's node number and socket as they come", {"1", "7"}},
      {"an unknown option", {"--port", "2"}},
      {"an unknown line mode", {"--line", "pty"}},
      {"--help after an option", {"--line", "stdio", "--help"}},
      {"--version before an option", {"--version", "--max-age", "60"}},
      {"--help twice", {"--help", "--help"}},
      {"--node before the fault", {"--node", "N", "--line", "pty"}, false},
      {"--node after the fault", {"--telnet", "on", "--node", "N"}, false},
      {"--node after an unknown argument", {"extra", "--node=N"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    fakes::TempDir elsewhere;
    node.Write("door32.sys", Door32(0, -1, 0, 20));
    node.Write("OTDOORS.DAT", DoorInfo("Earlier Caller", "2400", "20"));
    node.Write("otcaller.dat", "5\r\nEarlier Caller\r\n");
    node.Write("OTBOARD.DAT", "Earlier Board\r\n");
    MakeLink(node, "com2", "/proc/self/fd/5");
    MakeLink(node, "com2-hangup", "/proc/self/fd/6");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      std::string word = arg;
      if (std::size_t at = word.find('N'); at != std::string::npos && word.back() == 'N') {
        word.replace(at, 1, node.path().string());
      }
      args.push_back(word);
    }

    RunResult run = RunAdapter(c.in_node ? node.path() : elsewhere.path(), -1, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.error_output.find("usage: gate-adapter [--node DIR] [--drop FILE] [--line "),
              std::string::npos)
        << run.error_output;
    EXPECT_EQ(Names(node.path()), (std::set<std::string>{"door32.sys", "dosdevices"}));
    EXPECT_TRUE(Names(node.path() / "dosdevices").empty());
    EXPECT_TRUE(Names(elsewhere.path()).empty());
  }
  // A --node that names no directory leaves the working directory alone.
  fakes::TempDir here;
  here.Write("OTDOORS.DAT", DoorInfo("Earlier Caller", "2400", "20"));
  RunResult run = RunAdapter(here.path(), -1, {"--line", "stdio", "--node"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(fs::exists(here.path() / "OTDOORS.DAT")) << "not the adapter's node directory";
}

// An adapter killed part-way through writing the call's files (the sysop's
// kill -9, the out-of-memory killer) leaves no OTDOORS.DAT, neither this
// call's nor the earlier call's, so a gate a host starts next ends quietly
// instead of taking this caller for the earlier one.
TEST(AdapterRun, AKilledAdapterLeavesNoOtdoorsDat) {
  fakes::TempDir node;
  node.Write("DOOR.SYS", DoorSys("COM0:", 0, 10));
  node.Write("OTDOORS.DAT", DoorInfo("Earlier Caller", "2400", "20"));
  node.Write("OTCALLER.DAT", "5\r\nEarlier Caller\r\n");

  RunResult run = RunAdapter(node.path(), -1, {}, {},
                             {{"LD_PRELOAD", KILL_WRITE_LIBRARY},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                              {"DOOR_TEST_KILL_FILE", ".OTCALLER.DAT.*"},
                              {"DOOR_TEST_KILL_AT_WRITE", "1"}});
  EXPECT_EQ(run.exit_code, -1) << "not killed: " << run.error_output;
  EXPECT_FALSE(fs::exists(node.path() / "OTDOORS.DAT"));
}

TEST(AdapterRun, FailsWithOneLineWhenTheDropFileIsMissingOrUnusable) {
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;  // empty: a directory of that name
    std::vector<std::string> args;
    std::string error_part;
  };
  const Case cases[] = {
      {"no drop file", nullptr, "", {}, "no DOOR32.SYS, DOOR.SYS, DORINFO1.DEF or CHAIN.TXT in"},
      {"no level", "door.sys", "COM1:\n2400\n", {}, "door.sys (the only drop file): no security "
       "level on line 15"},
      {"drop file is a directory", "DOOR32.SYS/", "", {}, "DOOR32.SYS is not a regular file"},
      {"a modem port without its link, stdin no terminal", "DOOR.SYS",
       DoorSys("COM1:", 19200, 20), {}, "COM1: without a dosdevices/com1 port link, stdin is no "
       "terminal"},
      {"--line stdio without a terminal", "door32.sys", Door32(0, -1, 0, 20), {"--line", "stdio"},
       "--line stdio: stdin is no terminal"},
      {"--drop naming a missing file", "door32.sys", Door32(0, -1, 0, 20),
       {"--drop", "/nonexistent/door32.sys"}, "cannot open /nonexistent/door32.sys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    if (c.name && !c.bytes.empty()) node.Write(c.name, c.bytes);
    if (c.name && c.bytes.empty()) fs::create_directory(node.path() / c.name);
    node.Write("OTDOORS.DAT", DoorInfo("Earlier Caller", "2400", "20"));
    MakeLink(node, "com2-hangup", "/proc/self/fd/6");

    RunResult run = RunAdapter(node.path(), -1, c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
        << run.error_output;
    EXPECT_NE(run.error_output.find(c.error_part), std::string::npos) << run.error_output;
    EXPECT_FALSE(fs::exists(node.path() / "OTDOORS.DAT")) << "an earlier call's file is gone";
    EXPECT_EQ(HangupTarget(node), "") << "an earlier call's hang-up link is gone";
  }
}

}  // namespace
