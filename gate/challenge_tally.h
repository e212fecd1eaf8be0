#pragma once

// The tally's part in one flagged call: before the title, whether the caller
// is locked out (a read of the tally, no lock taken); once the banner is on
// its way, a pending entry, under the tally's lock, that counts as a failure
// until the challenge ends; at its end the failure, or on an acceptance the
// caller's tally cleared. Nothing here ever stops the challenge: a tally that
// cannot be read or written leaves the call to go on without the lockout,
// and the record says what went wrong.

#include <functional>
#include <string>
#include <string_view>

#include "gate/outcome.h"
#include "gate/tally.h"
#include "node/caller_identity.h"
#include "node/node_settings.h"
#include "platform/base/wall_clock.h"
#include "platform/process/services.h"

namespace gate {

// How the tally names a rejection's place.
TallyKind FailureKind(RejectedAt where);

class ChallengeTally {
 public:
  ChallengeTally(platform::Services& io, platform::WallClock& wall) : io_(io), wall_(wall) {}

  // Reads the node's settings (GATE.INI), the caller (OTCALLER.DAT) and the
  // tally, and says whether the caller is locked out (`record` then gets
  // when the lock ends and after how many failures). The tally is only read:
  // it is replaced whole, so a read needs no lock. A lock made while the
  // clock ran ahead is left to Enter, which settles it under the lock. With
  // the lockout off nothing more is read or written. Never throws.
  bool Check(CallRecord& record) noexcept;

  // Enters the pending challenge under the tally's lock, the tally settled
  // first (SettleTally). True when the caller turned out locked out after
  // all (other calls of the caller's ended meanwhile, or the lock was made
  // while the clock ran ahead); the tally is then left as it was, but for
  // the settling. A hang-up signal that ends the door at once goes through;
  // every other failure is noted in `record`.
  bool Enter(CallRecord& record);

  // The challenge failed as `kind` says (at the account number, at the
  // password, or by a run-time failure): the pending entry becomes the
  // failure, at this moment. Never throws.
  void Failed(TallyKind kind, CallRecord& record) noexcept;

  // The caller passed: every entry of the caller goes, the pending one and
  // any lock included. Never throws.
  void Accepted(CallRecord& record) noexcept;

 private:
  // Writes the challenge's end: `change` applied to the tally under its lock.
  void Close(CallRecord& record, std::string_view consequence,
             const std::function<void(Tally&, std::int64_t, const TallyRules&)>& change) noexcept;

  platform::Services& io_;
  platform::WallClock& wall_;
  node::LockoutSettings settings_;
  node::CallerIdentity caller_;
  std::string token_;
  // The tally read at the check: the challenge is to be entered in it.
  bool readable_ = false;
  // The pending entry is in the tally: the end of the challenge goes there.
  bool begun_ = false;
};

}  // namespace gate
