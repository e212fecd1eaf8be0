// The reference for the idle benchmark: the key wait written the way a
// single-tasking machine runs it, a loop that asks the keyboard, the line,
// the carrier and the clock over and over without ever blocking. Started in a
// node directory like the door, it opens dosdevices/com2, shows the account
// prompt and polls until it is killed, a key arrives or the idle limit passes.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

namespace {

constexpr std::string_view kPrompt = "Account Number: ";
constexpr int kSecondsPerMinute = 60;
// The idle limit of the door: the wait ends at the fifth minute change.
constexpr long kIdleLimit = 4;

// One look at the local keyboard, without waiting: a byte, or -1 for none.
int ReadKeyNow(int keyboard) {
  unsigned char key = 0;
  return read(keyboard, &key, 1) == 1 ? key : -1;
}

// Whether a received byte waits on the line.
bool ByteWaiting(int line) {
  int waiting = 0;
  return ioctl(line, FIONREAD, &waiting) == 0 && waiting > 0;
}

// A pseudo-terminal has no DCD: its carrier is gone when poll says hang-up.
bool CarrierLost(int line) {
  pollfd entry{line, POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

// The minute of the day, as the watchdogs count it.
long MinuteOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec / kSecondsPerMinute;
}

}  // namespace

// Polls until a key or a byte arrives, the carrier goes or the idle limit
// passes; the exit code is 0.
int main() {
  int line = open("dosdevices/com2", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line < 0) return 1;
  fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  if (write(line, kPrompt.data(), kPrompt.size()) < 0) return 1;

  long last_minute = MinuteOfDay();
  long idle_minutes = 0;
  for (;;) {
    int key = ReadKeyNow(STDIN_FILENO);
    if (ByteWaiting(line)) {
      unsigned char byte = 0;
      if (read(line, &byte, 1) == 1) key = byte;
    }
    if (CarrierLost(line)) break;
    long minute = MinuteOfDay();
    if (minute != last_minute) {
      last_minute = minute;
      ++idle_minutes;
    }
    if (idle_minutes > kIdleLimit) break;
    // A headless keyboard on /dev/null reads as end of file, which is no key.
    if (key > 0) break;
  }
  close(line);
  return 0;
}
