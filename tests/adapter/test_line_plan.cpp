// The line the adapter chooses for each way a Linux BBS host writes its drop
// file and starts a door: a drop file with the fields the adapter reads and
// the line ends as that host writes them, what the descriptors and links turn
// out to be, and what gets written.

#include "adapter/line_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/drop_file.h"
#include "adapter/options.h"
#include "support/host_files.h"

namespace {

using adapter::DescriptorKind;
using adapter::DropFormat;
using adapter::LineChoice;
using adapter::LineFacts;
using adapter::LineMode;
using adapter::LinePlan;

constexpr const char* kCrLf = "\r\n";
constexpr const char* kLf = "\n";
// The number form of the "30" that the two wrappers below write and that the rows pass to
// DorInfo1Def and ChainTxt. These have to change together.
constexpr std::int16_t kLevel = 30;

// The drop files of a caller with level 30, from the shared builders.
std::string Door32(const std::string& type, const std::string& handle, const std::string& speed,
                   const char* eol, const char* software = "Host 1.0") {
  // The order is comm type, handle, speed, level, line end and software name. Handle and speed are
  // strings so that a row can leave them empty or write something that is no number.
  return test_support::Door32Sys(type, handle, speed, "30", eol, software);
}
std::string DoorSys(const std::string& port, const std::string& speed, const char* eol) {
  return test_support::DoorSys(port, speed, "30", eol);
}

// What the adapter would find: the descriptor the drop file or --line names,
// the terminal on stdin, the port link and dosdevices/com2.
LineFacts Facts(std::optional<DescriptorKind> descriptor,
                std::optional<std::string> stdin_terminal,
                std::optional<std::string> port_link = std::nullopt,
                std::optional<std::string> com2_link = std::nullopt) {
  // Empty values carry meaning here. No descriptor kind means that there was no descriptor to look
  // at, which differs from kNotOpen. An absent stdin_terminal means stdin is no terminal, while an
  // empty string means it is one whose name is unknown.
  LineFacts facts;
  facts.descriptor = descriptor;
  facts.stdin_terminal = std::move(stdin_terminal);
  // The link of whichever port applies to the call: com1 for a DOOR.SYS with COM1:, com3 for
  // --line serial:3, and com2 where the drop file names no COM port.
  facts.port_link = std::move(port_link);
  facts.com2_link = std::move(com2_link);
  return facts;
}

// Line 4 of the DOOR32.SYS Synchronet 3.22 writes.
constexpr const char* kSynchronet = "Synchronet BBS for Linux  Version 3.22";

// PlanLine for a drop file's bytes, a --line value and a --telnet value.
LinePlan Plan(DropFormat format, const std::string& bytes, const char* line,
              const LineFacts& facts, const char* telnet = "auto") {
  // Runs the real parsers before planning, so a row exercises the path from the file's bytes and
  // the option texts to the plan.
  auto parsed = adapter::ParseDropFile(format, bytes);
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a plan. A wrong value is reported and the planning goes on with
  // defaults, hence the value_or calls below.
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  auto choice = adapter::ParseLineChoice(line);
  EXPECT_TRUE(choice) << line;
  auto telnet_mode = adapter::ParseTelnetMode(telnet);
  EXPECT_TRUE(telnet_mode) << telnet;
  return adapter::PlanLine(parsed.info, choice.value_or(LineChoice{}), facts,
                           telnet_mode.value_or(adapter::TelnetMode::kAuto));
}

constexpr auto kNotOpen = DescriptorKind::kNotOpen;
constexpr auto kSocket = DescriptorKind::kStreamSocket;
constexpr auto kTerminal = DescriptorKind::kTerminal;
constexpr auto kOther = DescriptorKind::kOther;
// Two names for the same empty optional: kNoTerminal is for the stdin argument of Facts, kNone for
// an expected link that is not made.
const std::optional<std::string> kNoTerminal;
const std::optional<std::string> kNone;

// In auto mode a link from the node's port to a real serial device comes first where a COM port is
// named, then a terminal on stdin, then a stream socket on the named descriptor. The comm type
// alone settles little: type 0 with a terminal or a socket is still a caller's line, and becomes a
// local call when neither is there. COM0: and a local CHAIN.TXT are local even on a pty.
TEST(PlanLine, EveryHostConventionGetsTheCallersLine) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    // The --line text. Unlike auto, a named mode overrides what the other facts suggest: socket:6
    // takes the descriptor although stdin is a terminal, and local gives no line although the
    // handle is a socket.
    const char* line;
    // Stands in for the probing of the system, so the rows need no real terminals, sockets or
    // links.
    LineFacts facts;
    // Where dosdevices/com2 is to point, or nothing for a local call. A pty is named by its path
    // and a descriptor N as /proc/self/fd/N. A terminal on stdin without a name, or one that is a
    // serial device such as /dev/ttyS0, is given as /proc/self/fd/0.
    std::optional<std::string> com2;
    // Set when the line is the terminal on stdin and the drop file's handle is a live socket as
    // well: the host relays the data, and the socket is kept to notice the hang-up. With --line
    // socket:6 the socket is the line itself, so this stays empty.
    std::optional<std::string> hangup;
    // 0 for a local call whatever the drop file says; for a remote call the drop file's speed, or
    // 38400 where it gives 0.
    std::int32_t speed;
    // The text after the opening part with level and speed. It names the line taken and, in
    // brackets, the facts that led to it.
    std::string choice;
  };
  // A port link counts when it leads to a serial device; one to /dev/pts/8 or /proc/self/fd/5 is
  // passed over as left from an earlier call. Without a usable link, --line serial takes the Linux
  // port one number lower, as COM1 is ttyS0: COM4: gives /dev/ttyS3 and serial:2 gives /dev/ttyS1.
  // The relative target ../ttyACM0 can be copied as it stands because com3 and com2 lie in the
  // same directory. Handle 4294967295 is -1 written as an unsigned 32-bit number; it is read as a
  // positive handle, so the text says "is not open" and not "is no socket".
  const Case cases[] = {
      {"ENiGMA door32.sys 2/-1 on its pty", DropFormat::kDoor32,
       Door32("2", "-1", "115200", kCrLf), "auto", Facts(kNotOpen, "/dev/pts/3"), "/dev/pts/3",
       kNone, 115200,
       "caller's line is the terminal on stdin /dev/pts/3 (comm type 2, handle -1 is no socket)"},
      {"ENiGMA DOOR.SYS COM1: on its pty", DropFormat::kDoorSys, DoorSys("COM1:", "57600", kCrLf),
       "auto", Facts(std::nullopt, "/dev/pts/3"), "/dev/pts/3", kNone, 57600,
       "caller's line is the terminal on stdin /dev/pts/3 (COM1: without a dosdevices/com1 "
       "port link)"},
      {"a com1 link to a pty is no modem", DropFormat::kDoorSys, DoorSys("COM1:", "57600", kCrLf),
       "auto", Facts(std::nullopt, "/dev/pts/3", "/dev/pts/8"), "/dev/pts/3", kNone, 57600,
       "caller's line is the terminal on stdin /dev/pts/3 (COM1: without a dosdevices/com1 "
       "port link)"},
      {"Synchronet stdio door 0/-1 on its pty", DropFormat::kDoor32,
       Door32("0", "-1", "38400", kLf), "auto", Facts(kNotOpen, "/dev/pts/5"), "/dev/pts/5", kNone,
       38400,
       "caller's line is the terminal on stdin /dev/pts/5 (comm type 0, handle -1 is no socket)"},
      {"Synchronet socket door 2/7, stdio /dev/null", DropFormat::kDoor32,
       Door32("2", "7", "38400", kLf, kSynchronet), "auto", Facts(kSocket, kNoTerminal),
       "/proc/self/fd/7", kNone, 38400,
       "caller's line is the socket on descriptor 7 (comm type 2, handle 7 is a socket, stdin is "
       "no terminal), no telnet framing (Synchronet's passthru socket)"},
      {"Synchronet DOOR.SYS COM1: for a remote caller", DropFormat::kDoorSys,
       DoorSys("COM1:", "38400", kLf), "auto", Facts(std::nullopt, "/dev/pts/5"), "/dev/pts/5",
       kNone, 38400,
       "caller's line is the terminal on stdin /dev/pts/5 (COM1: without a dosdevices/com1 "
       "port link)"},
      {"Synchronet DOOR.SYS COM0: for a local caller, even on a pty", DropFormat::kDoorSys,
       DoorSys("COM0:", "38400", kLf), "auto", Facts(std::nullopt, "/dev/pts/5"), kNone, kNone, 0,
       "local call, no line (COM0:)"},
      {"WWIV 0/0 on its pty: descriptor 0 is that pty", DropFormat::kDoor32,
       Door32("0", "0", "38400", kLf), "auto", Facts(kTerminal, "/dev/pts/4"), "/dev/pts/4", kNone,
       38400,
       "caller's line is the terminal on stdin /dev/pts/4 (comm type 0, handle 0 is a terminal)"},
      {"WWIV 0/unsigned handle that is not open, on its pty", DropFormat::kDoor32,
       Door32("0", "4294967295", "38400", kLf), "auto", Facts(kNotOpen, "/dev/pts/4"),
       "/dev/pts/4", kNone, 38400,
       "caller's line is the terminal on stdin /dev/pts/4 (comm type 0, handle 4294967295 is not "
       "open)"},
      {"WWIV socket door 0/9", DropFormat::kDoor32, Door32("0", "9", "38400", kLf), "auto",
       Facts(kSocket, kNoTerminal), "/proc/self/fd/9", kNone, 38400,
       "caller's line is the socket on descriptor 9 (comm type 0, handle 9 is a socket, stdin is "
       "no terminal), telnet framing (the caller's own connection)"},
      {"WWIV DOOR.SYS COM1 without colon, on its pty", DropFormat::kDoorSys,
       DoorSys("COM1", "38400", kLf), "auto", Facts(std::nullopt, "/dev/pts/4"), "/dev/pts/4",
       kNone, 38400,
       "caller's line is the terminal on stdin /dev/pts/4 (COM1: without a dosdevices/com1 "
       "port link)"},
      {"Magicka door32.sys 2/live socket on its pty: the host relays", DropFormat::kDoor32,
       Door32("2", "6", "38400", kCrLf), "auto", Facts(kSocket, "/dev/pts/2"), "/dev/pts/2",
       "/proc/self/fd/6", 38400,
       "caller's line is the terminal on stdin /dev/pts/2, the socket on descriptor 6 kept for "
       "the hang-up (comm type 2, handle 6 is a socket, stdin is a terminal: the host relays)"},
      {"Magicka door.sys on its pty names no socket", DropFormat::kDoorSys,
       DoorSys("COM1:", "38400", kCrLf), "auto", Facts(std::nullopt, "/dev/pts/2"), "/dev/pts/2",
       kNone, 38400,
       "caller's line is the terminal on stdin /dev/pts/2 (COM1: without a dosdevices/com1 "
       "port link)"},
      {"Magicka stdio door told --line stdio", DropFormat::kDoor32,
       Door32("2", "6", "38400", kCrLf), "stdio", Facts(kSocket, "/dev/pts/2"), "/dev/pts/2",
       "/proc/self/fd/6", 38400,
       "caller's line is the terminal on stdin /dev/pts/2, the socket on descriptor 6 kept for "
       "the hang-up (--line stdio, handle 6 is a socket)"},
      {"Magicka socket door run from the sysop's terminal, --line socket:6", DropFormat::kDoor32,
       Door32("2", "6", "38400", kCrLf), "socket:6", Facts(kSocket, "/dev/pts/0"),
       "/proc/self/fd/6", kNone, 38400,
       "caller's line is the socket on descriptor 6 (--line socket:6), telnet framing (the "
       "caller's own connection)"},
      {"Magicka dorinfo1.def COM1 on its pty", DropFormat::kDorInfo,
       test_support::DorInfo1Def("30"), "auto", Facts(std::nullopt, "/dev/pts/2"), "/dev/pts/2",
       kNone, 38400,
       "caller's line is the terminal on stdin /dev/pts/2 (COM1: without a dosdevices/com1 "
       "port link)"},
      {"Synchronet DORINFO1.DEF COM0 of a local caller", DropFormat::kDorInfo,
       test_support::DorInfo1Def("30", kLf, "COM0"), "auto", Facts(std::nullopt, "/dev/pts/5"),
       kNone, kNone, 0, "local call, no line (COM0:)"},
      {"WWIV CHAIN.TXT of a remote caller on its pty", DropFormat::kChainTxt,
       test_support::ChainTxt("1", "30"), "auto", Facts(std::nullopt, "/dev/pts/4"), "/dev/pts/4",
       kNone, 38400,
       "caller's line is the terminal on stdin /dev/pts/4 (CHAIN.TXT remote call on COM1: "
       "without a dosdevices/com1 port link)"},
      {"WWIV CHAIN.TXT of a local caller", DropFormat::kChainTxt,
       test_support::ChainTxt("0", "30"), "auto", Facts(std::nullopt, "/dev/pts/4"), kNone,
       kNone, 0, "local call, no line (CHAIN.TXT local call)"},
      {"a modem with the node's com1 link", DropFormat::kDoorSys,
       DoorSys("COM1:", "19200", kCrLf), "auto", Facts(std::nullopt, kNoTerminal, "/dev/ttyUSB0"),
       "/dev/ttyUSB0", kNone, 19200,
       "caller's line is the serial port dosdevices/com1 -> /dev/ttyUSB0 (COM1:)"},
      {"a modem link wins over a terminal on stdin", DropFormat::kDoorSys,
       DoorSys("COM1:", "19200", kCrLf), "auto",
       Facts(std::nullopt, "/dev/ttyUSB0", "/dev/ttyUSB0"), "/dev/ttyUSB0", kNone, 19200,
       "caller's line is the serial port dosdevices/com1 -> /dev/ttyUSB0 (COM1:)"},
      {"a relative modem link is kept as written", DropFormat::kDoorSys,
       DoorSys("COM3:", "9600", kCrLf), "auto", Facts(std::nullopt, kNoTerminal, "../ttyACM0"),
       "../ttyACM0", kNone, 9600,
       "caller's line is the serial port dosdevices/com3 -> ../ttyACM0 (COM3:)"},
      {"door32 comm type 1 on an open port", DropFormat::kDoor32, Door32("1", "7", "9600", kCrLf),
       "auto", Facts(kTerminal, kNoTerminal), "/proc/self/fd/7", kNone, 9600,
       "caller's line is the open port on descriptor 7 (comm type 1, handle 7 is a terminal)"},
      {"door32 comm type 1, handle no port, a com2 link", DropFormat::kDoor32,
       Door32("1", "7", "9600", kCrLf), "auto", Facts(kOther, kNoTerminal, "/dev/ttyUSB1"),
       "/dev/ttyUSB1", kNone, 9600,
       "caller's line is the serial port dosdevices/com2 -> /dev/ttyUSB1 (comm type 1, handle 7 "
       "is no socket, stdin is no terminal)"},
      {"a terminal on stdin without a name", DropFormat::kDoor32, Door32("0", "-1", "0", kLf),
       "auto", Facts(kNotOpen, ""), "/proc/self/fd/0", kNone, 38400,
       "caller's line is the terminal on stdin (comm type 0, handle -1 is no socket)"},
      {"a serial terminal on stdin is linked as the gate's stdin", DropFormat::kDoor32,
       Door32("0", "-1", "0", kLf), "auto", Facts(kNotOpen, "/dev/ttyS0"), "/proc/self/fd/0",
       kNone, 38400,
       "caller's line is the terminal on stdin /dev/ttyS0 (comm type 0, handle -1 is no socket)"},
      {"--line serial: the Linux port of COM4:", DropFormat::kDoorSys, DoorSys("COM4:", "0", kLf),
       "serial", Facts(std::nullopt, kNoTerminal), "/dev/ttyS3", kNone, 38400,
       "caller's line is the serial port /dev/ttyS3 (--line serial, no dosdevices/com4 port link)"},
      {"--line serial:3 with the node's com3 link", DropFormat::kDoor32,
       Door32("2", "-1", "0", kLf), "serial:3", Facts(kNotOpen, "/dev/pts/1", "/dev/ttyACM0"),
       "/dev/ttyACM0", kNone, 38400,
       "caller's line is the serial port dosdevices/com3 -> /dev/ttyACM0 (--line serial:3)"},
      {"--line serial:2 passes over an earlier call's com2", DropFormat::kDoorSys,
       DoorSys("COM1:", "2400", kLf), "serial:2",
       Facts(std::nullopt, kNoTerminal, "/proc/self/fd/5"), "/dev/ttyS1", kNone, 2400,
       "caller's line is the serial port /dev/ttyS1 (--line serial:2, no dosdevices/com2 port "
       "link)"},
      {"--line serial on door32 comm type 1's open port", DropFormat::kDoor32,
       Door32("1", "7", "9600", kCrLf), "serial", Facts(kTerminal, kNoTerminal), "/proc/self/fd/7",
       kNone, 9600,
       "caller's line is the open port on descriptor 7 (--line serial, handle 7 is a terminal)"},
      {"--line local over a socket", DropFormat::kDoor32, Door32("2", "7", "38400", kLf), "local",
       Facts(kSocket, "/dev/pts/5"), kNone, kNone, 0, "local call, no line (--line local)"},
      {"door32 comm type 0, no terminal: a local call", DropFormat::kDoor32,
       Door32("0", "-1", "38400", kLf), "auto", Facts(kNotOpen, kNoTerminal), kNone, kNone, 0,
       "local call, no line (comm type 0, handle -1 is no socket, stdin is no terminal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePlan plan = Plan(c.format, c.bytes, c.line, c.facts);
    // A refused plan ends the test here with its error, before the fields below are compared.
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_EQ(plan.com2_target, c.com2);
    EXPECT_EQ(plan.hangup_target, c.hangup);
    EXPECT_EQ(plan.speed, c.speed);
    EXPECT_EQ(plan.level, kLevel);
    // What the gate gets comes first; SaysTheLevelAndSpeedTheGateGets checks it.
    std::size_t after_took = plan.choice.find("; ");
    // Needed before the substr: npos + 2 wraps around to 1, and the comparison would run on text
    // from the second byte.
    ASSERT_NE(after_took, std::string::npos) << plan.choice;
    EXPECT_EQ(plan.choice.substr(after_took + 2), c.choice);
  }
}

// The adapter's line opens with the level and the speed the gate will read,
// and where the speed is not the drop file's, what the drop file gave, so
// that a sysop sees after one call what the gate saw.
TEST(PlanLine, SaysTheLevelAndSpeedTheGateGets) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    LineFacts facts;
    // The expected start of the text. It runs on into the next clause on purpose: in "speed
    // 115200; caller's" the semicolon right after the number proves that no remark about the drop
    // file was added.
    std::string took;
  };
  // The remark in brackets appears when a remote call's speed was replaced, and tells a written 0
  // ("gives 0") from an unreadable value ("gives none"). A local call gets speed 0 without a
  // remark, although its drop file gives 38400.
  const Case cases[] = {
      {"the drop file's speed", DropFormat::kDoor32, Door32("2", "-1", "115200", kCrLf),
       Facts(kNotOpen, "/dev/pts/3"), "level 30, speed 115200; caller's line is"},
      {"a remote call whose drop file gives 0", DropFormat::kDoor32, Door32("2", "7", "0", kLf),
       Facts(kSocket, kNoTerminal),
       "level 30, speed 38400 (the drop file gives 0); caller's line is"},
      {"a remote call whose drop file gives no speed", DropFormat::kDoor32,
       Door32("0", "-1", "fast", kLf), Facts(kNotOpen, "/dev/pts/3"),
       "level 30, speed 38400 (the drop file gives none); caller's line is"},
      {"a local call, whatever speed the drop file gives", DropFormat::kDoorSys,
       DoorSys("COM0:", "38400", kLf), Facts(std::nullopt, "/dev/pts/5"),
       "level 30, speed 0; local call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePlan plan = Plan(c.format, c.bytes, "auto", c.facts);
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_TRUE(plan.choice.starts_with(c.took)) << plan.choice;
  }
}

// In auto mode the message collects each thing that was looked at, so a sysop can tell a missing
// descriptor from a missing terminal. With a named --line mode it gives just the one thing that
// mode needed.
TEST(PlanLine, ARemoteCallWithNothingUsableIsAnErrorNamingWhatWasFound) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    const char* line;
    LineFacts facts;
    std::string error;
  };
  // A named mode does not fall back: --line socket fails with handle -1 although stdin is a
  // terminal that auto would take. What a descriptor may be depends on the comm type: a terminal
  // on the handle is an open port for type 1 but no line for type 2, and a datagram socket is
  // refused apart from other kinds. In the last row the number in socket:9 replaces handle 7 of
  // the drop file, so the error speaks of descriptor 9.
  const Case cases[] = {
      {"a Synchronet socket door without its descriptor", DropFormat::kDoor32,
       Door32("2", "7", "38400", kLf), "auto", Facts(kNotOpen, kNoTerminal),
       "no line for the remote call: comm type 2, handle 7 is not open, stdin is no terminal"},
      {"2/-1 without a terminal", DropFormat::kDoor32, Door32("2", "-1", "0", kCrLf), "auto",
       Facts(kNotOpen, kNoTerminal),
       "no line for the remote call: comm type 2, handle -1 is no socket, stdin is no terminal"},
      {"comm type 2 without a handle line", DropFormat::kDoor32, Door32("2", "", "0", kLf), "auto",
       Facts(std::nullopt, kNoTerminal),
       "no line for the remote call: comm type 2, no handle on line 2, stdin is no terminal"},
      {"a datagram socket", DropFormat::kDoor32, Door32("2", "5", "0", kLf), "auto",
       Facts(DescriptorKind::kOtherSocket, kNoTerminal),
       "no line for the remote call: comm type 2, handle 5 is a socket but no stream socket, "
       "stdin is no terminal"},
      {"comm type 2 naming a terminal", DropFormat::kDoor32, Door32("2", "5", "0", kLf), "auto",
       Facts(kTerminal, kNoTerminal),
       "no line for the remote call: comm type 2, handle 5 is a terminal, stdin is no terminal"},
      {"DOOR.SYS COM1: without a modem link or a terminal", DropFormat::kDoorSys,
       DoorSys("COM1:", "38400", kLf), "auto", Facts(std::nullopt, kNoTerminal),
       "no line for the remote call: COM1: without a dosdevices/com1 port link, stdin is no "
       "terminal"},
      {"a remote CHAIN.TXT without a terminal", DropFormat::kChainTxt,
       test_support::ChainTxt("1", "30"), "auto", Facts(std::nullopt, kNoTerminal),
       "no line for the remote call: CHAIN.TXT remote call on COM1: without a dosdevices/com1 "
       "port link, stdin is no terminal"},
      {"comm type 1 without a port", DropFormat::kDoor32, Door32("1", "7", "9600", kLf), "auto",
       Facts(kOther, kNoTerminal),
       "no line for the remote call: comm type 1, handle 7 is no socket, stdin is no terminal, "
       "no dosdevices/com2 port link"},
      {"--line stdio without a terminal", DropFormat::kDoor32, Door32("0", "-1", "0", kLf), "stdio",
       Facts(kNotOpen, kNoTerminal), "--line stdio: stdin is no terminal"},
      {"--line socket for DOOR.SYS", DropFormat::kDoorSys, DoorSys("COM1:", "0", kLf), "socket",
       Facts(std::nullopt, "/dev/pts/1"), "--line socket: the drop file names no socket"},
      {"--line socket with handle -1", DropFormat::kDoor32, Door32("2", "-1", "0", kLf), "socket",
       Facts(kNotOpen, "/dev/pts/1"), "--line socket: handle -1 is no socket"},
      {"--line socket:9 not open", DropFormat::kDoor32, Door32("2", "7", "0", kLf), "socket:9",
       Facts(kNotOpen, kNoTerminal), "--line socket:9: descriptor 9 is not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePlan plan = Plan(c.format, c.bytes, c.line, c.facts);
    EXPECT_EQ(plan.error, c.error);
    // A refused call must not name a target, so that nothing gets linked from a plan that failed.
    EXPECT_FALSE(plan.com2_target);
    EXPECT_FALSE(plan.hangup_target);
  }
}

// Synchronet takes the telnet framing out of what it passes its socket doors;
// every other host's socket is the caller's own telnet connection. Only a
// socket line has framing at all.
TEST(PlanLine, TelnetFramingOnlyWhereTheSocketCarriesTelnet) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
    const char* telnet;
    LineFacts facts;
    // True only for a socket line without telnet framing. False covers two situations: a socket
    // that carries telnet, and a terminal, where framing does not come up.
    bool plain;
    // The expected end of the choice text. For a terminal line this is the closing bracket of the
    // reason, which proves that no remark about framing follows it.
    std::string said;
  };
  const Case cases[] = {
      {"Synchronet's socket door", Door32("2", "7", "38400", kLf, kSynchronet), "auto", "auto",
       Facts(kSocket, kNoTerminal), true, ", no telnet framing (Synchronet's passthru socket)"},
      {"Synchronet by its name in any case", Door32("2", "7", "38400", kLf, " SYNCHRONET 3.21"),
       "auto", "auto", Facts(kSocket, kNoTerminal), true,
       ", no telnet framing (Synchronet's passthru socket)"},
      {"a name that only begins the same", Door32("2", "7", "38400", kLf, "SynchronetX 1"),
       "auto", "auto", Facts(kSocket, kNoTerminal), false,
       ", telnet framing (the caller's own connection)"},
      {"WWIV's socket door", Door32("0", "7", "38400", kLf, "WWIV"), "socket:7", "auto",
       Facts(kSocket, kNoTerminal), false, ", telnet framing (the caller's own connection)"},
      {"--telnet yes on Synchronet", Door32("2", "7", "38400", kLf, kSynchronet), "auto", "yes",
       Facts(kSocket, kNoTerminal), false, ", telnet framing (--telnet yes)"},
      {"--telnet no elsewhere", Door32("2", "7", "38400", kLf), "socket", "no",
       Facts(kSocket, kNoTerminal), true, ", no telnet framing (--telnet no)"},
      {"a relayed terminal is no socket line", Door32("2", "7", "38400", kLf, kSynchronet), "auto",
       "no", Facts(kSocket, "/dev/pts/3"), false, "the host relays)"},
      {"Synchronet's terminal door", Door32("0", "-1", "38400", kLf, kSynchronet), "auto", "auto",
       Facts(kNotOpen, "/dev/pts/3"), false, "handle -1 is no socket)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // DOOR32.SYS throughout, since the rows turn on the software name and Door32 writes one.
    LinePlan plan = Plan(DropFormat::kDoor32, c.bytes, c.line, c.facts, c.telnet);
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_EQ(plan.plain_socket, c.plain);
    EXPECT_TRUE(plan.choice.ends_with(c.said)) << plan.choice;
  }
}

TEST(ParseTelnetMode, ReadsAutoYesAndNoOnly) {
  EXPECT_EQ(adapter::ParseTelnetMode("auto"), adapter::TelnetMode::kAuto);
  EXPECT_EQ(adapter::ParseTelnetMode("yes"), adapter::TelnetMode::kYes);
  EXPECT_EQ(adapter::ParseTelnetMode("no"), adapter::TelnetMode::kNo);
  // The match is exact: letter case counts and blanks are not trimmed, so "Yes" and "no " are
  // refused.
  for (const char* wrong : {"", "Yes", "on", "1", "no "}) {
    EXPECT_FALSE(adapter::ParseTelnetMode(wrong)) << wrong;
  }
}

TEST(PlanLine, ARemoteCallWithoutAUsableSpeedGets38400) {
  struct Case {
    // Goes into the drop file as text, which lets a row leave it empty or write a word.
    const char* speed;
    std::int32_t written;
  };
  // A usable speed is above 0 and fits int32. 2147483647 is the largest that passes; 5000000000 is
  // replaced by 38400 and not cut to 32 bits, which would give 705032704.
  const Case cases[] = {{"115200", 115200}, {"0", 38400},          {"", 38400},
                        {"fast", 38400},    {"-2400", 38400},      {"5000000000", 38400},
                        {"2147483647", 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // A socket without a terminal makes this a remote call. A local one would get speed 0 in each
    // row and prove nothing about the replacement.
    LinePlan plan = Plan(DropFormat::kDoor32, Door32("2", "7", c.speed, kLf), "auto",
                         Facts(kSocket, kNoTerminal));
    EXPECT_EQ(plan.speed, c.written);
  }
}

TEST(PlanLine, ALocalCallDropsOnlyAnEarlierCallsLink) {
  struct Case {
    const char* what;
    // The link found at dosdevices/com2 before this call. It goes in as the fourth fact and not as
    // the port link, since here it is something to clear away and not a line to use.
    std::optional<std::string> com2;
    bool remove;
  };
  // The target tells the two kinds apart. Paths under /dev/pts and /proc/self/fd are what the
  // adapter links for a single call and mean nothing to the next one; a device such as
  // /dev/ttyUSB1 was set up for the node and has to stay.
  const Case cases[] = {
      {"a pty of an earlier call", "/dev/pts/9", true},
      {"a descriptor of an earlier call", "/proc/self/fd/5", true},
      {"a configured device", "/dev/ttyUSB1", false},
      {"no link", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePlan plan = Plan(DropFormat::kDoorSys, DoorSys("COM0:", "0", kCrLf), "auto",
                         Facts(std::nullopt, kNoTerminal, std::nullopt, c.com2));
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_EQ(plan.speed, 0);
    // A local call names no new target, so clearing the old link is the only change the plan asks
    // for.
    EXPECT_FALSE(plan.com2_target);
    EXPECT_EQ(plan.remove_com2, c.remove);
  }
}

// These two functions say what to look at before a plan is made; their answers decide which
// descriptor and which port link end up in LineFacts.
TEST(ProbedDescriptorAndPort, FollowTheLineOptionElseTheDropFile) {
  // `auto` copies the info out of the temporary parse result, so it stays valid after this
  // statement.
  auto door32 = adapter::ParseDropFile(DropFormat::kDoor32, Door32("2", "7", "0", kLf)).info;
  auto door_sys = adapter::ParseDropFile(DropFormat::kDoorSys, DoorSys("COM3:", "0", kLf)).info;
  auto local = adapter::ParseDropFile(DropFormat::kDoorSys, DoorSys("COM0:", "0", kLf)).info;
  // Default-made, which is the auto mode without a number.
  LineChoice automatic;
  LineChoice socket9{LineMode::kSocket, 9};
  LineChoice serial4{LineMode::kSerial, 4};
  EXPECT_EQ(adapter::ProbedDescriptor(door32, automatic), 7);
  EXPECT_EQ(adapter::ProbedDescriptor(door32, socket9), 9);
  // DOOR.SYS has no handle, so there is no descriptor to look at. The result is nullopt and not 0,
  // which would mean stdin.
  EXPECT_EQ(adapter::ProbedDescriptor(door_sys, automatic), std::nullopt);
  EXPECT_EQ(adapter::ProbedPort(door_sys, automatic), 3);
  // The number in --line serial:4 wins over the COM3: of the drop file, as socket:9 wins over
  // handle 7 above.
  EXPECT_EQ(adapter::ProbedPort(door_sys, serial4), 4);
  // Without a COM port in the drop file the port is 2, the one the door's line is linked to. The
  // same holds for COM0:, whose 0 names no port.
  EXPECT_EQ(adapter::ProbedPort(door32, automatic), 2);
  EXPECT_EQ(adapter::ProbedPort(local, automatic), 2);
}

TEST(ParseLineChoice, ReadsEveryModeAndRefusesTheRest) {
  struct Case {
    const char* text;
    // Empty for a text that has to be refused as a whole; the number column then plays no part.
    std::optional<LineMode> mode;
    std::optional<std::int64_t> number;
  };
  // A socket number runs from 0 to 2147483647, the largest int a descriptor can be, and a serial
  // number from 1 to 99, as there is no COM0 to open. The number is optional for these two modes
  // and refused for the others, even as 0. After the colon there have to be digits alone:
  // "socket:", "socket: 5" and "socket:5x" are refused, unlike in the drop file's fields, where
  // blanks before a number and text after it are passed over.
  const Case cases[] = {
      {"auto", LineMode::kAuto, std::nullopt},
      {"stdio", LineMode::kStdio, std::nullopt},
      {"socket", LineMode::kSocket, std::nullopt},
      {"socket:0", LineMode::kSocket, 0},
      {"socket:2147483647", LineMode::kSocket, 2147483647},
      {"serial", LineMode::kSerial, std::nullopt},
      {"serial:1", LineMode::kSerial, 1},
      {"serial:99", LineMode::kSerial, 99},
      {"local", LineMode::kLocal, std::nullopt},
      {"socket:2147483648", std::nullopt, std::nullopt},
      {"socket:-1", std::nullopt, std::nullopt},
      {"socket:", std::nullopt, std::nullopt},
      {"socket:5x", std::nullopt, std::nullopt},
      {"socket: 5", std::nullopt, std::nullopt},
      {"serial:0", std::nullopt, std::nullopt},
      {"serial:100", std::nullopt, std::nullopt},
      {"stdio:0", std::nullopt, std::nullopt},
      {"local:1", std::nullopt, std::nullopt},
      {"Socket", std::nullopt, std::nullopt},
      {"pty", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto choice = adapter::ParseLineChoice(c.text);
    // ASSERT, because the lines below read the choice and the expected mode, and both have to be
    // there or both absent.
    ASSERT_EQ(choice.has_value(), c.mode.has_value());
    // A text refused as expected has nothing more to compare.
    if (!choice) continue;
    EXPECT_EQ(choice->mode, *c.mode);
    EXPECT_EQ(choice->number, c.number);
  }
}

TEST(ParseOptions, TakesBothSpellingsAndRefusesAnythingElse) {
  // Mixes "--name value" and "--name=value" in one call, so both spellings are seen to work side
  // by side and a value is not taken for the next option.
  auto parsed = adapter::ParseOptions({"--node", "/srv/bbs/node1", "--drop=/tmp/x/door32.sys",
                                       "--line", "socket:5", "--telnet=no", "--max-age", "120"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.node_dir, "/srv/bbs/node1");
  EXPECT_EQ(parsed.options.drop_file, "/tmp/x/door32.sys");
  EXPECT_EQ(parsed.options.line.mode, LineMode::kSocket);
  EXPECT_EQ(parsed.options.line.number, 5);
  EXPECT_EQ(parsed.options.telnet, adapter::TelnetMode::kNo);
  EXPECT_EQ(parsed.options.max_age_seconds, 120);

  // The repeated option also changes its spelling between the two uses, and still the later value
  // replaces the earlier one.
  parsed = adapter::ParseOptions({"--line=stdio", "--line", "local"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.line.mode, LineMode::kLocal) << "the last one counts";

  // Without arguments the parse succeeds. Paths that were not given stay unset and are not empty
  // strings, so a caller can tell "not given" from a value.
  parsed = adapter::ParseOptions({});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.line.mode, LineMode::kAuto);
  EXPECT_FALSE(parsed.options.node_dir);
  EXPECT_FALSE(parsed.options.drop_file);
  EXPECT_EQ(parsed.options.telnet, adapter::TelnetMode::kAuto);
  EXPECT_EQ(parsed.options.max_age_seconds, adapter::kDefaultMaxAgeSeconds);

  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // An empty value in "--drop=" counts as a missing one, like "--node" at the end of the list.
  // Arguments without a dash are refused too, and with "1", "7" the message names the first. The
  // age has to be a plain number from 1 to 86400, which is one day: 0, 86401 and "30s" fall
  // outside. In these messages the option and its value are written with a blank between them,
  // whichever spelling was used.
  const Case cases[] = {
      {{"1", "7"}, "unknown argument 1"},
      {{"--nodes", "x"}, "unknown argument --nodes"},
      {{"-n", "x"}, "unknown argument -n"},
      {{"--node"}, "--node needs a value"},
      {{"--drop="}, "--drop needs a value"},
      {{"--line", "pty"}, "--line pty: not auto, stdio, socket[:N], serial[:N] or local"},
      {{"--line", "socket:x"}, "--line socket:x: not auto, stdio, socket[:N], serial[:N] or local"},
      {{"--node", "n", "extra"}, "unknown argument extra"},
      {{"--telnet", "on"}, "--telnet on: not auto, yes or no"},
      {{"--max-age", "0"}, "--max-age 0: not a number of seconds from 1 to 86400"},
      {{"--max-age=86401"}, "--max-age 86401: not a number of seconds from 1 to 86400"},
      {{"--max-age", "30s"}, "--max-age 30s: not a number of seconds from 1 to 86400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Compares the message alone. A list of arguments that was wrongly accepted fails here too, as
    // its error would not match the expected text.
    EXPECT_EQ(adapter::ParseOptions(c.args).error, c.error);
  }
}

}  // namespace
