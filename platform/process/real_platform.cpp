// Wiring the real platform: the line, the console, the waits and their watches.

#include "platform/process/real_platform.h"

#include <exception>
#include <utility>

#include "platform/console/operator_terminal.h"

namespace platform {

std::string RealPlatform::LocalKeys::ReadKey() {
  return target != nullptr ? target->ReadKey() : std::string();
}

int RealPlatform::LocalKeys::Descriptor() const {
  return target != nullptr ? target->Descriptor() : -1;
}

double RealPlatform::LocalKeys::SecondsUntilTimeout() const {
  return target != nullptr ? target->SecondsUntilTimeout() : -1;
}

void RealPlatform::LocalDisplay::Draw(const platform::ScreenModel& screen) {
  if (target != nullptr) target->Draw(screen);
}

void RealPlatform::LocalDisplay::Bell() {
  if (target != nullptr) target->Bell();
}

// A run whose operator's terminal is no terminal is headless from the start.
RealPlatform::RealPlatform(std::filesystem::path node_dir, int terminal_in, int terminal_out)
    : terminal_in_(terminal_in),
      terminal_out_(terminal_out),
      terminal_wanted_(!OperatorTerminal::Headless(-1, terminal_in, terminal_out)),
      line_(node_dir),
      console_(keys_, terminal_wanted_ ? &display_ : nullptr),
      waiter_(line_, console_, signals_, &parent_),
      files_(std::move(node_dir), clock_, waiter_),
      services_{line_, console_, clock_, waiter_, files_} {
  // Before any terminal is changed, so a crash always puts them back.
  platform::SignalWatch::InstallCrashHandlers();
  // A hang-up signal or the parent's end also ends the line's own short
  // waits (a full queue).
  line_.SetHangupCheck([this] { return signals_.Pending() || parent_.Pending(); });
  line_.SetOpenedHook([this] { LineOpened(); });
}

RealPlatform::~RealPlatform() { Finish(); }

// A BBS that runs doors on a pty may hand the door its own terminal as the
// caller's line; the caller must then get neither the local drawing nor lose
// keys to it. An operator's terminal that cannot be set up leaves the console
// headless too; the call itself goes on.
void RealPlatform::LineOpened() {
  opened_kind_ = line_.Kind();
  if (!terminal_wanted_ || terminal_ != nullptr) return;
  if (!platform::OperatorTerminal::Headless(line_.Descriptor(), terminal_in_, terminal_out_)) {
    try {
      terminal_ = std::make_unique<platform::OperatorTerminal>(clock_, terminal_in_, terminal_out_);
    } catch (const std::exception&) {
      terminal_.reset();
    }
  }
  if (terminal_ == nullptr || !terminal_->Active() || terminal_->Screen() == nullptr) {
    terminal_.reset();
    console_.Detach();
    terminal_wanted_ = false;
    return;
  }
  keys_.target = &terminal_->Keys();
  display_.target = terminal_->Screen();
}

// The line is closed while the watches still stand, as its writing out ends
// early on a hang-up signal or the parent's end.
void RealPlatform::Finish() {
  keys_.target = nullptr;
  display_.target = nullptr;
  if (terminal_ != nullptr) terminal_->Release();
  terminal_.reset();
  terminal_wanted_ = false;
  line_.ClosePort();
  parent_.Stop();
  signals_.Stop();
}

}  // namespace platform
