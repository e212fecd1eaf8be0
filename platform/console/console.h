#pragma once

// The door's local console: the operator's screen as a model, the display
// that mirrors it, and the local keyboard.

#include <memory>
#include <string>
#include <string_view>

#include "platform/console/keyboard.h"
#include "platform/console/screen_model.h"

namespace platform {

// Something that mirrors the screen model onto a real terminal.
class Display {
 public:
  virtual ~Display() = default;
  // Draws what changed since the last call.
  virtual void Draw(const ScreenModel& screen) = 0;
  // Sounds the terminal's bell.
  virtual void Bell() = 0;
};

// The operator's console: the screen model, an optional display that mirrors
// it (none when headless) and the local keyboard.
class Console {
 public:
  Console(Keyboard& keyboard, Display* display);

  void MoveCursor(int row, int col);
  void ShowCursor();
  int CursorRow() const;
  int CursorCol() const;
  void SetColors(int fg, int bg);
  void Clear();
  void Print(std::string_view text, bool line_end);
  // Each byte printed as Print of that byte alone prints it
  // (ScreenModel::PrintEach); the display rings once for every bell byte.
  void PrintEach(std::string_view text);
  void Bell();
  std::string ReadKey();

  // Mirrors the model onto the display, before a blocking wait and at the end.
  void Refresh();

  ScreenModel& Screen() { return screen_; }
  const ScreenModel& Screen() const { return screen_; }
  Keyboard& Keys() { return *keyboard_; }
  bool Headless() const { return display_ == nullptr; }
  // Stops drawing and reading keys (the operator's terminal turned out to be
  // the caller's line); the model goes on.
  void Detach();

 private:
  ScreenModel screen_;
  NoKeyboard no_keys_;
  Keyboard* keyboard_;
  Display* display_;
};

}  // namespace platform
