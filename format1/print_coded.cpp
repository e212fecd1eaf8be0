// PrintCoded's loop over the elements of a coded text, and the state one call
// keeps for the element handlers in coded_elements.cpp.

#include "format1/print_coded.h"

#include <string>

#include "format1/coded_output.h"
#include "platform/base/failure.h"

namespace door {
namespace coded {

CodedCall::CodedCall(Door& door)
    : door_(door),
      remote_on_(door.RawRemote == 0 && (door.InputFlags & kInputNoRemote) == 0),
      ansi_(door.AnsiMode == kAnsiOn),
      local_(door.LocalScreen != 0),
      local_color_(door.LocalScreen == 1 && door.LocalColor == 1),
      clear_text_(door.AnsiMode == kAnsiOn ? kAnsiClearText : kPlainClearText) {
  StoreStepTexts(door);
  if (door.Direction == 0) door.Direction = kFirstDirection;
}

void CodedCall::RemoteAnsi(std::string_view bytes) {
  if (ansi_) Remote(bytes);
}

void CodedCall::RemoteColor(std::int16_t fg, std::int16_t bg) {
  if (ansi_ && remote_on_) AppendAnsiColor(remote_, door_, fg, bg);
}

std::size_t CodedCall::PlainRunLength(std::string_view rest) const {
  if (pending_tilde || door_.Direction != kFirstDirection) return 0;
  std::size_t length = 0;
  while (length < rest.size() && rest[length] != kTilde && rest[length] != kGrave) ++length;
  return length;
}

// A colour code of two or three characters becomes about a dozen bytes of
// ANSI text; three times the coded size covers a text dense with them.
void CodedCall::Reserve(std::size_t coded_size) {
  if (remote_on_) remote_.reserve(coded_size * 3);
}

void CodedCall::Flush() {
  if (remote_.empty()) return;
  door_.io.line.SendText(remote_);
  remote_.clear();
}

std::size_t CodedCall::DirectionIndex() const {
  if (door_.Direction < kFirstDirection || door_.Direction > kLastDirection) {
    platform::Fail("writing direction out of range");
  }
  return static_cast<std::size_t>(door_.Direction);
}

const WritingDirection& CodedCall::direction() const { return kWritingDirections[DirectionIndex()]; }

const std::string& CodedCall::step_text() const { return door_.StepText[DirectionIndex()]; }

}  // namespace coded

namespace {

// The newline code that the count adds.
constexpr std::string_view kNewLineCode = "~N";

// The text with the newline codes of the count: n after it for n > 0, and
// -n + 1 in front of it for n < 0.
std::string WorkingText(std::string_view text, std::int16_t count) {
  std::string working;
  int before = count < 0 ? -static_cast<int>(count) + 1 : 0;
  int after = count > 0 ? count : 0;
  working.reserve(text.size() + kNewLineCode.size() * static_cast<std::size_t>(before + after));
  for (int i = 0; i < before; ++i) working += kNewLineCode;
  working += text;
  for (int i = 0; i < after; ++i) working += kNewLineCode;
  return working;
}

// Handles the element that starts the rest of the working text.
coded::Used NextElement(coded::CodedCall& call, std::string_view rest) {
  switch (rest.front()) {
    case kTilde:
      return coded::TildeCode(call, rest);
    case kGrave:
      return coded::GraveCode(call, rest);
    default:
      return coded::PlainCharacter(call, rest);
  }
}

// True (and recorded in AbortWord) when the open line has lost its carrier.
bool CarrierGone(Door& door) {
  if (door.Port == 0 || door.io.line.CarrierLost() == 0) return false;
  door.AbortWord |= kAbortCarrier;
  return true;
}

}  // namespace

// The carrier is looked at before every element, so a caller who hangs up
// mid-text stops the output on both screens at once; what was built for the
// elements before the loss is still handed to the line.
std::int16_t PrintCoded(Door& door, std::string_view text, std::int16_t count) {
  coded::CodedCall call(door);
  std::string working = WorkingText(text, count);
  if (door.RawRemote != 0) door.io.line.SendText(working);
  std::string_view rest = working;
  call.Reserve(working.size());
  try {
    for (;;) {
      if (CarrierGone(door)) {
        call.Flush();
        return count;
      }
      if (rest.empty()) break;
      // A run of plain characters goes to both screens at once. Each of its
      // characters is an element of its own, with the carrier asked before
      // it; nothing of the run reaches the line or the operator before the
      // run is applied, so asking first and applying after is the same.
      if (std::size_t run = call.PlainRunLength(rest); run > 1) {
        std::size_t asked = 1;
        bool gone = false;
        while (asked < run && !(gone = CarrierGone(door))) ++asked;
        coded::PlainRun(call, rest.substr(0, asked));
        rest.remove_prefix(asked);
        if (gone) {
          call.Flush();
          return count;
        }
        continue;
      }
      coded::Used used = NextElement(call, rest);
      if (used == coded::kDropped) break;
      rest.remove_prefix(used);
    }
  } catch (...) {
    // The elements before a failure were written; the caller gets them too.
    call.Flush();
    throw;
  }
  call.Flush();
  return call.selection != 0 ? call.selection : count;
}

}  // namespace door
