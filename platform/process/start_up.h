#pragma once

// The start every program of the door makes, before anything a caller can
// reach. Keys a caller types on a terminal in the kernel's default mode
// (Ctrl-C, Ctrl-\, Ctrl-Z: a host that starts the door on a fresh pty before
// the gate sets it raw) end or stop nothing; a write past the file-size limit
// or to a gone peer fails instead of killing; no core file is written; and
// descriptors 0 to 2 are open, so that no file the program opens takes one of
// their numbers. The signal part already runs before main(), from the
// program's pre-initialisation, for every program that calls HardenStart.

namespace platform {

// The whole start, once at the top of main(); harmless to repeat.
void HardenStart();

// For the sysop's commands at a terminal: Ctrl-C and Ctrl-\ end the program
// again (through the crash handlers, which put the terminal back), and
// Ctrl-Z stops it.
void AllowKeyboardSignals();

}  // namespace platform
