// A serial device line: DCD read, DTR dropped, output drained.

#include "platform/line/serial_device.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/base/crash_path.h"

namespace platform {
namespace {

// No event tells that a serial transmitter ran empty, so that is looked at
// this often while draining.
constexpr int kDrainCheckMs = 20;

}  // namespace

bool SerialDevice::HasModemLines(int fd) {
  int lines = 0;
  return ioctl(fd, TIOCMGET, &lines) == 0;
}

SerialDevice::SerialDevice(const FoundTerminal& terminal) : TerminalDevice(terminal) {
  ioctl(fd_, TIOCMGET, &saved_modem_lines_);
  RememberCrashHangUp(fd_, CrashHangUpWay::kDropDtr);
}

void SerialDevice::Configure(const LineFormat& format) {
  TerminalDevice::Configure(format);
  int raise = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIS, &raise);
}

Carrier SerialDevice::CarrierState() {
  int lines = 0;
  // The device went away (a USB adapter unplugged) or was hung up.
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return Carrier::kGone;
  return (lines & TIOCM_CD) ? Carrier::kPresent : Carrier::kLost;
}

bool SerialDevice::DrainOutput(Clock::time_point deadline, const GoneCheck& gone) {
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    if (gone() || Clock::now() >= deadline) return false;
    poll(nullptr, 0, MillisecondsUntil(deadline, kDrainCheckMs));
  }
}

// Drops DTR itself; output speed B0 would be undone by a later termios
// change, which raises DTR again.
bool SerialDevice::EndCall() {
  int dtr = TIOCM_DTR;
  ioctl(fd_, TIOCMBIC, &dtr);
  return false;
}

bool SerialDevice::ResumeCall() {
  int dtr = TIOCM_DTR;
  ioctl(fd_, TIOCMBIS, &dtr);
  return true;
}

void SerialDevice::Close(bool output_stuck) {
  // Output the kernel still holds would make close wait for a transmitter
  // that cannot send.
  if (output_stuck) tcflush(fd_, TCOFLUSH);
  tcsetattr(fd_, TCSANOW, &saved_);
  int lines = saved_modem_lines_;
  if (HungUp()) lines &= ~TIOCM_DTR;
  ioctl(fd_, TIOCMSET, &lines);
  ForgetCrashHangUp(fd_);
  ForgetTerminal(fd_);
  close(fd_);
}

}  // namespace platform
