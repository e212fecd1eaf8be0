// The operator's terminal display: the frames EncodeFrame writes keep a real
// terminal emulator equal to the screen model, cost nothing when unchanged,
// fit a smaller terminal, redraw after a resize, and never block the door on
// a terminal that stopped reading.

#include "platform/console/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/cp437.h"
#include "support/pseudo_terminal.h"

namespace {

using platform::EncodeFrame;
using platform::kScreenCols;
using platform::kScreenRows;
using platform::ScreenModel;
using platform::TerminalSize;
using std::string_literals::operator""s;

// The one code point of a UTF-8 glyph of the code page table.
std::uint32_t CodePointOf(std::string_view utf8) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i])); };
  if (utf8.size() == 1) return byte(0);
  if (utf8.size() == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
}

// ANSI palette index of each PC colour 0-15.
constexpr std::array<int, 16> kPaletteOfPc = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// A real terminal emulator fed with the display's bytes.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* user) {
      ++static_cast<VirtualTerminal*>(user)->bells;
      return 1;
    };
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VirtualTerminal*>(user)->cursor_visible = value->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VirtualTerminal() { vterm_free(vt_); }
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }

  std::pair<int, int> Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }

  // Differences between what the terminal shows and the model, as text for
  // a failure message; empty when every visible cell agrees.
  std::string Differences(const ScreenModel& model) const {
    std::string out;
    for (int row = 1; row <= rows_; ++row) {
      for (int col = 1; col <= cols_; ++col) {
        const platform::Cell& want = model.At(row, col);
        VTermScreenCell got = Cell(row, col);
        std::uint32_t code = CodePointOf(platform::Cp437Glyph(want.ch));
        bool char_ok = got.chars[0] == code || (code == ' ' && got.chars[0] == 0);
        int fg = want.attr & 0x0F;
        int bg = (want.attr >> 4) & 0x07;
        bool colour_ok = VTERM_COLOR_IS_INDEXED(&got.fg) && got.fg.indexed.idx == kPaletteOfPc[fg] &&
                         VTERM_COLOR_IS_INDEXED(&got.bg) && got.bg.indexed.idx == kPaletteOfPc[bg] &&
                         got.attrs.blink == ((want.attr & 0x80) != 0) && got.attrs.bold == 0 && got.width == 1;
        if (!char_ok || !colour_ok) {
          out += "cell " + std::to_string(row) + "," + std::to_string(col) + ": want byte " +
                 std::to_string(want.ch) + " attr " + std::to_string(want.attr) + ", got U+" +
                 std::to_string(got.chars[0]) + " fg " + std::to_string(got.fg.indexed.idx) + " bg " +
                 std::to_string(got.bg.indexed.idx) + " blink " + std::to_string(got.attrs.blink) + "\n";
          if (out.size() > 2000) return out;
        }
      }
    }
    return out;
  }

  int bells = 0;
  bool cursor_visible = true;

 private:
  int rows_;
  int cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// Every byte a cell can hold, that is, all but those that act when printed.
std::string EveryGlyphByte() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    bool acts = (byte >= 7 && byte <= 13) || (byte >= 28 && byte <= 31);
    if (!acts) bytes += static_cast<char>(byte);
  }
  return bytes;
}

struct Step {
  const char* name;
  std::function<void(ScreenModel&)> change;
};

// A run of screens, each drawn as the difference from the one before into
// one terminal, must leave the terminal showing exactly the model.
TEST(TerminalDisplay, DifferencesKeepARealTerminalEqualToTheModel) {
  const Step steps[] = {
      {"blank screen", [](ScreenModel&) {}},
      {"coloured prompt",
       [](ScreenModel& s) {
         s.SetColors(9, 0);
         s.Print("Account Number", false);
         s.SetColors(14, 0);
         s.Print(": ", false);
       }},
      {"a caller's escape sequences show as glyphs",
       [](ScreenModel& s) {
         s.SetColors(7, 0);
         s.MoveCursor(3, 1);
         s.Print("\x1b[2J\x1b]0;title\x1b\\\x9b" "31m\x1b[?25l\x1b" "c", false);
       }},
      {"every glyph byte",
       [](ScreenModel& s) {
         s.MoveCursor(5, 1);
         s.Print(EveryGlyphByte(), false);
       }},
      {"all colours, blinking and bright",
       [](ScreenModel& s) {
         s.MoveCursor(10, 1);
         for (int fg = 0; fg < 32; ++fg) {
           s.SetColors(fg, fg % 8);
           s.Print("#", false);
         }
       }},
      {"status on row 25 up to column 80",
       [](ScreenModel& s) {
         s.SetColors(0, 7);
         s.MoveCursor(25, 1);
         s.Print(std::string(kScreenCols, '='), false);
       }},
      {"column 80 of row 24 scrolls the model but not the terminal",
       [](ScreenModel& s) {
         s.SetColors(15, 4);
         s.MoveCursor(24, 75);
         s.Print("tail!", false);
       }},
      {"a few more lines scroll",
       [](ScreenModel& s) {
         for (int i = 0; i < 5; ++i) s.Print("line " + std::to_string(i), true);
       }},
      {"one cell changes", [](ScreenModel& s) {
         s.MoveCursor(2, 2);
         s.Print("!", false);
       }},
      {"only the cursor moves", [](ScreenModel& s) { s.MoveCursor(12, 34); }},
      {"clear in colour", [](ScreenModel& s) {
         s.SetColors(30, 1);
         s.Clear();
       }},
  };
  VirtualTerminal terminal(kScreenRows, kScreenCols);
  ScreenModel model;
  std::optional<ScreenModel> last;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(model);
    terminal.Feed(EncodeFrame(last ? &*last : nullptr, model));
    last = model;
    EXPECT_EQ(terminal.Differences(model), "");
    EXPECT_EQ(terminal.Cursor(), std::make_pair(model.CursorRow(), model.CursorCol()));
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.bells, 0);
  }
}

TEST(TerminalDisplay, UnchangedScreensCostNothing) {
  ScreenModel model;
  model.SetColors(14, 1);
  model.Clear();
  model.Print("Hello", false);
  EXPECT_EQ(EncodeFrame(&model, model), "");

  ScreenModel moved = model;
  moved.MoveCursor(10, 20);
  EXPECT_EQ(EncodeFrame(&model, moved), "\x1b[10;20H");

  ScreenModel one_more = model;
  one_more.Print("!", false);
  EXPECT_EQ(EncodeFrame(&model, one_more), "\x1b[1;6H\x1b[0;93;44m!") << "the cursor is already in place";
}

// A terminal smaller than the PC screen shows its part of it and is never
// scrolled by drawing; the cursor stays inside it.
TEST(TerminalDisplay, ASmallerTerminalShowsTheTopLeft) {
  constexpr TerminalSize kSmall{24, 60};
  ScreenModel model;
  model.MoveCursor(1, 1);
  model.Print("top", false);
  model.MoveCursor(24, 55);
  model.Print("abcdefgh", false);  // the last two columns are off the terminal
  model.MoveCursor(25, 70);
  model.Print("status", false);
  VirtualTerminal terminal(kSmall.rows, kSmall.cols);
  terminal.Feed(EncodeFrame(nullptr, model, kSmall));
  EXPECT_EQ(terminal.Differences(model), "");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(24, 60));
}

// What a descriptor has now, waiting at most `ms` for the first byte and not
// at all for more.
std::string ReadAvailable(int fd, int ms = 0) { return test_support::ReadAvailable(fd, ms, 0); }

TEST(TerminalDisplay, WritesFramesBellsAndTheFinish) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    platform::TerminalDisplay display(fds[1]);
    ScreenModel model;
    model.Print("abc", false);
    display.Draw(model);
    EXPECT_EQ(ReadAvailable(fds[0]), EncodeFrame(nullptr, model)) << "a descriptor with no size is 25x80";
    display.Draw(model);
    EXPECT_EQ(ReadAvailable(fds[0]), "");
    ScreenModel before = model;
    model.Print("d", false);
    display.Draw(model);
    EXPECT_EQ(ReadAvailable(fds[0]), EncodeFrame(&before, model));
    display.Bell();
    EXPECT_EQ(ReadAvailable(fds[0]), "\a");
    display.Finish();
    EXPECT_EQ(ReadAvailable(fds[0]), "\x1b[25;1H\r\n\x1b[0m\x1b[?25h\x1b[?7h");
    display.Finish();
    model.Print("more", false);
    display.Draw(model);
    display.Bell();
    EXPECT_EQ(ReadAvailable(fds[0]), "") << "nothing after the finish";
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalDisplay, FinishWithoutADrawOnlyResets) {
  EXPECT_EQ(platform::EncodeFinish(false), "\x1b[0m\x1b[?25h\x1b[?7h");
}

// A terminal that was resized may have lost what it showed: it is drawn anew.
TEST(TerminalDisplay, AResizedTerminalIsDrawnAfresh) {
  test_support::PseudoTerminal pty;
  const int master = pty.master;
  const int slave = pty.slave;
  ASSERT_GE(slave, 0);
  platform::TerminalDisplay display(slave);
  ScreenModel model;
  model.Print("hello", false);
  display.Draw(model);
  std::string first = ReadAvailable(master, 1000);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);

  display.Draw(model);
  EXPECT_EQ(ReadAvailable(master, 50), "");

  winsize size{};
  size.ws_row = 30;
  size.ws_col = kScreenCols;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
  display.Draw(model);
  std::string again = ReadAvailable(master, 1000);
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(again.find("hello"), std::string::npos);
}

// A terminal that stops taking output (a frozen session nobody reads) costs
// the door one bounded wait, after which the display gives up, and the
// descriptor the door was given stays blocking for whoever shares it.
TEST(TerminalDisplay, AStalledTerminalDoesNotBlockTheDoor) {
  test_support::PseudoTerminal pty;
  const int slave = pty.slave;
  ASSERT_GE(slave, 0);
  alarm(30);  // a blocked write ends the run instead of hanging it
  auto start = std::chrono::steady_clock::now();
  {
    platform::TerminalDisplay display(slave);
    ScreenModel model;
    // Far more than any terminal buffers while the master side is not read.
    for (int frame = 0; frame < 100; ++frame) {
      model.SetColors(frame % 32, frame % 8);
      model.Clear();
      for (int row = 1; row < kScreenRows; ++row) {
        model.Print(std::string(kScreenCols, static_cast<char>('a' + frame % 26)), false);
      }
      display.Draw(model);
      display.Bell();
    }
    display.Finish();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  alarm(0);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
