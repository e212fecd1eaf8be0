// A pseudo-terminal line, hung up by output speed B0.

#include "platform/line/pseudo_terminal.h"

#include "platform/base/crash_path.h"

namespace platform {

// A crash hangs the caller up as HangUp does: the settings found, with
// output speed B0.
PseudoTerminal::PseudoTerminal(const FoundTerminal& terminal) : TerminalDevice(terminal) {
  termios hung_up = saved_;
  cfsetospeed(&hung_up, B0);
  RememberCrashHangUp(fd_, CrashHangUpWay::kZeroSpeed, &hung_up);
}

Carrier PseudoTerminal::CarrierState() {
  return PolledHangUp(fd_, 0) ? Carrier::kGone : Carrier::kPresent;
}

bool PseudoTerminal::EndCall() {
  termios now{};
  if (tcgetattr(fd_, &now) != 0) now = running_;
  cfsetospeed(&now, B0);
  tcsetattr(fd_, TCSANOW, &now);
  // Every way out, a crash included, must leave the line hung up.
  termios kept = saved_;
  cfsetospeed(&kept, B0);
  RememberTerminal(fd_, kept);
  return false;
}

bool PseudoTerminal::ResumeCall() {
  termios now{};
  if (tcgetattr(fd_, &now) != 0) now = running_;
  cfsetospeed(&now, cfgetospeed(&running_));
  tcsetattr(fd_, TCSANOW, &now);
  RememberTerminal(fd_, saved_);
  return true;
}

void PseudoTerminal::Close(bool output_stuck) {
  (void)output_stuck;
  termios restored = saved_;
  if (HungUp()) cfsetospeed(&restored, B0);
  RestoreAndClose(restored);
}

}  // namespace platform
