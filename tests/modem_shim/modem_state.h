#pragma once

// The state a test shares with the modem-line preload library (modem_shim.cpp)
// through a file both map: the modem lines the test drives (DCD, CTS, RI,
// DSR), the lines the door drives (DTR, RTS), and an in-order log of every
// modem-line call the door made on the chosen device. Plain integers touched
// only through atomic builtins, so two processes can share them.

#include <cstdint>

namespace modem_shim {

// The device path (a pseudo-terminal's slave) to turn into a serial port.
inline constexpr const char* kDeviceVariable = "MODEM_SHIM_DEVICE";
// The file holding a ModemState.
inline constexpr const char* kStateVariable = "MODEM_SHIM_STATE";

inline constexpr std::uint32_t kMagic = 0x4d4f444dU;  // "MODM"

// What a log entry records.
enum Op : std::uint32_t {
  kGet = 1,      // ioctl TIOCMGET
  kBis,          // ioctl TIOCMBIS, arg = the lines raised
  kBic,          // ioctl TIOCMBIC, arg = the lines dropped
  kSet,          // ioctl TIOCMSET, arg = the lines given
  kWait,         // ioctl TIOCMIWAIT, arg = the lines waited on
  kFlush,        // tcflush, arg = the queue selector
  kDrain,        // tcdrain
  kSetAttr,      // tcsetattr, arg = the output speed code
  kClose,        // close of a descriptor of the device, arg = 1 when it was the last
};

struct ModemCall {
  std::uint32_t op;
  std::uint32_t arg;
  // The modem lines right after the call (what TIOCMGET would return).
  std::uint32_t lines;
  // The device's c_cflag right after the call.
  std::uint32_t cflag;
  std::int32_t result;
  std::uint32_t ready;  // set last, once the entry is complete
  std::uint64_t written;  // bytes the door had written to the device by then
  std::int64_t monotonic_ns;
};

// Room for a run that fills the door's output queue one typed key at a time
// while CTS holds it (about 19,000 calls), with room to spare.
inline constexpr std::uint32_t kLogCapacity = 1 << 16;

// A poll() the door made with the device among its descriptors, or of no
// descriptor at all (a plain sleep): how long it asked to sleep, which makes
// a wait's length plain however late a busy machine lets it wake.
struct PollCall {
  std::int32_t timeout_ms;  // as asked; -1 for no limit
  std::uint32_t events;     // what was asked of the device; 0 for a sleep
  std::uint32_t calls;      // modem-line calls logged before it
  std::uint32_t ready;      // set last, once the entry is complete
  std::int64_t monotonic_ns;  // when the poll began
};

struct ModemState {
  std::uint32_t magic;
  // Lines the far end drives, as TIOCM_* bits: TIOCM_CD, TIOCM_CTS, TIOCM_RI,
  // TIOCM_DSR. Set by the test.
  std::uint32_t inputs;
  // Lines the door drives: TIOCM_DTR, TIOCM_RTS.
  std::uint32_t outputs;
  // Non-zero while another process (the host) holds the device open, so the
  // door's close is not the last one and HUPCL does not hang up.
  std::uint32_t host_holds_port;
  // Writes made while CRTSCTS is on and CTS low held output back, and the
  // bytes the transmit buffer holds back now.
  std::uint32_t held_writes;
  std::uint32_t held_bytes;
  // Every call made; entries past kLogCapacity are counted, not kept.
  std::uint32_t calls;
  // Bytes the door wrote to the device.
  std::uint64_t written;
  // When not 0: the carrier (DCD) drops by itself as soon as this many bytes
  // were written in all, at cut_ns (CLOCK_MONOTONIC), as a modem losing the
  // call in the middle of a screen. No write crosses that point.
  std::uint64_t cut_after;
  std::int64_t cut_ns;
  ModemCall log[kLogCapacity];
  // Every such poll; entries past kLogCapacity are counted, not kept.
  std::uint32_t polls;
  PollCall poll_log[kLogCapacity];
};

}  // namespace modem_shim
