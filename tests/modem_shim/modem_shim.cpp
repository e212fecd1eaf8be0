// A preload library that makes one pseudo-terminal behave as a serial port
// with modem lines, for tests only. The device is named by its path in
// MODEM_SHIM_DEVICE; its descriptors are told by their st_rdev, whatever path
// they were opened by. The lines live in the ModemState file named by
// MODEM_SHIM_STATE, which the test maps too.
//
// On that device: TIOCMGET, TIOCMBIS, TIOCMBIC, TIOCMSET and TIOCMIWAIT are
// answered from the state; tcflush, tcdrain, tcsetattr and close go on to the
// real pty and are logged. A change of the output speed to B0 drops DTR and
// RTS and a change away from B0 raises them, as a UART driver does; the last
// close with HUPCL set drops them too, unless the test says another process
// holds the port. Writes go through a small transmit buffer, as a UART
// driver's: with CRTSCTS set and CTS low it is not sent, write takes only what
// fits (then EAGAIN), poll reports the device writable only while it has
// room, and TIOCOUTQ counts it; tcflush TCOFLUSH throws it away, and it is
// sent on the next call on the device once CTS is up. The test may also have
// DCD drop by itself once a given number of bytes went out to the pty.
// Polls with the device among their descriptors, and polls of no descriptor
// (plain sleeps), are logged apart, with the timeout asked.
// Every other call, and every call on any other descriptor, goes straight
// through.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "modem_shim/modem_state.h"

namespace {

using modem_shim::ModemCall;
using modem_shim::ModemState;

constexpr std::uint32_t kDriven = TIOCM_DTR | TIOCM_RTS;
constexpr std::uint32_t kSensed = TIOCM_CD | TIOCM_CTS | TIOCM_RI | TIOCM_DSR;
constexpr long kWaitStepNs = 2'000'000;
constexpr std::size_t kMaxPolled = 64;

using IoctlFn = int (*)(int, unsigned long, ...);
using TcflushFn = int (*)(int, int);
using TcdrainFn = int (*)(int);
using TcsetattrFn = int (*)(int, int, const termios*);
using TcgetattrFn = int (*)(int, termios*);
using CloseFn = int (*)(int);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PollFn = int (*)(pollfd*, nfds_t, int);

struct Shim {
  IoctlFn ioctl = nullptr;
  TcflushFn tcflush = nullptr;
  TcdrainFn tcdrain = nullptr;
  TcsetattrFn tcsetattr = nullptr;
  TcgetattrFn tcgetattr = nullptr;
  CloseFn close = nullptr;
  WriteFn write = nullptr;
  PollFn poll = nullptr;
  ModemState* state = nullptr;
  dev_t device = 0;
};

Shim shim;
int shim_ready = 0;  // 0 not yet, 1 being set up, 2 ready

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Finds the real functions and maps the state; once, on the first call.
Shim& Get() {
  if (__atomic_load_n(&shim_ready, __ATOMIC_ACQUIRE) == 2) return shim;
  int expected = 0;
  if (__atomic_compare_exchange_n(&shim_ready, &expected, 1, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    shim.ioctl = Next<IoctlFn>("ioctl");
    shim.tcflush = Next<TcflushFn>("tcflush");
    shim.tcdrain = Next<TcdrainFn>("tcdrain");
    shim.tcsetattr = Next<TcsetattrFn>("tcsetattr");
    shim.tcgetattr = Next<TcgetattrFn>("tcgetattr");
    shim.close = Next<CloseFn>("close");
    shim.write = Next<WriteFn>("write");
    shim.poll = Next<PollFn>("poll");
    const char* device = std::getenv(modem_shim::kDeviceVariable);
    const char* state = std::getenv(modem_shim::kStateVariable);
    struct stat info {};
    if (device && state && stat(device, &info) == 0 && S_ISCHR(info.st_mode)) {
      int fd = open(state, O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        void* map = mmap(nullptr, sizeof(ModemState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        shim.close(fd);
        if (map != MAP_FAILED && static_cast<ModemState*>(map)->magic == modem_shim::kMagic) {
          shim.state = static_cast<ModemState*>(map);
          shim.device = info.st_rdev;
        }
      }
    }
    __atomic_store_n(&shim_ready, 2, __ATOMIC_RELEASE);
    return shim;
  }
  while (__atomic_load_n(&shim_ready, __ATOMIC_ACQUIRE) != 2) {
  }
  return shim;
}

bool IsDevice(int fd) {
  Shim& s = Get();
  if (s.state == nullptr || fd < 0) return false;
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == s.device;
}

std::uint32_t Load(const std::uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

std::uint32_t Lines() {
  return (Load(shim.state->inputs) & kSensed) | (Load(shim.state->outputs) & kDriven);
}

void SetDriven(std::uint32_t lines) {
  __atomic_store_n(&shim.state->outputs, lines & kDriven, __ATOMIC_RELEASE);
}

std::uint32_t CflagOf(int fd) {
  termios t{};
  return shim.tcgetattr(fd, &t) == 0 ? static_cast<std::uint32_t>(t.c_cflag) : 0;
}

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Log(std::uint32_t cflag, std::uint32_t op, std::uint32_t arg, int result) {
  std::uint32_t index = __atomic_fetch_add(&shim.state->calls, 1, __ATOMIC_ACQ_REL);
  if (index >= modem_shim::kLogCapacity) return;
  ModemCall& call = shim.state->log[index];
  call.op = op;
  call.arg = arg;
  call.lines = Lines();
  call.cflag = cflag;
  call.result = result;
  call.written = __atomic_load_n(&shim.state->written, __ATOMIC_ACQUIRE);
  call.monotonic_ns = MonotonicNs();
  __atomic_store_n(&call.ready, 1U, __ATOMIC_RELEASE);
}

// Logs a poll of the device as it begins.
void LogPoll(int timeout, short events) {
  std::uint32_t index = __atomic_fetch_add(&shim.state->polls, 1, __ATOMIC_ACQ_REL);
  if (index >= modem_shim::kLogCapacity) return;
  modem_shim::PollCall& call = shim.state->poll_log[index];
  call.timeout_ms = timeout;
  call.events = static_cast<std::uint16_t>(events);
  call.calls = __atomic_load_n(&shim.state->calls, __ATOMIC_ACQUIRE);
  call.monotonic_ns = MonotonicNs();
  __atomic_store_n(&call.ready, 1U, __ATOMIC_RELEASE);
}

// True while the transmitter is held: RTS/CTS flow control on and CTS low.
bool Held(int fd) {
  return (CflagOf(fd) & CRTSCTS) != 0 && (Load(shim.state->inputs) & TIOCM_CTS) == 0;
}

int ModemIoctl(int fd, unsigned long request, void* arg) {
  auto* bits = static_cast<int*>(arg);
  switch (request) {
    case TIOCMGET:
      *bits = static_cast<int>(Lines());
      Log(CflagOf(fd), modem_shim::kGet, 0, 0);
      return 0;
    case TIOCMBIS:
      SetDriven(Load(shim.state->outputs) | static_cast<std::uint32_t>(*bits));
      Log(CflagOf(fd), modem_shim::kBis, static_cast<std::uint32_t>(*bits), 0);
      return 0;
    case TIOCMBIC:
      SetDriven(Load(shim.state->outputs) & ~static_cast<std::uint32_t>(*bits));
      Log(CflagOf(fd), modem_shim::kBic, static_cast<std::uint32_t>(*bits), 0);
      return 0;
    case TIOCMSET:
      SetDriven(static_cast<std::uint32_t>(*bits));
      Log(CflagOf(fd), modem_shim::kSet, static_cast<std::uint32_t>(*bits), 0);
      return 0;
    default: break;
  }
  // TIOCMIWAIT: the argument is the mask itself; wait for one of those lines
  // to change.
  auto mask = static_cast<std::uint32_t>(reinterpret_cast<unsigned long>(arg)) & kSensed;
  std::uint32_t before = Load(shim.state->inputs);
  timespec step{0, kWaitStepNs};
  while (((Load(shim.state->inputs) ^ before) & mask) == 0) nanosleep(&step, nullptr);
  Log(CflagOf(fd), modem_shim::kWait, mask, 0);
  return 0;
}

bool IsModemRequest(unsigned long request) {
  return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC ||
         request == TIOCMSET || request == TIOCMIWAIT;
}

constexpr std::size_t kTransmitBuffer = 256;
char transmit[kTransmitBuffer];
std::size_t transmit_size = 0;

// Writes to the pty, as far as a cut of the carrier lets it, and counts what
// went out.
ssize_t Send(int fd, const char* bytes, std::size_t size) {
  std::uint64_t cut = __atomic_load_n(&shim.state->cut_after, __ATOMIC_ACQUIRE);
  std::uint64_t before = __atomic_load_n(&shim.state->written, __ATOMIC_ACQUIRE);
  if (cut != 0 && before < cut && size > cut - before) {
    size = static_cast<std::size_t>(cut - before);
  }
  ssize_t n = shim.write(fd, bytes, size);
  if (n <= 0) return n;
  std::uint64_t after =
      __atomic_add_fetch(&shim.state->written, static_cast<std::uint64_t>(n), __ATOMIC_ACQ_REL);
  if (cut != 0 && before < cut && after >= cut) {
    __atomic_store_n(&shim.state->cut_ns, MonotonicNs(), __ATOMIC_RELEASE);
    __atomic_fetch_and(&shim.state->inputs, ~static_cast<std::uint32_t>(TIOCM_CD),
                       __ATOMIC_ACQ_REL);
  }
  return n;
}

// Sends what the transmit buffer holds unless CTS holds it back; true when
// it is empty afterwards.
bool Transmit(int fd) {
  while (transmit_size > 0 && !Held(fd)) {
    ssize_t n = Send(fd, transmit, transmit_size);
    if (n <= 0) break;
    auto sent = static_cast<std::size_t>(n);
    for (std::size_t i = sent; i < transmit_size; ++i) transmit[i - sent] = transmit[i];
    transmit_size -= sent;
  }
  return transmit_size == 0;
}

void SetHeldBytes() {
  __atomic_store_n(&shim.state->held_bytes, static_cast<std::uint32_t>(transmit_size),
                   __ATOMIC_RELEASE);
}

}  // namespace

extern "C" {

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  Shim& s = Get();
  if (!IsDevice(fd)) return s.ioctl(fd, request, arg);
  Transmit(fd);
  SetHeldBytes();
  if (IsModemRequest(request)) return ModemIoctl(fd, request, arg);
  int result = s.ioctl(fd, request, arg);
  if (result == 0 && request == TIOCOUTQ) {
    *static_cast<int*>(arg) += static_cast<int>(transmit_size);
  }
  return result;
}

int tcflush(int fd, int queue) {
  Shim& s = Get();
  int result = s.tcflush(fd, queue);
  if (IsDevice(fd) && result == 0 && queue != TCIFLUSH) {
    transmit_size = 0;
    SetHeldBytes();
  }
  if (IsDevice(fd)) Log(CflagOf(fd), modem_shim::kFlush, static_cast<std::uint32_t>(queue), result);
  return result;
}

int tcdrain(int fd) {
  Shim& s = Get();
  if (IsDevice(fd)) Transmit(fd);
  int result = s.tcdrain(fd);
  if (IsDevice(fd)) Log(CflagOf(fd), modem_shim::kDrain, 0, result);
  return result;
}

int tcsetattr(int fd, int when, const termios* settings) {
  Shim& s = Get();
  if (!IsDevice(fd)) return s.tcsetattr(fd, when, settings);
  termios before{};
  bool known = s.tcgetattr(fd, &before) == 0;
  int result = s.tcsetattr(fd, when, settings);
  if (result == 0 && known) {
    bool was_hung_up = cfgetospeed(&before) == B0;
    bool hangs_up = cfgetospeed(settings) == B0;
    if (hangs_up && !was_hung_up) SetDriven(Load(s.state->outputs) & ~kDriven);
    if (was_hung_up && !hangs_up) SetDriven(Load(s.state->outputs) | kDriven);
  }
  Log(CflagOf(fd), modem_shim::kSetAttr, static_cast<std::uint32_t>(cfgetospeed(settings)), result);
  return result;
}

int close(int fd) {
  Shim& s = Get();
  if (!IsDevice(fd)) return s.close(fd);
  std::uint32_t cflag = CflagOf(fd);
  // What CTS still holds back is lost with the port.
  Transmit(fd);
  transmit_size = 0;
  SetHeldBytes();
  int result = s.close(fd);
  // The last close of a port with HUPCL set hangs up.
  bool last = Load(s.state->host_holds_port) == 0;
  if ((cflag & HUPCL) != 0 && last) SetDriven(0);
  Log(cflag, modem_shim::kClose, last ? 1U : 0U, result);
  return result;
}

ssize_t write(int fd, const void* bytes, size_t size) {
  Shim& s = Get();
  if (!IsDevice(fd) || size == 0) return s.write(fd, bytes, size);
  const char* data = static_cast<const char*>(bytes);
  if (Transmit(fd) && !Held(fd)) return Send(fd, data, size);
  __atomic_fetch_add(&s.state->held_writes, 1, __ATOMIC_ACQ_REL);
  std::size_t take = std::min(size, kTransmitBuffer - transmit_size);
  if (take == 0) {
    errno = EAGAIN;
    return -1;
  }
  for (std::size_t i = 0; i < take; ++i) transmit[transmit_size + i] = data[i];
  transmit_size += take;
  SetHeldBytes();
  return static_cast<ssize_t>(take);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  Shim& s = Get();
  if (s.state == nullptr || count > kMaxPolled) return s.poll(fds, count, timeout);
  // A poll of no descriptor is a plain sleep, such as a wait for the
  // transmitter to run empty.
  if (count == 0) LogPoll(timeout, 0);
  bool held[kMaxPolled] = {};
  bool any = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (!IsDevice(fds[i].fd)) continue;
    LogPoll(timeout, fds[i].events);
    Transmit(fds[i].fd);
    SetHeldBytes();
    if ((fds[i].events & POLLOUT) != 0 && transmit_size == kTransmitBuffer) {
      held[i] = any = true;
      fds[i].events = static_cast<short>(fds[i].events & ~POLLOUT);
    }
  }
  int result = s.poll(fds, count, timeout);
  if (any) {
    for (nfds_t i = 0; i < count; ++i) {
      if (held[i]) fds[i].events = static_cast<short>(fds[i].events | POLLOUT);
    }
  }
  return result;
}

// The checked form that fortified builds call for poll.
int __poll_chk(pollfd* fds, nfds_t count, int timeout, size_t size) {
  (void)size;
  return poll(fds, count, timeout);
}

}  // extern "C"
