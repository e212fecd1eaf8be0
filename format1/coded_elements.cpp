// The elements of coded text. Each one is written to both screens in one
// place: the caller's bytes through CodedCall::Remote and the local console
// operation right beside them, so the two can be seen to agree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format1/coded_output.h"
#include "format1/print_coded.h"
#include "platform/base/failure.h"
#include "platform/base/hex_digits.h"
#include "strmanip/num_text.h"

namespace door::coded {
namespace {

constexpr char kBlank = ' ';
constexpr char kBellCode = 'M';
constexpr int kBaseColors = 8;
constexpr int kBlinking = 16;
constexpr int kForegroundColors = 32;

// The code of a character as the PC counts it, 0-255.
int CharCode(char ch) { return static_cast<unsigned char>(ch); }

// After an element the local cursor takes the step of the writing direction,
// but only when the whole step stays inside the fixed bounds; the cursor is
// placed again either way.
void CorrectLocalCursor(CodedCall& call) {
  if (!call.local()) return;
  const WritingDirection& step = call.direction();
  // Without a step the cursor is placed where it is, which changes nothing.
  if (step.col_step == 0 && step.row_step == 0) return;
  platform::Console& console = call.console();
  int row = console.CursorRow();
  int col = console.CursorCol();
  bool col_fits = step.col_step == 0 || (step.col_step == -1 && col > kBackOneAboveCol) ||
                  (step.col_step == -2 && col > kBackTwoAboveCol);
  bool row_fits = step.row_step == 0 || (step.row_step > 0 && row < kStepDownBelowRow) ||
                  (step.row_step < 0 && row > kStepUpAboveRow);
  if (col_fits && row_fits) {
    row += step.row_step;
    col += step.col_step;
  }
  console.MoveCursor(row, col);
}

// "~#d": the writing direction; anything but a digit 1-8 means left to right.
void SetDirection(CodedCall& call, char digit) {
  int value = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  call.door().Direction =
      static_cast<std::int16_t>(value >= kFirstDirection && value <= kLastDirection ? value : kFirstDirection);
}

// "~Z": clears both screens.
void ClearScreens(CodedCall& call) {
  if (call.local()) call.console().Clear();
  call.Remote(call.clear_text());
}

// "~S" and a character whose code is the number of blanks.
void Blanks(CodedCall& call, char count_char) {
  std::string blanks(static_cast<std::size_t>(CharCode(count_char)), kBlank);
  if (blanks.empty()) return;
  if (call.local()) call.console().Print(blanks, false);
  call.Remote(blanks);
}

// "~{": rubs out the character left of the cursor.
void EraseLeft(CodedCall& call) {
  if (call.local()) {
    platform::Console& console = call.console();
    int row = console.CursorRow();
    int col = console.CursorCol();
    if (col > 1) {
      console.MoveCursor(row, col - 1);
      console.Print(std::string(1, kBlank), false);
      console.MoveCursor(row, col - 1);
    }
  }
  call.Remote(kEraseText);
}

// "~<": one column back.
void Left(CodedCall& call) {
  if (call.local()) {
    platform::Console& console = call.console();
    int col = console.CursorCol();
    if (col > 1) console.MoveCursor(console.CursorRow(), col - 1);
  }
  call.Remote(kLeftText);
}

// "~P": waits for any key and forgets it; an aborted wait just goes on.
void Pause(CodedCall& call) {
  if (call.local()) call.console().Print(kPauseText, false);
  call.Remote(kPauseText);
  call.Flush();
  WaitKey(call.door(), 0);
}

// "~G": waits for the caller's choice and keeps the code of its first character.
void Select(CodedCall& call) {
  if (call.local()) call.console().Print(std::string(kSelectionText) + kBlank, true);
  call.Remote(kSelectionText);
  call.Remote(kNewLineText);
  call.Flush();
  std::string key = WaitKey(call.door(), 0);
  if (key.empty()) platform::Fail("selection wait ended without a key");
  call.selection = static_cast<std::int16_t>(CharCode(key.front()));
}

// "~L" with the codes of a row and a column. The local cursor only moves to
// a position on the screen; the caller's terminal is left to clip.
void Locate(CodedCall& call, char row_char, char col_char) {
  int row = CharCode(row_char);
  int col = CharCode(col_char);
  const Door& door = call.door();
  if (call.local() && row > 0 && row <= door.ScreenRows && col > 0 && col <= door.ScreenCols) {
    call.console().MoveCursor(row, col);
  }
  std::string sequence(kCsi);
  sequence += NumText(static_cast<std::int16_t>(row));
  sequence += ';';
  sequence += NumText(static_cast<std::int16_t>(col));
  sequence += 'H';
  call.RemoteAnsi(sequence);
}

// "~N": ends the line on both screens.
void NewLine(CodedCall& call) {
  if (call.local()) call.console().Print("", true);
  call.Remote(kNewLineText);
}

// "~x" with a hex digit: that foreground on black.
void Color(CodedCall& call, int fg) {
  if (call.local_color()) call.console().SetColors(fg, 0);
  call.RemoteColor(static_cast<std::int16_t>(fg), 0);
}

// "`M": the bell, locally only when LocalSound allows it.
void BellCode(CodedCall& call) {
  if (call.door().LocalSound != 0) call.console().Bell();
  call.Remote(kAlarmText);
}

// "`bf": a colour pair; a background digit above 7 means blinking.
void ColorPair(CodedCall& call, char bg_digit, char fg_digit) {
  int bg = platform::HexDigitOrZero(bg_digit);
  int fg = platform::HexDigitOrZero(fg_digit);
  if (bg >= kBaseColors) {
    bg -= kBaseColors;
    fg += kBlinking;
  }
  if (call.local_color()) call.console().SetColors(fg % kForegroundColors, bg % kBaseColors);
  call.RemoteColor(static_cast<std::int16_t>(fg), static_cast<std::int16_t>(bg));
}

}  // namespace

// A plain character, with the tilde in front when "~~" came before it; the
// caller's cursor takes the step of the writing direction.
Used PlainCharacter(CodedCall& call, std::string_view rest) {
  std::string element;
  if (call.pending_tilde) {
    call.pending_tilde = false;
    element += kTilde;
  }
  element += rest.front();
  call.Remote(element);
  call.RemoteAnsi(call.step_text());
  if (call.local()) {
    call.console().Print(element, false);
    CorrectLocalCursor(call);
  }
  return 1;
}

// Left to right there is no step text and no cursor step, so the run is the
// caller's bytes as it stands and each byte printed locally on its own.
void PlainRun(CodedCall& call, std::string_view run) {
  call.Remote(run);
  if (call.local()) call.console().PrintEach(run);
}

// A tilde code; codes that need characters the text no longer has are dropped.
Used TildeCode(CodedCall& call, std::string_view rest) {
  if (rest.size() < 2) return kDropped;
  char code = rest[1];
  switch (code) {
    case kTilde:
      call.pending_tilde = true;
      return 2;
    case '#':
      if (rest.size() < 3) return kDropped;
      SetDirection(call, rest[2]);
      return 3;
    case 'Z':
      ClearScreens(call);
      return 2;
    case 'S':
      if (rest.size() < 3) return kDropped;
      Blanks(call, rest[2]);
      return 3;
    case '{':
      EraseLeft(call);
      return 2;
    case '<':
      Left(call);
      return 2;
    case 'P':
      Pause(call);
      return 2;
    case 'G':
      Select(call);
      return 2;
    case 'L':
      if (rest.size() < 3) return kDropped;
      // With a single character left, only "~L" goes and that character is
      // the next element.
      if (rest.size() == 3) return 2;
      Locate(call, rest[2], rest[3]);
      return 4;
    case 'N':
      NewLine(call);
      return 2;
    default:
      if (std::optional<int> fg = platform::HexDigitValue(code)) Color(call, *fg);
      return 2;
  }
}

// A grave code: the bell or a colour pair. Either is followed by the local
// cursor step of the writing direction, with nothing printed.
Used GraveCode(CodedCall& call, std::string_view rest) {
  if (rest.size() < 2) return kDropped;
  std::size_t used = 2;
  if (rest[1] == kBellCode) {
    BellCode(call);
  } else {
    if (rest.size() < 3) return kDropped;
    ColorPair(call, rest[1], rest[2]);
    used = 3;
  }
  CorrectLocalCursor(call);
  return used;
}

}  // namespace door::coded
