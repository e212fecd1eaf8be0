#pragma once

// The files a BBS host writes for a call, as the tests build them: the
// door information file the gate reads, and the drop files Linux hosts
// write, which the adapter turns into it. One builder of each, so that every
// test speaks of the same file.

#include <string>
#include <string_view>

namespace test_support {

// OTDOORS.DAT: the usual eleven lines with `speed` on line 5 and `level` on
// line 11, each ended by `eol`.
std::string DoorInfoFile(std::string_view speed, std::string_view level,
                         std::string_view eol = "\r\n");

// DOOR32.SYS: comm type, handle, speed, board, user record, real name
// ("Joe Caller"), alias, level, minutes left, emulation, node.
std::string Door32Sys(std::string_view comm_type, std::string_view handle, std::string_view speed,
                      std::string_view level, std::string_view eol = "\r\n");

// DOOR.SYS of all 52 lines: the port on line 1, the speed on lines 2 and 5,
// the name ("Ann Other") on 10, the password (which the adapter must not
// copy) on 14 and the level on 15.
std::string DoorSys(std::string_view port, std::string_view speed, std::string_view level,
                    std::string_view eol = "\r\n", std::string_view password = "secret");

// DORINFO1.DEF: board, sysop's first and last name, port, speed line,
// network, caller's first and last name, town, emulation, level, minutes.
std::string DorInfo1Def(std::string_view level, std::string_view eol = "\r\n");

}  // namespace test_support
