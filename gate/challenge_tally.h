#pragma once

// The tally's part in one flagged call: before the title, whether the caller
// is locked out, and if not a pending entry that counts as a failure until
// the challenge ends; at its end the failure, or on an acceptance the
// caller's tally cleared. Nothing here ever stops the challenge: a tally
// that cannot be read or written leaves the call to go on without the
// lockout, and the record says what went wrong.

#include <string>

#include "gate/caller_identity.h"
#include "gate/node_settings.h"
#include "gate/outcome.h"
#include "gate/tally.h"
#include "platform/base/wall_clock.h"
#include "platform/process/services.h"

namespace gate {

// How the tally names a rejection's place.
TallyKind FailureKind(RejectedAt where);

class ChallengeTally {
 public:
  ChallengeTally(platform::Services& io, platform::WallClock& wall) : io_(io), wall_(wall) {}

  // Reads the node's settings (GATE.INI) and the caller (OTCALLER.DAT),
  // then, under the tally's lock, either finds the caller locked out (true:
  // `record` gets when the lock ends and after how many failures; the tally
  // is left as it was) or enters the pending challenge (false). With the
  // lockout off nothing is read or written. A hang-up signal that ends the
  // door at once goes through; every other failure is noted in `record`.
  bool Begin(CallRecord& record);

  // The challenge failed as `kind` says (at the account number, at the
  // password, or by a run-time failure): the pending entry becomes the
  // failure, at this moment. Never throws.
  void Failed(TallyKind kind, CallRecord& record) noexcept;

  // The caller passed: every entry of the caller goes, the pending one and
  // any lock included. Never throws.
  void Accepted(CallRecord& record) noexcept;

 private:
  platform::Services& io_;
  platform::WallClock& wall_;
  LockoutSettings settings_;
  CallerIdentity caller_;
  std::string token_;
  // The pending entry is in the tally: the end of the challenge goes there.
  bool begun_ = false;
};

}  // namespace gate
