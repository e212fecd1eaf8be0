#pragma once

// Comparing a terminal's settings before and after a program had it.

#include <termios.h>

namespace test_support {

// True when two terminal settings agree in every flag, both speeds and every
// control character.
bool SameSettings(const termios& a, const termios& b);

}  // namespace test_support
