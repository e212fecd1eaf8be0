// The door command's command line as hosts give it, and what it makes of how
// the adapter and the gate ended.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "rungate/gate_child.h"
#include "rungate/options.h"
#include "rungate/outcome.h"

namespace {

using rungate::ChildEnd;
using rungate::Outcome;

// Each host's door command, as the host's own words become its arguments.
TEST(DoorCommandOptions, EachHostsCommandLine) {
  // Each row pairs the raw words with the node directory, the adapter's arguments and the
  // fail-closed flag expected of them. The words are string views of literals, which live as long
  // as the program, so the table may hold them.
  struct Case {
    const char* host;
    std::vector<std::string_view> args;
    std::string node_dir;
    // The adapter's options go on in two-word form whichever spelling came in: --drop=X is handed
    // on as --drop and X. Values for --secure and --drive-c are kept back, so the row that gives
    // them expects the --drop pair alone.
    std::vector<std::string> adapter_args;
    bool fail_closed;
  };
  // A directory is kept as written, trailing slash included. Under --nodes the number is joined to
  // the base: /srv/bbs and 12 make /srv/bbs/node12, a base that ends in a slash gets no second
  // one, and 007 becomes node7. A second number is the socket: a bare --line socket takes it up as
  // socket:9, while --line stdio leaves it out.
  const Case cases[] = {
      {"Synchronet: %N and %F",
       {"--fail-closed", "/sbbs/node1/", "--drop", "/sbbs/temp/node1/DOOR32.SYS"},
       "/sbbs/node1/",
       {"--drop", "/sbbs/temp/node1/DOOR32.SYS"},
       true},
      {"WWIV: node%N and %E",
       {"/srv/bbs/node1", "--drop=/wwiv/e/1/temp/door32.sys"},
       "/srv/bbs/node1",
       {"--drop", "/wwiv/e/1/temp/door32.sys"},
       false},
      {"ENiGMA: --nodes and {node}",
       {"--nodes", "/srv/bbs", "12", "--drop", "/enigma/drop/node12/door32.sys", "--secure",
        "../SECURE.DAT", "--drive-c", "../drive_c"},
       "/srv/bbs/node12",
       {"--drop", "/enigma/drop/node12/door32.sys"},
       false},
      {"Magicka's stdio door: node number and socket appended",
       {"--nodes", "/srv/magicka/", "--drop", "door32.sys", "--line", "stdio", "1", "7"},
       "/srv/magicka/node1",
       {"--drop", "door32.sys", "--line", "stdio"},
       false},
      {"Magicka's socket door: the socket it passes is the line",
       {"--nodes", "/srv/magicka", "--line", "socket", "--telnet", "yes", "3", "9"},
       "/srv/magicka/node3",
       {"--line", "socket:9", "--telnet", "yes"},
       false},
      {"a leading zero in the node number", {"--nodes", "/b", "007"}, "/b/node7", {}, false},
      {"--max-age passed on", {"n1", "--max-age", "90"}, "n1", {"--max-age", "90"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    rungate::ParsedOptions parsed = rungate::ParseOptions(c.args);
    // A refused command line ends the test here, because its options would make the checks below
    // meaningless.
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(rungate::NodeDirectory(parsed.options), c.node_dir);
    EXPECT_EQ(parsed.options.adapter_args, c.adapter_args);
    EXPECT_EQ(parsed.options.fail_closed, c.fail_closed);
  }
  // The row is picked by position, so it must stay third in the table; a row put in before it
  // would make these checks read another host's options.
  auto enigma = rungate::ParseOptions(cases[2].args).options;
  EXPECT_EQ(enigma.secure, "../SECURE.DAT");
  EXPECT_EQ(enigma.drive_c, "../drive_c");
}

TEST(DoorCommandOptions, AWrongCommandLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no node directory given"},
      {{"--fail-closed"}, "no node directory given"},
      {{"n1", "7", "extra"}, "unknown argument extra"},
      {{"n1", "sock"}, "the socket sock is not a descriptor number"},
      {{"--nodes", "/b", "one"}, "--nodes: the node one is not a number"},
      {{"--nodes", "/b", "123456"}, "--nodes: the node 123456 is not a number"},
      {{"n1", "--close"}, "unknown option --close"},
      {{"n1", "--node", "x"}, "--node: the node is given as NODE (or a number with --nodes)"},
      {{"n1", "--drop"}, "--drop needs a value"},
      {{"n1", "--secure="}, "--secure needs a value"},
      {{"n1", "--line", "pty"}, "--line pty: not auto, stdio, socket[:N], serial[:N] or local"},
      {{"n1", "--telnet", "maybe"}, "--telnet maybe: not auto, yes or no"},
      {{"n1", "--max-age", "0"}, "--max-age 0: not a number of seconds from 1 to 86400"},
      {{"--fail-closed", "--help", "n1"}, "--help is given alone, not among other arguments"},
      {{"n1", "--version"}, "--version is given alone, not among other arguments"},
      {{"--version", "--help"}, "--version is given alone, not among other arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(rungate::ParseOptions(c.args).error, c.error);
  }
  EXPECT_TRUE(rungate::ParseOptions({"--help"}).options.help);
  EXPECT_TRUE(rungate::ParseOptions({"--version"}).ok());
  EXPECT_FALSE(rungate::ParseOptions({"n1", "--help"}).options.help);
}

// After the first thing wrong the rest is still read: a door command asked
// to fail closed needs the node and the socket to hang the caller up.
TEST(DoorCommandOptions, AWrongCommandLineStillTellsTheNodeAndTheSocket) {
  const std::vector<std::string_view> cases[] = {
      {"--bogus", "n1", "7", "--fail-closed"},
      {"--node", "x", "n1", "7", "--fail-closed"},
      {"--max-age", "0", "n1", "--fail-closed", "7"},
      {"--fail-closed", "n1", "7", "extra", "--drop"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    rungate::ParsedOptions parsed = rungate::ParseOptions(args);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.options.node, "n1");
    EXPECT_EQ(parsed.options.socket, "7");
    EXPECT_TRUE(parsed.options.fail_closed);
  }
  EXPECT_EQ(rungate::ParseOptions({"--bogus", "n1", "--close"}).error, "unknown option --bogus")
      << "the first thing wrong is told";
}

// The gate's status passes through; a gate killed by a signal may have been
// in the middle of a rejection, so it is one; a caller the gate could not
// challenge is hung up only when told to fail closed. The line says what the
// gate did, not what the hang-up did: that has lines of its own. The
// allocation-free answers of the last way out agree with the outcome.
TEST(GateOutcome, TheGatesStatusAndWhatIsDoneAboutIt) {
  struct Case {
    const char* what;
    ChildEnd gate;
    bool fail_closed;
    int status;
    bool hang_up;
    std::string text;
  };
  const Case cases[] = {
      {"passed or accepted", ChildEnd{true, 0, 0}, true, 0, false,
       "the gate ended 0: the caller goes on"},
      {"rejected: a hang-up asked of the host whatever the line", ChildEnd{true, 1, 0}, false, 1,
       true, "the gate ended 1: the caller was rejected"},
      {"the gate's quiet ending", ChildEnd{true, 2, 0}, false, 2, false,
       "the gate ended 2: the caller was not challenged and goes on (no --fail-closed)"},
      {"the gate's quiet ending, failing closed", ChildEnd{true, 2, 0}, true, 2, true,
       "the gate ended 2: the caller was not challenged (--fail-closed)"},
      {"an exit status the gate never gives", ChildEnd{true, 127, 0}, true, 2, true,
       "the gate ended 127: the caller was not challenged (--fail-closed)"},
      {"the gate killed", ChildEnd{false, 0, SIGKILL}, false, 1, true,
       "the gate was killed by SIGKILL: taken as a rejection"},
      {"the gate crashed", ChildEnd{false, 0, SIGSEGV}, true, 1, true,
       "the gate was killed by SIGSEGV: taken as a rejection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = rungate::GateOutcome(c.gate, c.fail_closed);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.hang_up, c.hang_up);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(rungate::GateStatus(c.gate), c.status);
    EXPECT_EQ(rungate::GateHangsUp(c.gate, c.fail_closed), c.hang_up);
  }
  Outcome before = rungate::NotChallenged("a hang-up signal came before the gate started", true);
  EXPECT_EQ(before.status, 2);
  EXPECT_TRUE(before.hang_up);
  EXPECT_EQ(before.text,
            "a hang-up signal came before the gate started: the caller was not challenged "
            "(--fail-closed)");
  Outcome host_gone = rungate::HostGoneBeforeTheGate();
  EXPECT_EQ(host_gone.status, 2);
  EXPECT_TRUE(host_gone.hang_up) << "whatever --fail-closed says";
}

// Where no signal descriptor can be had (no descriptor left to the door
// command), the host's hang-up is still taken from the mask, and the log is
// told how the signals are watched. Run in a child, whose limit it lowers.
TEST(CallWatch, TakesTheHostsHangUpWithoutASignalDescriptor) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rungate::CallWatch watch;
    int lowest = dup(STDIN_FILENO);
    close(lowest);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    setrlimit(RLIMIT_NOFILE, &limit);
    watch.Open();
    kill(getpid(), SIGHUP);
    bool taken = watch.HangUpCame();
    std::vector<std::string> notes = watch.TakeNotes();
    bool said = !notes.empty() && notes.front().starts_with("cannot watch the host's signals: ");
    bool told = notes.size() > 1 && notes.back().starts_with("SIGHUP from process ");
    _exit(taken && said && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
