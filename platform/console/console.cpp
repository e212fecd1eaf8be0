// The console's operations: each goes to the screen model, and a bell to the
// display as well.

#include "platform/console/console.h"

namespace platform {

Console::Console(Keyboard& keyboard, Display* display) : keyboard_(&keyboard), display_(display) {}

void Console::Detach() {
  keyboard_ = &no_keys_;
  display_ = nullptr;
}

void Console::MoveCursor(int row, int col) { screen_.MoveCursor(row, col); }
void Console::ShowCursor() { screen_.ShowCursor(); }
int Console::CursorRow() const { return screen_.CursorRow(); }
int Console::CursorCol() const { return screen_.CursorCol(); }
void Console::SetColors(int fg, int bg) { screen_.SetColors(fg, bg); }
void Console::Clear() { screen_.Clear(); }
// A bell byte in the text rings the display too, once for the whole text.
void Console::Print(std::string_view text, bool line_end) {
  int bells = screen_.BellCount();
  screen_.Print(text, line_end);
  if (display_ != nullptr && screen_.BellCount() != bells) display_->Bell();
}

void Console::PrintEach(std::string_view text) {
  int bells = screen_.BellCount();
  screen_.PrintEach(text);
  if (display_ == nullptr) return;
  for (int rung = bells; rung < screen_.BellCount(); ++rung) display_->Bell();
}

void Console::Bell() {
  screen_.Bell();
  if (display_ != nullptr) display_->Bell();
}

std::string Console::ReadKey() { return keyboard_->ReadKey(); }

void Console::Refresh() {
  if (display_ != nullptr) display_->Draw(screen_);
}

}  // namespace platform
