#pragma once

// A pseudo-terminal pair for a test: the slave is the door's line or its own
// terminal, the master is the far end the test reads and types at.

#include <termios.h>

#include <string>
#include <string_view>

namespace e2e {

// The test keeps the master and one slave descriptor of its own, so the
// master reads no hang-up before the door opened its end or after it let go;
// only closing the master hangs the line up. Both are close-on-exec: a child
// gets the slave only when it is handed down on purpose.
class Pty {
 public:
  // The window is 25 rows by 80 columns, the door's screen.
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Non-blocking.
  int Master() const { return master_; }
  bool MasterOpen() const { return master_ >= 0; }
  // The test's own slave descriptor, to hand down as a door's standard input.
  int Slave() const { return held_slave_; }
  const std::string& SlavePath() const { return slave_path_; }
  void SetWindowSize(int rows, int cols);
  // The slave's settings as the master side sees them (a bridge's view).
  termios Settings() const;
  // The slave's output speed: B0 once the door dropped DTR.
  speed_t OutputSpeed() const;
  // Writes all of `bytes` to the master, as typed at the far end.
  void Write(std::string_view bytes);
  // Closes the master: the far end hangs up.
  void CloseMaster();

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_path_;
};

}  // namespace e2e
