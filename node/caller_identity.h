#pragma once

// Who is calling, as the host named the caller in the drop file: the user's
// number (where the drop file has one) and name. run-gate or gate-adapter
// writes them to OTCALLER.DAT just before OTDOORS.DAT for each call; the gate
// reads them to keep the tally of failed challenges per caller. A host that
// writes OTDOORS.DAT itself writes no OTCALLER.DAT, and its callers are
// unnamed, even where an earlier call through the adapter left one.

#include <cstddef>
#include <string>
#include <string_view>

#include "node/node_files.h"
#include "platform/files/files.h"

namespace node {

inline constexpr std::string_view kCallerFile = kCaller;
// A name longer than this is cut: it goes on one line of the tally and of
// the sysop's reports.
inline constexpr std::size_t kCallerNameMaximum = 40;
// User numbers of every host fit in far fewer digits; a longer line is no
// number.
inline constexpr std::size_t kCallerNumberMaximum = 18;
// An OTCALLER.DAT last written more than this before OTDOORS.DAT is an
// earlier call's: both are written within moments of each other, and file
// times may be as coarse as 2 seconds.
inline constexpr int kSameCallSeconds = 5;
// OTCALLER.DAT holds two short lines; more is no such file.
inline constexpr std::size_t kCallerFileLimit = 4096;

// The caller as the host named them. Both empty: an unnamed caller.
struct CallerIdentity {
  std::string number;  // decimal digits, or empty when the drop file has none
  std::string name;    // cleaned as CleanCallerName leaves it

  bool Unnamed() const { return number.empty() && name.empty(); }
};

// `text` as a caller's name: printable ASCII and the bytes 0x80-0xFF kept as
// they are, control bytes, DEL, tildes and grave accents left out, blanks at
// either end dropped, at most kCallerNameMaximum bytes. A name cleaned so can
// never end a line of a file it is written into, nor start a colour code.
std::string CleanCallerName(std::string_view text);

// `text` when it is a user's number: 1 to kCallerNumberMaximum decimal
// digits and nothing else. Empty otherwise.
std::string CallerNumber(std::string_view text);

// OTCALLER.DAT's bytes: the number on line 1 (empty when there is none), the
// name on line 2, each ended by CR LF. Both are cleaned first.
std::string CallerFileText(std::string_view number, std::string_view name);

// The identity OTCALLER.DAT's `bytes` give. A line may end with CR LF, LF or
// CR; each field is cleaned again as it is read, so a file written by
// anything else can put no line end or code into what the gate writes.
CallerIdentity ParseCallerFile(std::string_view bytes);

// What reading OTCALLER.DAT gave: the identity, and why the file did not
// read when it is there but cannot be used (the caller then counts as
// unnamed).
struct CallerReading {
  CallerIdentity identity;
  std::string problem;
};

// Reads OTCALLER.DAT of the call in `files`' node directory (in any letter
// case, a regular file only, at most kCallerFileLimit bytes). No file is an
// unnamed caller and no problem; one older than the node's OTDOORS.DAT by
// more than kSameCallSeconds is an earlier call's, an unnamed caller and a
// problem.
CallerReading ReadCallerIdentity(const platform::Files& files);

// How the sysop's reports name a caller: "John Doe" (#4711), "John Doe",
// #4711, or unnamed callers.
std::string CallerWords(const CallerIdentity& caller);

}  // namespace node
