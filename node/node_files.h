#pragma once

// The node directory's contract: every entry a node holds, where it is, who
// writes it and how, in one table that the gate, the adapter, the door
// command and `gate --check` all read. docs/hosts.md's node table is its
// summary for the sysop.

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "platform/base/dos_names.h"

namespace node {

// The COM port of every remote call: it is fixed, the door file does not
// choose it, so the adapter points dosdevices/com2 at the caller's line.
inline constexpr std::int16_t kCallerPort = 2;

// The lines of OTDOORS.DAT the gate reads, counted from 1.
inline constexpr int kDoorInfoSpeedLine = 5;
inline constexpr int kDoorInfoLevelLine = 11;

// Names in the node directory (any letter case is found: DOS names have no
// case), in dosdevices/, and DOS paths on drive C.
inline constexpr std::string_view kDoorInfo = "OTDOORS.DAT";
inline constexpr std::string_view kCallBoard = "OTBOARD.DAT";
inline constexpr std::string_view kCaller = "OTCALLER.DAT";
inline constexpr std::string_view kSettings = "GATE.INI";
inline constexpr std::string_view kBoardFile = "BOARD.DAT";
inline constexpr std::string_view kSecure = "SECURE.DAT";
inline constexpr std::string_view kHangUpMark = "HANGUP.NOW";
inline constexpr std::string_view kOutcome = "OUTCOME.DAT";
inline constexpr std::string_view kCallLog = "run-gate.log";
inline constexpr std::string_view kCallLock = "run-gate.lock";
inline constexpr std::string_view kDevices = platform::kDosDevices;
inline constexpr std::string_view kLineLink = "com2";
inline constexpr std::string_view kHangUpLink = "com2-hangup";
inline constexpr std::string_view kPlainMark = "com2-plain";
inline constexpr std::string_view kDriveC = "c:";
inline constexpr std::string_view kDisplayFolder = "C:\\OT\\DISPLAY";
inline constexpr std::string_view kMessageFile = "C:\\OT\\DISPLAY\\1.BBS";
inline constexpr std::string_view kTallyFolder = "C:\\OT\\GATE";
inline constexpr std::string_view kTallyFile = "C:\\OT\\GATE\\TALLY.DAT";
inline constexpr std::string_view kTallyFileName = "TALLY.DAT";
inline constexpr std::string_view kTallyLockName = "TALLY.LCK";
inline constexpr std::string_view kTallyNextName = "TALLY.NEW";

// Modes of what the programs make: nobody but the owner may change a node or
// what the gate reads from it; SECURE.DAT is read by its owner alone.
inline constexpr mode_t kFolderMode = 0755;
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kSecretMode = 0600;

// Where an entry is.
enum class Place { kNode, kDevices, kDriveC };

// Who writes an entry.
enum class Writer {
  kHost,         // the BBS host, for each call
  kAdapter,      // gate-adapter (or run-gate doing its work), for each call
  kGate,         // the gate, at the end of a call
  kDoorCommand,  // run-gate, for each call
  kSysop,        // the sysop, once (gate --init makes most of these)
};

// How an entry is written.
enum class Way {
  kReplaced,    // a new file beside it renamed over it: a reader sees the old or the new one
  kLinked,      // a new symbolic link renamed over it
  kCreated,     // created empty if missing, never through a link, never waiting on a FIFO
  kAppended,    // appended to, one whole write under a lock, never through a link
  kMadeAnew,    // removed, then created for the call where no file stands, never through a link
  kByHand,      // made by the sysop or --init and only read by the programs
};

// One entry of a node.
struct Entry {
  std::string_view name;
  Place place;
  Writer writer;
  Way way;
  // The entry belongs to one call: the writer removes one of an earlier call
  // that this call has no use for.
  bool per_call;
  std::string_view what;
};

// Every entry, in the order docs/hosts.md's node table gives them.
inline constexpr Entry kEntries[] = {
    {"DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT", Place::kNode, Writer::kHost, Way::kByHand,
     true, "the host's drop file of the call"},
    {kDoorInfo, Place::kNode, Writer::kAdapter, Way::kReplaced, true,
     "speed (line 5) and level (line 11) for the gate"},
    {kCallBoard, Place::kNode, Writer::kAdapter, Way::kReplaced, true,
     "the board's name the drop file gives"},
    {kCaller, Place::kNode, Writer::kAdapter, Way::kReplaced, true,
     "the caller's user number and name the drop file gives"},
    {kLineLink, Place::kDevices, Writer::kAdapter, Way::kLinked, true, "the caller's line"},
    {kHangUpLink, Place::kDevices, Writer::kAdapter, Way::kLinked, true,
     "a relaying host's caller socket, kept for the hang-up"},
    {kPlainMark, Place::kDevices, Writer::kAdapter, Way::kReplaced, true,
     "an empty file: the socket on com2 carries no telnet framing"},
    {kHangUpMark, Place::kNode, Writer::kGate, Way::kCreated, true,
     "the caller is to be hung up (the gate, or run-gate when it hangs up itself)"},
    {kOutcome, Place::kNode, Writer::kGate, Way::kReplaced, true,
     "how the call ended, tied to the call (the gate, then run-gate)"},
    {kCallLog, Place::kNode, Writer::kDoorCommand, Way::kMadeAnew, true,
     "what run-gate, the adapter and the gate said about the last call"},
    {kCallLock, Place::kNode, Writer::kDoorCommand, Way::kCreated, false,
     "held while a call runs on the node"},
    {kSecure, Place::kNode, Writer::kSysop, Way::kByHand, false,
     "account number, password (or its hash) and flagged level"},
    {kSettings, Place::kNode, Writer::kSysop, Way::kByHand, false,
     "the node's settings: the board's name, the lockout, the pause"},
    {kBoardFile, Place::kNode, Writer::kSysop, Way::kByHand, false,
     "the board's name, for a node without GATE.INI"},
    {kDriveC, Place::kDevices, Writer::kSysop, Way::kLinked, false,
     "the folder that plays drive C"},
    {"com1, com3, com4", Place::kDevices, Writer::kSysop, Way::kLinked, false,
     "a modem's serial device"},
    {kMessageFile, Place::kDriveC, Writer::kGate, Way::kAppended, false,
     "rejected callers' messages"},
    {"C:\\OT\\GATE\\TALLY.DAT, TALLY.LCK, TALLY.NEW", Place::kDriveC, Writer::kGate,
     Way::kReplaced, false, "the tally of failed challenges the nodes sharing drive C share"},
};

}  // namespace node
