#pragma once

// A serial device line: a modem with DCD and DTR.

#include "platform/line/line_device.h"

namespace platform {

// A serial device: a terminal with modem lines. The carrier is DCD; CLOCAL
// stays set while the door holds the port, so the kernel never hangs the
// descriptor up and the settings can still be restored. Hanging up drops DTR
// itself, and closing gives back the settings and the modem lines as found,
// but DTR down when it was dropped.
class SerialDevice : public TerminalDevice {
 public:
  // True when `fd` is a terminal whose modem lines can be read.
  static bool HasModemLines(int fd);

  explicit SerialDevice(const FoundTerminal& terminal);

  LineKind Kind() const override { return LineKind::kSerialDevice; }
  // Sets the line's settings and raises DTR and RTS.
  void Configure(const LineFormat& format) override;
  Carrier CarrierState() override;
  bool CarrierInEvents() const override { return false; }
  bool DrainOutput(Clock::time_point deadline, const GoneCheck& gone) override;
  void Close(bool output_stuck) override;

 private:
  bool EndCall() override;
  bool ResumeCall() override;

  int saved_modem_lines_ = 0;
};

}  // namespace platform
