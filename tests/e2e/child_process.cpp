// Starting a child as a BBS host starts a door (child_process.h): between
// fork and exec the child only makes system calls on what the parent
// prepared, and a step that fails reaches the parent by name through a pipe
// that exec closes.

#include "e2e/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

// The step of the start-up in the child that failed, as the parent names it.
enum class Step : int {
  kSession,
  kDirectory,
  kDescriptor,
  kStdio,
  kTerminal,
  kLimit,
  kUser,
  kFilter,
  kExec
};

constexpr std::array<const char*, 9> kStepNames = {
    "setsid", "chdir", "hand down a descriptor", "open the standard input and output",
    "take the controlling terminal", "setrlimit", "change to the user", "install the seccomp filter",
    "exec"};

// What a child that could not start writes to its parent before it ends.
struct StartFailure {
  Step step;
  int error;
};

constexpr int kStdioCount = 3;
constexpr int kStartFailedCode = 127;

// The argument vector's words and the pointers exec wants, kept together.
struct Words {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit Words(std::vector<std::string> from) : words(std::move(from)) {
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }
};

// The test's environment with `extra` set on top of it.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto name = std::string(text.substr(0, text.find('=')));
    if (!extra.contains(name)) env.emplace_back(text);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// Reports a failed step to the parent and ends the child.
[[noreturn]] void FailStart(int report_fd, Step step) {
  StartFailure failure{step, errno};
  ssize_t ignored = write(report_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(kStartFailedCode);
}

// Moves a descriptor of the child to `floor` or above, out of the way of
// every number it is to be handed down under; -1 on failure.
int MoveAbove(int fd, int floor) { return fcntl(fd, F_DUPFD_CLOEXEC, floor); }

// A seccomp filter that fails the system call `number` with `error` and
// allows every other, in the kernel's own instructions.
struct RefusalFilter {
  std::array<sock_filter, 4> code{};
  sock_fprog program{};

  RefusalFilter(long number, int error) {
    code = {{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    program.len = static_cast<unsigned short>(code.size());
    program.filter = code.data();
  }
};

// Everything the child needs, prepared by the parent: after fork the child
// only reads this and writes into `copies`, which is already sized, since
// another thread of the test may have held the allocator's lock at fork.
struct Plan {
  const Command* command = nullptr;
  std::vector<std::pair<int, int>> fds;  // target, source
  std::vector<int> copies;               // the sources moved out of the way
  std::array<bool, kStdioCount> stdio_given{};
  bool open_stdio = false;
  int floor = kStdioCount;
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  std::vector<std::pair<int, rlimit>> limits;
  const RefusalFilter* filter = nullptr;
};

// What the child does between fork and exec: only async-signal-safe system
// calls on what the parent prepared, since the test may run threads.
[[noreturn]] void RunChild(Plan& plan, int report_fd) {
  const Command& command = *plan.command;
  report_fd = MoveAbove(report_fd, plan.floor);
  if (report_fd < 0) _exit(kStartFailedCode);
  if (command.new_session && setsid() < 0) FailStart(report_fd, Step::kSession);
  if (!command.dir.empty() && chdir(command.dir.c_str()) != 0) {
    FailStart(report_fd, Step::kDirectory);
  }
  // First every source goes above all the target numbers, so that handing
  // one down cannot overwrite another that is still to come.
  for (std::size_t i = 0; i < plan.fds.size(); ++i) {
    plan.copies[i] = MoveAbove(plan.fds[i].second, plan.floor);
    if (plan.copies[i] < 0) FailStart(report_fd, Step::kDescriptor);
  }
  int stdio_fd = -1;
  if (plan.open_stdio) {
    int opened = open(command.stdio.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    stdio_fd = opened < 0 ? -1 : MoveAbove(opened, plan.floor);
    if (stdio_fd < 0) FailStart(report_fd, Step::kStdio);
    close(opened);
  }
  // Everything the test has open ends at exec, but what is handed down: a
  // door gets only what its host means it to, not what the test runner left
  // open (a test of a low open-file limit counts on that).
  close_range(kStdioCount, ~0U, CLOSE_RANGE_CLOEXEC);
  for (std::size_t i = 0; i < plan.fds.size(); ++i) {
    if (dup2(plan.copies[i], plan.fds[i].first) < 0) FailStart(report_fd, Step::kDescriptor);
  }
  for (int target = 0; target < kStdioCount && stdio_fd >= 0; ++target) {
    if (!plan.stdio_given[target] && dup2(stdio_fd, target) < 0) {
      FailStart(report_fd, Step::kStdio);
    }
  }
  if (command.controlling_terminal && ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0) {
    FailStart(report_fd, Step::kTerminal);
  }
  for (const auto& [resource, limit] : plan.limits) {
    if (setrlimit(static_cast<__rlimit_resource>(resource), &limit) != 0) {
      FailStart(report_fd, Step::kLimit);
    }
  }
  if (command.gid >= 0 &&
      (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(command.gid)) != 0)) {
    FailStart(report_fd, Step::kUser);
  }
  if (command.uid >= 0 && setuid(static_cast<uid_t>(command.uid)) != 0) {
    FailStart(report_fd, Step::kUser);
  }
  // Last, so that no step of the start itself is refused.
  if (plan.filter != nullptr &&
      (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &plan.filter->program) != 0)) {
    FailStart(report_fd, Step::kFilter);
  }
  execve(plan.program, plan.argv, plan.envp);
  FailStart(report_fd, Step::kExec);
}

// The status of a child that waitpid reported.
ExitStatus StatusOf(int raw) {
  ExitStatus status;
  status.exited = WIFEXITED(raw);
  status.code = status.exited ? WEXITSTATUS(raw) : -1;
  status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return status;
}

}  // namespace

ChildProcess::ChildProcess(const Command& command) {
  if (command.argv.empty()) throw std::invalid_argument("a command needs a program");
  Words argv(command.argv);
  Words envp(Environment(command.env));
  Plan plan;
  plan.command = &command;
  plan.fds.assign(command.fds.begin(), command.fds.end());
  plan.copies.resize(plan.fds.size(), -1);
  for (const auto& [target, source] : plan.fds) {
    plan.floor = std::max({plan.floor, target + 1, source + 1});
    if (target < kStdioCount) plan.stdio_given[static_cast<std::size_t>(target)] = true;
  }
  plan.open_stdio = !command.stdio.empty() &&
                    std::find(plan.stdio_given.begin(), plan.stdio_given.end(), false) !=
                        plan.stdio_given.end();
  plan.program = command.program.empty() ? command.argv[0].c_str() : command.program.c_str();
  plan.argv = argv.pointers.data();
  plan.envp = envp.pointers.data();
  for (const auto& [resource, value] : command.limits) {
    plan.limits.emplace_back(resource, rlimit{value, value});
  }
  std::optional<RefusalFilter> filter;
  if (command.refused_call >= 0) {
    filter.emplace(command.refused_call, command.refused_errno);
    plan.filter = &*filter;
  }

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) SystemError("pipe2");
  Fd report_read(report[0]);
  Fd report_write(report[1]);
  pid_ = fork();
  if (pid_ < 0) SystemError("fork");
  if (pid_ == 0) RunChild(plan, report_write.get());
  report_write.Close();

  // The report pipe closes at exec; a failed step arrives before that.
  StartFailure failure{};
  ssize_t n;
  do {
    n = read(report_read.get(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    waitpid(pid_, nullptr, 0);
    errno = failure.error;
    SystemError(std::string(plan.program) + ": " +
                kStepNames[static_cast<std::size_t>(failure.step)]);
  }
  pidfd_ = Fd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  if (pidfd_.get() < 0) {
    int error = errno;
    Kill();
    errno = error;
    SystemError("pidfd_open");
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) Kill();
}

bool ChildProcess::Reap() {
  if (status_) return true;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  status_ = StatusOf(raw);
  return true;
}

std::optional<ExitStatus> ChildProcess::Wait(Millis timeout) {
  Deadline deadline(timeout);
  while (!Reap() && !deadline.Passed()) {
    pollfd entry{pidfd_.get(), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(deadline.Left().count()));
  }
  return status_;
}

void ChildProcess::Signal(int signal_number) const {
  if (Running()) kill(pid_, signal_number);
}

void ChildProcess::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = StatusOf(raw);
}

}  // namespace e2e
