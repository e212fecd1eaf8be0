#pragma once

// The test's side of the modem-line preload library: a mapped ModemState
// through which a test drives DCD, CTS and RI, reads back DTR and RTS and the
// log of modem-line calls, and the environment that gives a door run the
// library on one device.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modem_shim/modem_state.h"

namespace modem_shim {

inline std::int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The names of the modem lines set in `lines`, as "DTR RTS CTS CD".
inline std::string LineNames(std::uint32_t lines) {
  struct Name {
    std::uint32_t bit;
    const char* name;
  };
  static constexpr Name kNames[] = {{TIOCM_DTR, "DTR"}, {TIOCM_RTS, "RTS"}, {TIOCM_CTS, "CTS"},
                                    {TIOCM_CD, "CD"},   {TIOCM_RI, "RI"},   {TIOCM_DSR, "DSR"}};
  std::string text;
  for (const Name& n : kNames) {
    if ((lines & n.bit) == 0) continue;
    if (!text.empty()) text += ' ';
    text += n.name;
  }
  return text.empty() ? "-" : text;
}

// One call as a line of text: what was called and the lines after it.
inline std::string Describe(const ModemCall& call) {
  std::string flags;
  for (auto [bit, name] : {std::pair<tcflag_t, const char*>{CLOCAL, " CLOCAL"},
                           {HUPCL, " HUPCL"},
                           {CRTSCTS, " CRTSCTS"}}) {
    if ((call.cflag & bit) != 0) flags += name;
  }
  std::string text;
  switch (call.op) {
    case kGet: text = "TIOCMGET"; break;
    case kBis: text = "TIOCMBIS " + LineNames(call.arg); break;
    case kBic: text = "TIOCMBIC " + LineNames(call.arg); break;
    case kSet: text = "TIOCMSET " + LineNames(call.arg); break;
    case kWait: text = "TIOCMIWAIT " + LineNames(call.arg); break;
    case kFlush:
      text = call.arg == TCOFLUSH ? "tcflush TCOFLUSH"
             : call.arg == TCIFLUSH ? "tcflush TCIFLUSH"
                                    : "tcflush TCIOFLUSH";
      break;
    case kDrain: text = "tcdrain"; break;
    case kSetAttr:
      text = std::string("tcsetattr") + (call.arg == B0 ? " B0" : "") + " cflag" +
             (flags.empty() ? " -" : flags);
      break;
    case kClose: text = call.arg != 0 ? "close (last)" : "close (host holds the port)"; break;
    default: text = "?"; break;
  }
  return text + " -> " + LineNames(call.lines);
}

// A ModemState in a scratch file, mapped for the test.
class ModemLine {
 public:
  // The far end starts with DCD, CTS and DSR up; the door's lines as `driven`.
  explicit ModemLine(std::uint32_t driven = TIOCM_DTR | TIOCM_RTS) {
    char name[] = "/tmp/modem-state-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    path_ = name;
    if (ftruncate(fd, sizeof(ModemState)) != 0) throw std::runtime_error("ftruncate");
    void* map = mmap(nullptr, sizeof(ModemState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("mmap");
    state_ = static_cast<ModemState*>(map);
    state_->inputs = TIOCM_CD | TIOCM_CTS | TIOCM_DSR;
    state_->outputs = driven;
    state_->host_holds_port = 1;
    __atomic_store_n(&state_->magic, kMagic, __ATOMIC_RELEASE);
  }
  ~ModemLine() {
    munmap(state_, sizeof(ModemState));
    std::filesystem::remove(path_);
  }
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  const std::filesystem::path& StatePath() const { return path_; }

  // Raises or lowers lines the far end drives; returns when it happened.
  std::int64_t Raise(std::uint32_t lines) {
    __atomic_fetch_or(&state_->inputs, lines, __ATOMIC_ACQ_REL);
    return MonotonicNow();
  }
  std::int64_t Lower(std::uint32_t lines) {
    __atomic_fetch_and(&state_->inputs, ~lines, __ATOMIC_ACQ_REL);
    return MonotonicNow();
  }
  std::uint32_t Driven() const { return __atomic_load_n(&state_->outputs, __ATOMIC_ACQUIRE); }
  // Sets DTR and RTS as a host would before the door runs.
  void SetDriven(std::uint32_t lines) {
    __atomic_store_n(&state_->outputs, lines, __ATOMIC_RELEASE);
  }
  void HostHoldsPort(bool holds) {
    __atomic_store_n(&state_->host_holds_port, holds ? 1U : 0U, __ATOMIC_RELEASE);
  }
  // The carrier drops by itself once `count` bytes were written in all.
  void CutAfter(std::uint64_t count) {
    __atomic_store_n(&state_->cut_after, count, __ATOMIC_RELEASE);
  }
  std::optional<std::int64_t> CutTime() const {
    std::int64_t ns = __atomic_load_n(&state_->cut_ns, __ATOMIC_ACQUIRE);
    return ns != 0 ? std::optional<std::int64_t>(ns) : std::nullopt;
  }
  std::uint64_t Written() const { return __atomic_load_n(&state_->written, __ATOMIC_ACQUIRE); }
  std::uint32_t HeldBytes() const {
    return __atomic_load_n(&state_->held_bytes, __ATOMIC_ACQUIRE);
  }
  std::uint32_t HeldWrites() const {
    return __atomic_load_n(&state_->held_writes, __ATOMIC_ACQUIRE);
  }

  // The complete entries of the modem-line log so far, in order.
  std::vector<ModemCall> Calls() const { return Complete(state_->calls, state_->log); }

  // The complete entries of the poll log so far, in order.
  std::vector<PollCall> Polls() const { return Complete(state_->polls, state_->poll_log); }

  // The log as text, one call a line; a run of TIOCMGET calls with the same
  // answer is one line with its count.
  std::string LogText() const {
    std::string text;
    std::vector<ModemCall> calls = Calls();
    for (std::size_t i = 0; i < calls.size();) {
      std::size_t j = i + 1;
      while (calls[i].op == kGet && j < calls.size() && calls[j].op == kGet &&
             calls[j].lines == calls[i].lines) {
        ++j;
      }
      text += Describe(calls[i]);
      if (j - i > 1) text += " (x" + std::to_string(j - i) + ")";
      text += '\n';
      i = j;
    }
    return text;
  }

 private:
  // The entries of a log that the library has finished writing: as many as
  // its count says, up to the first whose ready mark is not set yet.
  template <typename Entry>
  static std::vector<Entry> Complete(const std::uint32_t& counter,
                                     const Entry (&log)[kLogCapacity]) {
    std::uint32_t count = __atomic_load_n(&counter, __ATOMIC_ACQUIRE);
    if (count > kLogCapacity) count = kLogCapacity;
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (__atomic_load_n(&log[i].ready, __ATOMIC_ACQUIRE) == 0) break;
      entries.push_back(log[i]);
    }
    return entries;
  }

  std::filesystem::path path_;
  ModemState* state_ = nullptr;
};

// Puts the library in the environment of the processes started while it
// lives, on the device `device` with the state of `line`; the old values
// come back after. A sanitized door must let a preload come before its
// runtime.
class ShimEnvironment {
 public:
  ShimEnvironment(const ModemLine& line, const std::string& device) {
    Set("LD_PRELOAD", MODEM_SHIM_LIBRARY);
    Set(kDeviceVariable, device);
    Set(kStateVariable, line.StatePath().string());
    const char* asan = getenv("ASAN_OPTIONS");
    Set("ASAN_OPTIONS",
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
  }
  ~ShimEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  ShimEnvironment(const ShimEnvironment&) = delete;
  ShimEnvironment& operator=(const ShimEnvironment&) = delete;

  // Preloads `library` too, after the shim, so the shim's calls to what
  // both wrap go on to it; `variable` (NAME=value) is set for it.
  void AlsoPreload(const std::string& library, const std::string& variable) {
    const char* preload = getenv("LD_PRELOAD");
    Set("LD_PRELOAD", std::string(preload ? preload : "") + ":" + library);
    std::size_t equals = variable.find('=');
    Set(variable.substr(0, equals), equals == std::string::npos ? "" : variable.substr(equals + 1));
  }

 private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace modem_shim
