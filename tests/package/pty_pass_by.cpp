// One call of an installed gate for a caller whose level is not flagged,
// with the caller's line on a pseudo-terminal: the caller's screen, rendered
// by libvterm, must show the pass-by notice, the line must still be up, and
// the gate must exit with 0. scripts/test_packages.sh runs it on /usr/bin/gate.
//
//   pty_pass_by GATE_BINARY

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(10);
constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr std::string_view kTitleRow = "  Ostrel Security Guard v1.0";
constexpr std::string_view kNoticeRow = "Security level not flagged, passing by.......";
constexpr int kNoticeRowIndex = 3;

// A door file for a caller at 2400 bps on COM2 with level 5, and a gate
// configuration that flags level 20.
constexpr std::string_view kDoorFile =
    "COM2:\r\nPackage Node\r\nANSI\r\n1\r\n2400\r\nPACKAGE CALLER\r\nTown\r\n"
    "555-0100\r\n555-0101\r\npassword\r\n5\r\n";
constexpr std::string_view kGateConfig = "\"1234\",\"secret-pass\",20\r\n";

int Fail(const std::string& what) {
  std::cerr << "pty_pass_by: " << what << "\n";
  return 1;
}

// `bytes` with control bytes shown as \xNN, for messages.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch >= 0x20 && ch < 0x7f) {
      out += static_cast<char>(ch);
    } else {
      std::array<char, 5> code{};
      std::snprintf(code.data(), code.size(), "\\x%02X", ch);
      out += code.data();
    }
  }
  return out;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The text of one row of the emulator's screen, trailing blanks dropped.
std::string RowText(VTermScreen* screen, int row) {
  std::array<char, kCols * 4 + 1> text{};
  VTermRect rect{row, row + 1, 0, kCols};
  std::size_t length = vterm_screen_get_text(screen, text.data(), text.size() - 1, rect);
  std::string line(text.data(), length);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Reads what the master side has now, without waiting.
void Drain(int master, std::string& received) {
  std::array<char, 4096> chunk{};
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    ssize_t got = read(master, chunk.data(), chunk.size());
    if (got <= 0) return;
    received.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// Starts the gate in `node` with its standard streams on /dev/null, so the
// operator's console is headless and only the line carries its output.
pid_t StartGate(const char* gate, const fs::path& node) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(node.c_str()) != 0) _exit(127);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  setsid();
  execl(gate, gate, static_cast<char*>(nullptr));
  _exit(127);
}

int Run(const char* gate, const fs::path& node) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, 128> slave_name{};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slave_name.data(), slave_name.size()) != 0) {
    return Fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  // Held open here, so the master sees no hang-up before the gate opens its
  // end or after the gate lets go of it.
  int held_slave = open(slave_name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held_slave < 0) return Fail("cannot open " + std::string(slave_name.data()));

  fs::create_directories(node / "dosdevices");
  fs::create_directories(node / "drive_c" / "OT" / "DISPLAY");
  fs::create_symlink(slave_name.data(), node / "dosdevices" / "com2");
  fs::create_directory_symlink(node / "drive_c", node / "dosdevices" / "c:");
  WriteFile(node / "OTDOORS.DAT", kDoorFile);
  WriteFile(node / "SECURE.DAT", kGateConfig);

  pid_t pid = StartGate(gate, node);
  if (pid < 0) return Fail("cannot fork");
  // Readable when the gate has ended.
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0) return Fail(std::string("pidfd_open: ") + std::strerror(errno));
  std::string received;
  const auto deadline = Clock::now() + kDeadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::array<pollfd, 2> ready{{{master, POLLIN, 0}, {ended, POLLIN, 0}}};
    if (left.count() <= 0 || poll(ready.data(), ready.size(), static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return Fail("the gate did not end within 10 s; it sent: " + Printable(received));
    }
    Drain(master, received);
    if ((ready[1].revents & POLLIN) != 0) break;
  }
  close(ended);
  int status = 0;
  waitpid(pid, &status, 0);
  Drain(master, received);

  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, received.data(), received.size());
  std::string title = RowText(screen, 0);
  std::string notice = RowText(screen, kNoticeRowIndex);
  vterm_free(vt);

  termios line{};
  bool still_up = tcgetattr(held_slave, &line) == 0 && cfgetospeed(&line) != B0;
  close(held_slave);
  close(master);

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail("the gate did not exit with 0 (wait status " + std::to_string(status) + ")");
  }
  if (title != kTitleRow || notice != kNoticeRow) {
    return Fail("the caller saw \"" + title + "\" / \"" + notice + "\"; it sent: " + Printable(received));
  }
  if (!still_up) return Fail("the gate hung up a caller who passes by");
  std::cout << "pass-by over a pty: " << gate << " showed the notice and exited with 0\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pty_pass_by GATE_BINARY\n";
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "pty_pass_by.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return Fail("cannot make a node directory");
  fs::path node = pattern;
  // The gate runs in the node directory: a relative path must not change meaning.
  std::string gate = fs::absolute(argv[1]).string();
  int result = Run(gate.c_str(), node);
  std::error_code ignored;
  fs::remove_all(node, ignored);
  return result;
}
