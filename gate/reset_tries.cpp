// `gate --reset-tries`: a caller's failed challenges and lock cleared from
// the tally by the sysop.

#include "gate/reset_tries.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gate/tally.h"
#include "platform/base/dos_names.h"
#include "gate/tally_file.h"
#include "node/caller_identity.h"
#include "platform/base/clock.h"
#include "platform/base/waiter.h"
#include "platform/files/files.h"

namespace gate {
namespace {

constexpr int kCleared = 0;
constexpr int kNothingRecorded = 1;
constexpr int kCannotChange = 2;
constexpr char kNumberSign = '#';

// Whether the entry's caller is the one the sysop named.
bool Named(const ResetTriesOptions& options, const node::CallerIdentity& caller) {
  // The unnamed option is tested first, so `options.caller` plays no part when it is set.
  if (options.unnamed) return caller.Unnamed();
  std::string_view wanted = options.caller;
  // The number is compared as text: "#12" fits only an entry whose number is "12". A bare "#" fits
  // nobody, since an entry without a number is ruled out first.
  if (!wanted.empty() && wanted.front() == kNumberSign) {
    return !caller.number.empty() && caller.number == wanted.substr(1);
  }
  return !caller.name.empty() && platform::SameDosName(caller.name, wanted);
}

std::string NamedWords(const ResetTriesOptions& options) {
  if (options.unnamed) return "unnamed callers";
  return "\"" + options.caller + "\"";
}

}  // namespace

int RunResetTries(const ResetTriesOptions& options, std::ostream& out, std::ostream& err) {
  try {
    std::error_code error;
    // With the error code passed in, a path that cannot be examined gives false instead of
    // throwing, and ends in this same message.
    if (!std::filesystem::is_directory(options.node_dir, error)) {
      err << "gate --reset-tries: the node directory " << options.node_dir.string()
          << " does not exist\n";
      return kCannotChange;
    }
    platform::Files files(options.node_dir);
    TallyPlace place = LocateTally(files);
    struct stat info {};
    // Only a missing file ends the run here; any other lstat failure goes on to UpdateTally.
    if (lstat(place.file.c_str(), &info) != 0 && errno == ENOENT) {
      out << "no failed challenges are recorded (" << place.file.string() << " is not there)\n";
      return kNothingRecorded;
    }
    platform::SystemClock clock;
    platform::SleepWaiter waiter;
    std::vector<node::CallerIdentity> cleared;
    std::size_t removed = 0;
    UpdateTally(place, clock, waiter, [&](Tally& tally) {
      // The callers are gathered as copies before anything is erased, so the list stays good for
      // the removal and for the report below.
      for (const node::CallerIdentity& caller : CallersOf(tally)) {
        if (Named(options, caller)) cleared.push_back(caller);
      }
      // Entries go by SameCaller, not by the typed words: once a name has picked caller number 12,
      // entries of number 12 stored under another name go too.
      removed = ClearMatching(tally, [&](const TallyEntry& entry) {
        for (const node::CallerIdentity& caller : cleared) {
          if (SameCaller(caller, entry.caller)) return true;
        }
        return false;
      });
      return removed > 0;
    });
    if (removed == 0) {
      out << "no failed challenges are recorded for " << NamedWords(options) << " in "
          << place.file.string() << "\n";
      return kNothingRecorded;
    }
    // One line for each caller, but `removed` counts entries: a caller with three failures and a
    // lock gives one line here and "4 entries" below.
    for (const node::CallerIdentity& caller : cleared) {
      out << "cleared " << node::CallerWords(caller) << "\n";
    }
    out << removed << (removed == 1 ? " entry" : " entries") << " removed from "
        << place.file.string() << "\n";
    return kCleared;
  } catch (const std::exception& failure) {
    err << "gate --reset-tries: " << failure.what() << "\n";
  }
  // Reached only from the catch. The success lines are printed after UpdateTally returns, so a
  // failure inside it reports nothing as cleared.
  return kCannotChange;
}

}  // namespace gate
