#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace {

// ANSI colour index 0-7 (black, red, green, yellow, blue, magenta, cyan,
// white) to the PC colour order (black, blue, green, cyan, red, magenta,
// brown, grey).
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kBright = 8;
constexpr std::size_t kReadChunk = 4096;

[[noreturn]] void SystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// UTF-8 bytes of one code point.
std::string Utf8(std::uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The PC colour of an emulator colour; -1 for the default.
int PcColor(const VTermColor& color, bool bold, bool is_default) {
  if (is_default || !VTERM_COLOR_IS_INDEXED(&color)) return -1;
  int index = color.indexed.idx;
  int pc = kAnsiToPc[static_cast<std::size_t>(index % kBright)];
  if (index >= kBright && index < 2 * kBright) pc += kBright;
  if (bold && pc < kBright) pc += kBright;
  return pc;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) SystemError("posix_openpt");
  SetCloseOnExec(master_);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) SystemError("grantpt/unlockpt");
  // ptsname's static buffer would let runs on other threads swap their lines.
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) SystemError("ptsname_r");
  slave_path_ = name;
  held_slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held_slave_ < 0) SystemError("open slave");
  // The master is read by polling; it must never block the test.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  SetWindowSize(kRows, kCols);
}

Pty::~Pty() {
  CloseMaster();
  if (held_slave_ >= 0) close(held_slave_);
}

void Pty::SetWindowSize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

termios Pty::Settings() const {
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) SystemError("tcgetattr on the master");
  return settings;
}

speed_t Pty::OutputSpeed() const {
  termios settings = Settings();
  return cfgetospeed(&settings);
}

bool WriteAll(int fd, std::string_view bytes, Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (n < 0 && errno == EAGAIN && left.count() > 0) {
      pollfd entry{fd, POLLOUT, 0};
      poll(&entry, 1, static_cast<int>(left.count()));
      continue;
    }
    return false;
  }
  return true;
}

void Pty::Write(std::string_view bytes) {
  if (!WriteAll(master_, bytes)) SystemError("write to the master");
}

void Pty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

VtScreen::VtScreen(bool utf8, int rows, int cols)
    : vt_(vterm_new(rows, cols)), screen_(nullptr), rows_(rows), cols_(cols) {
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  // Answers to terminal queries are not wanted; drop them.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &VtScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

int VtScreen::OnBell(void* user) {
  ++static_cast<VtScreen*>(user)->bells_;
  return 1;
}

void VtScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

std::string VtScreen::CellText(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    text += Utf8(cell.chars[i]);
  }
  return text;
}

std::string VtScreen::Row(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += CellText(row, col);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
  return text;
}

bool VtScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

CellColors VtScreen::Colors(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  CellColors colors;
  colors.fg = PcColor(cell.fg, cell.attrs.bold != 0, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  colors.bg = PcColor(cell.bg, false, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  colors.blink = cell.attrs.blink != 0;
  return colors;
}

int VtScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtScreen::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string DoorInfoFile(std::string_view speed, std::string_view level) {
  const std::string lines[] = {"COM2:",      "Ostrel Node 1", "ANSI", "1",  std::string(speed),
                               "0",          "Test Caller",   "Nowhere", "N", "30",
                               std::string(level)};
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

NodeDir::NodeDir() {
  std::filesystem::create_directories(Drive() / "OT/DISPLAY");
  std::filesystem::create_directories(Path() / "dosdevices");
  std::filesystem::create_directory_symlink(Drive(), Path() / "dosdevices/c:");
}

void NodeDir::Write(const std::filesystem::path& relative, std::string_view bytes) const {
  dir_.Write(relative, bytes);
}

void NodeDir::LinkCom2(const std::filesystem::path& target) const {
  std::filesystem::create_symlink(target, Path() / "dosdevices/com2");
}

std::optional<std::string> NodeDir::ReadMessageFile() const {
  if (!std::filesystem::exists(MessageFile())) return std::nullopt;
  std::ifstream in(MessageFile(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void NodeDir::WriteMessageFile(std::string_view bytes) const {
  Write(MessageFile().lexically_relative(Path()), bytes);
}

DoorRun::DoorRun(const CallSetup& setup) {
  if (setup.local_terminal) {
    local_ = std::make_unique<Pty>();
    local_->SetWindowSize(kLocalRows, kCols);
    local_screen_ = std::make_unique<VtScreen>(true, kLocalRows, kCols);
  }
  Start(setup);
}

DoorRun::~DoorRun() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Reap();
    if (!status_) waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

// Everything the child needs is prepared before fork, so the child only
// makes system calls until exec.
void DoorRun::Start(const CallSetup& setup) {
  node_.Write("OTDOORS.DAT", DoorInfoFile(setup.speed, setup.level));
  node_.Write("SECURE.DAT", setup.config);
  if (setup.line_is_local_terminal && local_) {
    node_.LinkCom2(local_->SlavePath());
  } else if (setup.caller_line) {
    node_.LinkCom2(caller_.SlavePath());
  }
  if (setup.prepare) setup.prepare(node_);
  line_before_ = caller_.Settings();
  if (local_) local_before_ = local_->Settings();

  const std::string dir = node_.Path().string();
  const std::string terminal = local_ ? local_->SlavePath() : std::string("/dev/null");
  const bool own_terminal = local_ != nullptr;
  const char* binary = GATE_BINARY;

  pid_ = fork();
  if (pid_ < 0) SystemError("fork");
  if (pid_ == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Without O_NOCTTY the first terminal a session leader opens becomes its
    // controlling terminal, as a login's would.
    int fd = open(terminal.c_str(), O_RDWR);
    if (fd < 0) _exit(127);
    if (own_terminal) ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO) close(fd);
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  pidfd_ = PidfdOpen(pid_);
  if (pidfd_ < 0) SystemError("pidfd_open");
}

void DoorRun::Drain(int fd, std::string& log, VtScreen& screen, bool& open,
                    std::size_t limit) {
  char buffer[kReadChunk];
  for (;;) {
    std::size_t want = sizeof buffer;
    if (limit != std::string::npos) {
      if (log.size() >= limit) return;
      want = std::min(want, limit - log.size());
    }
    ssize_t n = read(fd, buffer, want);
    if (n > 0) {
      log.append(buffer, static_cast<std::size_t>(n));
      screen.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more now. EIO or 0: the other side is gone for good.
    if (n == 0 || (n < 0 && errno != EAGAIN)) open = false;
    return;
  }
}

void DoorRun::Reap() {
  if (status_ || pid_ <= 0) return;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return;
  ExitStatus status;
  status.exited = WIFEXITED(raw);
  status.code = status.exited ? WEXITSTATUS(raw) : -1;
  status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  status_ = status;
}

void DoorRun::Pump(Millis timeout) {
  std::vector<pollfd> fds;
  // A caller's line read up to its limit is left alone, or poll would
  // report it readable at once for ever.
  bool caller_at_limit = caller_read_limit_ != std::string::npos &&
                         received_.size() >= caller_read_limit_;
  int caller_fd =
      caller_.MasterOpen() && caller_readable_ && !caller_at_limit ? caller_.Master() : -1;
  int local_fd = local_ && local_->MasterOpen() && local_readable_ ? local_->Master() : -1;
  if (caller_fd >= 0) fds.push_back({caller_fd, POLLIN, 0});
  if (local_fd >= 0) fds.push_back({local_fd, POLLIN, 0});
  if (!status_) fds.push_back({pidfd_, POLLIN, 0});
  if (fds.empty()) return;
  int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready < 0 && errno != EINTR) SystemError("poll");
  for (const pollfd& entry : fds) {
    if (entry.revents == 0) continue;
    if (entry.fd == caller_fd) {
      Drain(caller_fd, received_, caller_screen_, caller_readable_, caller_read_limit_);
    }
    if (entry.fd == local_fd) Drain(local_fd, local_received_, *local_screen_, local_readable_);
    if (entry.fd == pidfd_) Reap();
  }
}

bool DoorRun::WaitUntil(const std::function<bool()>& done, Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A door that ended sends nothing more: read what is left, look once more.
    if (status_) {
      Pump(Millis(0));
      return done();
    }
    Pump(left);
  }
}

bool DoorRun::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return caller_screen_.Contains(text); }, timeout);
}

bool DoorRun::WaitForLocalText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return local_screen_ && local_screen_->Contains(text); }, timeout);
}

bool DoorRun::WaitForReceived(std::size_t count, Millis timeout) {
  caller_read_limit_ = count;
  bool reached = WaitUntil([&] { return received_.size() >= count; }, timeout);
  caller_read_limit_ = std::string::npos;
  return reached;
}

std::optional<ExitStatus> DoorRun::WaitExit(Millis timeout) {
  WaitUntil([&] { return status_.has_value(); }, timeout);
  if (status_) Pump(Millis(0));
  return status_;
}

void DoorRun::Signal(int signal_number) const {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace e2e
