#include "gate/system_log.h"

#include <signal.h>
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

  openlog(kIdent, LOG_PID, LOG_AUTH);
  syslog(priority, "%s", text.c_str());
  closelog();

  // The timer stops before the old action comes back, so no late tick can
  // meet a default action that would end the program.
  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &old_tick, nullptr);
}

}  // namespace gate
