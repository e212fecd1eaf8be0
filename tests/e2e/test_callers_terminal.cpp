// The door as callers of today see it: on an xterm-class terminal (libvterm
// clears the screen as xterm does, leaving the cursor where it was; and a
// real tmux pane), each screen starts at the top, Backspace sent as DEL
// mends a typo, and the caller goes back to the board in default colours.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"

namespace {

using e2e::CallSetup;
using e2e::DoorRun;
using e2e::VtScreen;
using namespace e2e::door_texts;

const std::string kDel = "\x7f";

// The caller's screen after the door ended, with one more character printed
// by the board: it shows in the attributes the door left the terminal in.
e2e::CellColors ColorsTheBoardPrintsIn(const DoorRun& door) {
  VtScreen screen(false);
  screen.Feed(door.Received());
  int row = screen.CursorRow();
  int col = screen.CursorCol();
  screen.Feed("B");
  return screen.Colors(row, col);
}

struct ScreenCase {
  const char* name;
  std::string level;
  std::string keys;
  // The screen the call ends on starts at the top: its title on row 1, or on
  // row 2 below the line end that follows the clear on the acceptance screen.
  int title_row;
  std::string title;
  int exit_status;
  bool handed_back;  // the caller stays connected and goes back to the board
};

class Screens : public testing::TestWithParam<ScreenCase> {};

TEST_P(Screens, StartAtTheTopAndHandTheCallerBackInDefaultColours) {
  const ScreenCase& c = GetParam();
  CallSetup setup;
  setup.level = c.level;
  DoorRun door(setup);
  if (!c.keys.empty()) {
    ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.CallerScreen().Text();
    door.Send(c.keys);
  }
  e2e::ExpectExited(door, c.exit_status);

  EXPECT_EQ(door.CallerScreen().Row(c.title_row), c.title) << door.CallerScreen().Text();
  if (c.handed_back) {
    EXPECT_TRUE(door.Received().ends_with("\x1b[0m")) << "the reset is the last thing sent";
    EXPECT_EQ(ColorsTheBoardPrintsIn(door), e2e::CellColors{});
  } else {
    EXPECT_EQ(door.Received().find("\x1b[0m"), std::string::npos) << "nothing after a hang-up";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Screens,
    testing::Values(
        ScreenCase{"PassBy", "5", "", 1, "  Ostrel Security Guard v1.0", e2e::kCallerGoesOn,
                   true},
        // The account number typed with one wrong character, mended with DEL.
        ScreenCase{"AcceptedAfterADelMendedTheAccount", "20", "12x" + kDel + "34\rsecret99\r", 2,
                   "  Ostrel Security Guard v1.0", e2e::kCallerGoesOn, true},
        ScreenCase{"Rejected", "20", "9999\rn", 1, "Ostrel Security Guard", e2e::kRejected,
                   false}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

// The password takes DEL as Backspace too: the mended password gets in.
TEST(CallersTerminal, DelMendsAPassword) {
  DoorRun door;
  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("1234\r");
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt));
  door.Send("secret9x" + kDel + "9\r");
  e2e::ExpectExited(door, e2e::kCallerGoesOn);
  EXPECT_TRUE(door.CallerScreen().Contains(kAccepted));
}

// A tmux session whose one pane is the caller's terminal: the door's line is
// the pane's own terminal, keys come from send-keys, the screen from
// capture-pane.
class TmuxPane {
 public:
  TmuxPane() : socket_("gate-e2e-" + std::to_string(getpid())) {
    ok_ = Tmux("new-session -d -x 80 -y 25 'exec sleep 600'") == 0;
    if (ok_) tty_ = Output("display-message -p '#{pane_tty}'");
    while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    ok_ = ok_ && !tty_.empty();
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool ok() const { return ok_; }
  const std::string& Tty() const { return tty_; }
  // The pane as text (-e: with its colours as SGR sequences).
  std::string Capture(bool colours = false) {
    return Output(std::string("capture-pane -p") + (colours ? " -e" : ""));
  }
  void SendKeys(const std::string& keys) { Tmux("send-keys -l '" + keys + "'"); }
  void SendKey(const std::string& name) { Tmux("send-keys " + name); }
  // Waits until the pane shows `text`.
  bool WaitFor(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Capture().find(text) != std::string::npos) return true;
      Tmux("wait-for -S none");  // a round trip to the server, no sleep
    }
    return false;
  }

 private:
  int Tmux(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string Output(const std::string& args) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    return out;
  }

  std::string socket_;
  std::string tty_;
  bool ok_ = false;
};

// Line `n` (from 1) of `text`.
std::string Line(const std::string& text, int n) {
  std::size_t start = 0;
  for (int i = 1; i < n && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

// The colours of the first cell of `text` in a pane captured with its
// colours, rendered again by a terminal emulator.
e2e::CellColors ColorsOf(const std::string& coloured_capture, std::string_view text) {
  std::string bytes;
  for (char ch : coloured_capture) bytes += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  VtScreen screen(true);
  screen.Feed(bytes);
  for (int row = 1; row <= e2e::kRows; ++row) {
    std::size_t col = screen.Row(row).find(text);
    if (col != std::string::npos) return screen.Colors(row, static_cast<int>(col) + 1);
  }
  return {-2, -2, true};
}

TEST(CallersTerminal, ATmuxPaneShowsEachScreenFromTheTopAndGetsItsColoursBack) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane;
  ASSERT_TRUE(pane.ok()) << "tmux did not start";
  CallSetup setup;
  setup.caller_line = false;
  setup.prepare = [&](e2e::NodeDir& node) { node.LinkCom2(pane.Tty()); };
  DoorRun door(setup);

  ASSERT_TRUE(pane.WaitFor(kAccountPrompt)) << pane.Capture();
  pane.SendKeys("12x");
  pane.SendKey("BSpace");  // tmux sends DEL for it, as xterm does
  pane.SendKeys("34");
  pane.SendKey("Enter");
  ASSERT_TRUE(pane.WaitFor(kPasswordPrompt)) << pane.Capture();
  EXPECT_NE(pane.Capture().find("Account Number: 1234\n"), std::string::npos) << pane.Capture();
  pane.SendKeys("secret99");
  pane.SendKey("Enter");
  ASSERT_TRUE(pane.WaitFor("Returning you to Tamberlyn BBS")) << pane.Capture();
  e2e::ExpectExited(door, e2e::kCallerGoesOn);

  std::string screen = pane.Capture();
  EXPECT_EQ(Line(screen, 2), "  Ostrel Security Guard v1.0") << screen;
  // The board's next text, written to the pane after the door: no colour.
  int tty = open(pane.Tty().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0);
  ASSERT_EQ(write(tty, "BOARD", 5), 5);
  close(tty);
  ASSERT_TRUE(pane.WaitFor("BOARD"));
  std::string coloured = pane.Capture(true);
  EXPECT_EQ(ColorsOf(coloured, "BOARD"), e2e::CellColors{}) << testing::PrintToString(coloured);
  EXPECT_NE(ColorsOf(coloured, "Returning"), e2e::CellColors{}) << "the door's own text is coloured";
  std::printf("%s", coloured.c_str());
}

}  // namespace
