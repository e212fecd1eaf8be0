#pragma once

// The run's one line in the system log, sent without letting the log hold up
// the door or its caller.

#include <string>

namespace gate {

// Sends `text` as one line to the system log through syslog(3): ident
// "gate", the process id, facility LOG_AUTH, at `priority`.
//
// The log is opened here and closed again, once per run, after the call is
// over: no descriptor is held while the door runs (it would count against a
// tight open-file limit), and nothing is connected before the caller sees
// the first screen. syslog(3) takes one descriptor for its socket, and
// before it, the first time a program stamps a time, one for the time zone
// file; so the door's platform lets go of all of its own first
// (RealPlatform::Finish). Should the limit leave no descriptor free even
// then, it is raised by one (within the hard limit) for the log alone.
// Without a log daemon the line is lost silently, as syslog(3) does it. A
// daemon that stops reading would block the send; a timer cuts that wait off
// after about half a second, so the host gets its caller back in time either
// way.
void WriteSystemLog(int priority, const std::string& text) noexcept;

}  // namespace gate
