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

// DOOR32.SYS: comm type, handle, speed, the host software ("Host 1.0"), user
// record, real name ("Joe Caller"), alias, level, minutes left, emulation,
// node.
std::string Door32Sys(std::string_view comm_type, std::string_view handle, std::string_view speed,
                      std::string_view level, std::string_view eol = "\r\n",
                      std::string_view software = "Host 1.0");

// DOOR.SYS of all 52 lines: the port on line 1, the speed on lines 2 and 5,
// the name ("Ann Other") on 10, the password (which the adapter must not
// copy) on 14 and the level on 15.
std::string DoorSys(std::string_view port, std::string_view speed, std::string_view level,
                    std::string_view eol = "\r\n", std::string_view password = "secret");

// DORINFO1.DEF as Magicka and Synchronet write it: the board ("Host BBS"),
// sysop's first and last name, port, speed line ("38400 BAUD,N,8,1"),
// network, caller's first and last name ("JOE CALLER"), town, emulation,
// level, minutes, and Magicka's fossil line -1.
std::string DorInfo1Def(std::string_view level, std::string_view eol = "\r\n",
                        std::string_view port = "COM1", std::string_view board = "Host BBS");

// WWIV's CHAIN.TXT: user number, alias, real name ("Joe Caller"), call
// sign, age, sex, gold, last logon, columns, lines, level (11), co-sysop,
// sysop, ANSI, remote (15: 1 or 0), seconds left, gfiles and data folders,
// the sysop's log, speed (20: "KB" for a local call), port (21), the
// board's name (22, "WWIV Board"), the sysop's name, logon time, time on,
// uploads and downloads, "8N1", the port's speed, node.
std::string ChainTxt(std::string_view remote, std::string_view level, std::string_view eol = "\n",
                     std::string_view board = "WWIV Board");

}  // namespace test_support
