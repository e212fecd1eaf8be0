// Runs the real gate-adapter in a temporary node directory, with the
// descriptors a host would hand it, and checks the files and links it leaves.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"

namespace {

namespace fs = std::filesystem;

// What one run of the adapter gave.
struct RunResult {
  int exit_code = -1;
  std::string error_output;
};

// A descriptor closed at the end of the test.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Runs the adapter in `node` with `stdin_fd` as its standard input (/dev/null
// when -1); every descriptor of the test without close-on-exec is inherited.
RunResult RunAdapter(const fs::path& node, int stdin_fd = -1) {
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int input = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
    int output = open("/dev/null", O_WRONLY);
    if (chdir(node.c_str()) != 0 || dup2(input, STDIN_FILENO) < 0 ||
        dup2(output, STDOUT_FILENO) < 0 || dup2(err_pipe[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    execl(ADAPTER_BINARY, "gate-adapter", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err_pipe[1]);
  RunResult result;
  char buffer[512];
  for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) > 0;) {
    result.error_output.append(buffer, static_cast<std::size_t>(n));
  }
  close(err_pipe[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

// Where dosdevices/com2 points; empty when it is no symlink.
std::string Com2Target(const fakes::TempDir& node) {
  std::error_code error;
  auto target = fs::read_symlink(node.path() / "dosdevices" / "com2", error);
  return error ? std::string() : target.string();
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

// A DOOR32.SYS with LF line ends, as Linux hosts write it.
std::string Door32(int type, int handle, int speed, int level) {
  return std::to_string(type) + "\n" + std::to_string(handle) + "\n" + std::to_string(speed) +
         "\nHost 1.0\n7\nJoe Caller\njoe\n" + std::to_string(level) + "\n60\n1\n1\n";
}

// A DOOR.SYS with CR LF line ends: port, speed, ..., name on 10, level on 15.
std::string DoorSys(const std::string& port, int speed, int level) {
  std::string text = port + "\r\n" + std::to_string(speed) + "\r\n";
  const char* middle[] = {"8", "1", "38400", "Y", "N", "Y", "Y", "Ann Other", "Town",
                          "555", "555", "secret"};
  for (const char* line : middle) text += std::string(line) + "\r\n";
  return text + std::to_string(level) + "\r\n12\r\n01/01/99\r\n3600\r\n60\r\nGR\r\n";
}

TEST(AdapterRun, SocketHandedOverAcrossExecBecomesTheGatesLine) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // no CLOEXEC: the adapter inherits it
  Fd ours(pair[0]);
  Fd theirs(pair[1]);
  fakes::TempDir node;
  node.Write("door32.sys", Door32(2, theirs.get(), 0, 20));
  node.Write("OTDOORS.DAT", "an earlier call's file");

  RunResult run = RunAdapter(node.path());
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.error_output, "");
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "38400", "20"))
      << "speed 0 on a remote call becomes a speed that opens the line";
  EXPECT_EQ(Com2Target(node), "/proc/self/fd/" + std::to_string(theirs.get()));
  EXPECT_EQ(Names(node.path()), (std::set<std::string>{"OTDOORS.DAT", "door32.sys", "dosdevices"}));
  EXPECT_EQ(Names(node.path() / "dosdevices"), std::set<std::string>{"com2"});
}

TEST(AdapterRun, RefusesASocketHandleThatIsNoSocketAndLeavesNothingOfEarlierCalls) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  struct Case {
    const char* what;
    int handle;
  };
  for (const Case& c : {Case{"a pipe", read_end.get()}, Case{"not open", 1000}}) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    node.Write("DOOR32.SYS", Door32(2, c.handle, 38400, 20));
    node.Write("otdoors.dat", DoorInfo("Earlier Caller", "2400", "20"));
    fs::create_directory(node.path() / "dosdevices");
    fs::create_symlink("/dev/pts/9", node.path() / "dosdevices" / "com2");

    RunResult run = RunAdapter(node.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
        << run.error_output;
    EXPECT_NE(run.error_output.find("not an open socket"), std::string::npos) << run.error_output;
    EXPECT_EQ(Names(node.path()), (std::set<std::string>{"DOOR32.SYS", "dosdevices"}));
    EXPECT_TRUE(Names(node.path() / "dosdevices").empty());
  }
}

TEST(AdapterRun, StdioHostWithAPtyOnStandardInputLinksThatPty) {
  Fd master(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(grantpt(master.get()), 0);
  ASSERT_EQ(unlockpt(master.get()), 0);
  std::string slave_name = ptsname(master.get());
  Fd slave(open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(slave.get(), 0);
  fakes::TempDir node;
  node.Write("door32.sys", Door32(0, -1, 0, 100));
  fs::create_directory(node.path() / "dosdevices");
  fs::create_symlink("/proc/self/fd/5", node.path() / "dosdevices" / "com2");

  RunResult run = RunAdapter(node.path(), slave.get());
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "38400", "100"));
  EXPECT_EQ(Com2Target(node), slave_name) << "the earlier link is replaced";
  EXPECT_EQ(Names(node.path() / "dosdevices"), std::set<std::string>{"com2"});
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

  RunResult run = RunAdapter(node.path());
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
      {"COM1: without link", "COM1:", nullptr, nullptr, "/dev/ttyS0"},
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

    RunResult run = RunAdapter(node.path());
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

TEST(AdapterRun, PrefersDoor32SysWhenBothDropFilesExist) {
  fakes::TempDir node;
  node.Write("DOOR.SYS", DoorSys("COM1:", 2400, 99));
  node.Write("door32.sys", Door32(0, 0, 0, 20));

  RunResult run = RunAdapter(node.path());
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(node.Read("OTDOORS.DAT"), DoorInfo("Joe Caller", "0", "20"));
}

TEST(AdapterRun, FailsWithOneLineWhenTheDropFileIsMissingOrUnusable) {
  struct Case {
    const char* what;
    const char* name;
    const char* bytes;
    std::string error_part;
  };
  const Case cases[] = {
      {"no drop file", nullptr, nullptr, "no DOOR32.SYS or DOOR.SYS"},
      {"no level", "door.sys", "COM1:\n2400\n", "line 15"},
      {"drop file is a directory", "DOOR32.SYS/", nullptr, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir node;
    if (c.name && c.bytes) node.Write(c.name, c.bytes);
    if (c.name && !c.bytes) fs::create_directory(node.path() / c.name);
    node.Write("OTDOORS.DAT", DoorInfo("Earlier Caller", "2400", "20"));

    RunResult run = RunAdapter(node.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
        << run.error_output;
    EXPECT_NE(run.error_output.find(c.error_part), std::string::npos) << run.error_output;
    EXPECT_FALSE(fs::exists(node.path() / "OTDOORS.DAT")) << "an earlier call's file is gone";
  }
}

}  // namespace
