// The launcher parts the end-to-end tests and host stand-ins are built from:
// a child gets exactly the descriptors, directory and environment it is
// given; a start that fails is reported; a wait ends at its deadline; and a
// host that relays a pty to the caller's connection is a few lines.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "e2e/child_process.h"
#include "e2e/door_texts.h"
#include "e2e/endpoint.h"
#include "e2e/exit_checks.h"
#include "e2e/hosted_door.h"
#include "e2e/loopback.h"
#include "e2e/pty.h"
#include "e2e/pump.h"
#include "fakes/fake_platform.h"
#include "support/host_files.h"

namespace {

using e2e::ChildProcess;
using e2e::Command;
using e2e::Endpoint;
using e2e::Fd;
using e2e::Millis;
using e2e::Pump;
using namespace e2e::door_texts;

// Lists the shell's own descriptors ("... 3 -> /path" lines, read by ls so
// that the listing itself opens none in the shell), then its working
// directory and one variable of its environment.
constexpr const char* kReport =
    "ls -l /proc/$$/fd; echo \"dir $(pwd)\"; echo \"mark $LAUNCHER_MARK\"";

// Runs `command` with its standard output on a pipe and returns all it wrote.
std::string OutputOf(Command command) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) e2e::SystemError("pipe2");
  Fd read_end(out[0]);
  Fd write_end(out[1]);
  command.fds[STDOUT_FILENO] = write_end.get();
  ChildProcess child(command);
  write_end.Close();
  Endpoint output(read_end.get());
  Pump pump;
  pump.Watch(output);
  pump.Watch(child);
  EXPECT_TRUE(pump.Until([&] { return output.AtEnd() && !child.Running(); }));
  return output.Received();
}

// Two files swap their numbers on the way down, one is handed down twice,
// and a descriptor of the test that is not close-on-exec stays behind.
TEST(Launcher, ChildGetsExactlyItsDescriptorsDirectoryAndEnvironment) {
  fakes::TempDir dir;
  dir.Write("a", "");
  dir.Write("b", "");
  Fd a(open((dir.path() / "a").c_str(), O_RDONLY | O_CLOEXEC));
  Fd b(open((dir.path() / "b").c_str(), O_RDONLY | O_CLOEXEC));
  Fd stray(open((dir.path() / "a").c_str(), O_RDONLY));
  ASSERT_GE(a.get(), 0);
  ASSERT_GE(b.get(), 0);
  ASSERT_GE(stray.get(), 0);
  constexpr int kHigh = 40;
  Command command;
  command.argv = {"/bin/sh", "-c", kReport};
  command.dir = dir.path();
  command.fds = {{a.get(), b.get()}, {b.get(), a.get()}, {kHigh, a.get()}};
  command.env = {{"LAUNCHER_MARK", "handed down"}};

  std::map<std::string, std::string> fds;
  std::string dir_line;
  std::string mark_line;
  std::istringstream lines(OutputOf(command));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("dir ")) {
      dir_line = line.substr(4);
    } else if (line.starts_with("mark ")) {
      mark_line = line.substr(5);
    } else if (auto arrow = line.find(" -> "); arrow != std::string::npos) {
      std::size_t name = line.rfind(' ', arrow - 1) + 1;
      fds[line.substr(name, arrow - name)] = line.substr(arrow + 4);
    }
  }
  const std::string path_a = (dir.path() / "a").string();
  const std::string path_b = (dir.path() / "b").string();
  EXPECT_EQ(fds.size(), 6u) << testing::PrintToString(fds);
  EXPECT_EQ(fds["0"], "/dev/null");
  EXPECT_TRUE(fds["1"].starts_with("pipe:")) << fds["1"];
  EXPECT_EQ(fds["2"], "/dev/null");
  EXPECT_EQ(fds[std::to_string(a.get())], path_b);
  EXPECT_EQ(fds[std::to_string(b.get())], path_a);
  EXPECT_EQ(fds[std::to_string(kHigh)], path_a);
  EXPECT_FALSE(fds.contains(std::to_string(stray.get()))) << "an unasked descriptor came down";
  EXPECT_EQ(dir_line, dir.path().string());
  EXPECT_EQ(mark_line, "handed down");
}

// A step that fails between fork and exec is an exception naming it, not an
// exit code the test would have to guess at.
TEST(Launcher, AStartThatFailsNamesTheStep) {
  struct Case {
    const char* what;
    Command command;
    std::string step;
  };
  Command missing_program;
  missing_program.argv = {"/nonexistent/program"};
  Command missing_dir;
  missing_dir.argv = {"/bin/true"};
  missing_dir.dir = "/nonexistent/dir";
  Command missing_stdio;
  missing_stdio.argv = {"/bin/true"};
  missing_stdio.stdio = "/nonexistent/tty";
  const Case cases[] = {
      {"no program", missing_program, "exec"},
      {"no directory", missing_dir, "chdir"},
      {"no stdio file", missing_stdio, "open the standard input and output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ChildProcess child(c.command);
      ADD_FAILURE() << "the child started";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.step), std::string::npos) << error.what();
    }
  }
}

// A wait gives up at its deadline with the child still running; killing it
// reaps it.
TEST(Launcher, WaitEndsAtItsDeadlineAndKillReaps) {
  Command command;
  command.argv = {"/bin/sleep", "60"};
  ChildProcess child(command);
  EXPECT_FALSE(child.Wait(Millis(20)).has_value());
  EXPECT_TRUE(child.Running());
  child.Kill();
  ASSERT_TRUE(child.Status().has_value());
  EXPECT_FALSE(child.Status()->exited);
  EXPECT_EQ(child.Status()->signal, SIGKILL);
}

// A host that runs its doors on a pty and relays the pty to the caller's TCP
// connection: the caller logs in over the relay, the door ends with 0, and
// the host still has the caller afterwards.
TEST(Launcher, HostRelaysAPtyToTheCallersConnection) {
  e2e::NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("door32.sys", test_support::Door32Sys("0", "-1", "0", "20", "\n"));
  e2e::Pty pty;
  e2e::LoopbackConnection connection = e2e::ConnectOverLoopback();

  Endpoint door_side(pty.Master());
  Endpoint host_side(connection.host.get());

  Command command = e2e::AdapterThenGateCommand();
  command.stdio = pty.SlavePath();
  command.controlling_terminal = true;
  e2e::HostedDoor door(node, command, connection.caller.get());
  door.Loop().Relay(door_side, host_side);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send("1234\r"));
  ASSERT_TRUE(door.WaitForText("Password:")) << door.Screen().Text();
  ASSERT_TRUE(door.Send("secret99\r"));
  e2e::ExpectExited(door, 0);

  EXPECT_TRUE(door.Screen().Contains(kAccepted)) << door.Screen().Text();
  EXPECT_NE(door_side.Received().find(kAccepted), std::string::npos)
      << "what was relayed is kept on the side it was read from";
  EXPECT_EQ(host_side.Received(), "1234\rsecret99\r");
  ASSERT_TRUE(host_side.WriteAll("\r\nback at the board\r\n"));
  EXPECT_TRUE(door.WaitForText("back at the board")) << door.Screen().Text();
}

}  // namespace
