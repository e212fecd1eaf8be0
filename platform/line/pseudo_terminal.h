#pragma once

// A pseudo-terminal line: the far end is a host's bridge.

#include "platform/line/line_device.h"

namespace platform {

// A pseudo-terminal: a terminal without modem lines, whose far end is a BBS
// host's bridge. The carrier is lost when the bridge closes its side (poll
// reports a hang-up). It has no DTR: output speed B0 is the hang-up, which a
// bridge sees with tcgetattr on its master side; closing gives the settings
// back as found, but a hang-up keeps B0.
class PseudoTerminal : public TerminalDevice {
 public:
  explicit PseudoTerminal(const FoundTerminal& terminal);

  LineKind Kind() const override { return LineKind::kPseudoTerminal; }
  Carrier CarrierState() override;
  void Close(bool output_stuck) override;

 private:
  bool EndCall() override;
  bool ResumeCall() override;
};

}  // namespace platform
