// Sending the run's line to the system log: room made under a used-up
// open-file limit, and a timer against a log daemon that stops reading.

#include "gate/system_log.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <syslog.h>

namespace gate {
namespace {

constexpr const char* kIdent = "gate";
// The first tick ends a send that waits this long; each later one ends the
// single retry syslog(3) makes after a failed send.
constexpr suseconds_t kFirstTickMicroseconds = 300000;
constexpr suseconds_t kLaterTickMicroseconds = 100000;

// Only interrupts the blocked send; syslog(3) then gives the line up.
void OnTick(int) {}

// Room for the log's own descriptor under a soft open-file limit that the
// run used up (the very failure the line may have to report): the limit is
// raised by one, within the hard limit, until the line is out.
class RoomForTheLog {
 public:
  RoomForTheLog() {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0 || saved_.rlim_cur >= saved_.rlim_max) return;
    rlimit raised = saved_;
    ++raised.rlim_cur;
    raised_ = setrlimit(RLIMIT_NOFILE, &raised) == 0;
  }
  ~RoomForTheLog() {
    if (raised_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  RoomForTheLog(const RoomForTheLog&) = delete;
  RoomForTheLog& operator=(const RoomForTheLog&) = delete;

 private:
  rlimit saved_{};
  bool raised_ = false;
};

}  // namespace

void WriteSystemLog(int priority, const std::string& text) noexcept {
  struct sigaction tick {};
  struct sigaction old_tick {};
  tick.sa_handler = OnTick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: the send must come back with EINTR
  sigaction(SIGALRM, &tick, &old_tick);
  itimerval timer{};
  timer.it_value.tv_usec = kFirstTickMicroseconds;
  timer.it_interval.tv_usec = kLaterTickMicroseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);

  {
    RoomForTheLog room;
    openlog(kIdent, LOG_PID, LOG_AUTH);
    syslog(priority, "%s", text.c_str());
    closelog();
  }

  // The timer stops before the old action comes back, so no late tick can
  // meet a default action that would end the program.
  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &old_tick, nullptr);
}

}  // namespace gate
