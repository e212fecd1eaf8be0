// A pseudo-terminal pair for a test (pty.h): both ends close-on-exec, the
// door's 25 by 80 window, a slave descriptor the test holds so that only
// closing the master hangs the line up, and a master that never blocks.

#include "e2e/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "e2e/io.h"
#include "e2e/vt_screen.h"

namespace e2e {

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) SystemError("posix_openpt");
  // posix_openpt need not honour O_CLOEXEC.
  fcntl(master_, F_SETFD, fcntl(master_, F_GETFD) | FD_CLOEXEC);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) SystemError("grantpt/unlockpt");
  // ptsname's static buffer would let runs on other threads swap their lines.
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) SystemError("ptsname_r");
  slave_path_ = name;
  held_slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held_slave_ < 0) SystemError("open slave");
  // The master is read by polling; it must never block the test.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  SetWindowSize(kRows, kCols);
}

Pty::~Pty() {
  CloseMaster();
  if (held_slave_ >= 0) close(held_slave_);
}

void Pty::SetWindowSize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

termios Pty::Settings() const {
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) SystemError("tcgetattr on the master");
  return settings;
}

speed_t Pty::OutputSpeed() const {
  termios settings = Settings();
  return cfgetospeed(&settings);
}

void Pty::Write(std::string_view bytes) {
  if (!WriteAll(master_, bytes)) SystemError("write to the master");
}

void Pty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace e2e
