#include "gate/init.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "gate/check.h"
#include "gate/config_items.h"
#include "gate/dialog.h"
#include "gate/password_check.h"
#include "gate/texts.h"
#include "platform/console/terminal_restore.h"
#include "platform/files/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/files/files.h"
#include "platform/process/failure.h"
#include "platform/process/wipe.h"

namespace gate {
namespace {

namespace fs = std::filesystem;

constexpr int kExitRefused = 2;
constexpr int kTries = 3;
constexpr std::size_t kAnswerMaximum = 256;
constexpr mode_t kConfigMode = 0600;
constexpr std::string_view kDisplayFolder = "C:\\OT\\DISPLAY";
constexpr std::string_view kSharedDrive = "drive_c";
// The signals that may end the program while the terminal does not echo.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// A refusal: the message for the sysop; nothing was made.
struct Refused {
  std::string message;
};

using platform::WipeText;

// The password and its copies, wiped on every way out.
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string& Text() { return text_; }

 private:
  std::string text_;
  platform::WipeOnExit wipe_{text_};
};

// Reads `fd` up to a line end into `line`, without the line end (nor a CR
// before it), byte by byte so no buffer but `line` ever holds it; bytes past
// the longest answer are read and dropped. False when the input ends first
// with nothing read.
bool ReadAnswerLine(int fd, std::string& line) {
  line.reserve(kAnswerMaximum);  // grown in place, never copied away
  bool any = false;
  for (;;) {
    char c = 0;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    if (line.size() < kAnswerMaximum) line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

// Puts the remembered terminals back and lets the signal end the program.
void OnEndingSignal(int signal_number) {
  platform::RestoreTerminals();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The terminal of the sysop who runs --init, for the questions; never the
// environment, never standard input.
class Terminal {
 public:
  Terminal() : fd_(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {
    if (fd_ < 0) {
      throw Refused{std::string("no terminal to ask on (/dev/tty: ") + strerror(errno) +
                    "): give --level, --account and --password-file"};
    }
  }
  ~Terminal() { close(fd_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Say(std::string_view text) { platform::WriteAll(fd_, text); }

  // One line typed after `prompt`, without its line end; echo off when
  // `hidden`, and back on whatever ends the program meanwhile.
  std::string Ask(std::string_view prompt, bool hidden) {
    Say(prompt);
    termios saved{};
    bool quiet = hidden && tcgetattr(fd_, &saved) == 0;
    std::array<struct sigaction, kEndingSignals.size()> old_actions{};
    if (quiet) {
      platform::RememberTerminal(fd_, saved);
      struct sigaction action {};
      action.sa_handler = OnEndingSignal;
      sigemptyset(&action.sa_mask);
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        sigaction(kEndingSignals[i], &action, &old_actions[i]);
      }
      termios silent = saved;
      silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
      silent.c_lflag |= ECHONL;
      tcsetattr(fd_, TCSAFLUSH, &silent);
    }
    std::string line;
    bool ended = ReadAnswerLine(fd_, line);
    if (quiet) {
      tcsetattr(fd_, TCSAFLUSH, &saved);
      platform::ForgetTerminal(fd_);
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        sigaction(kEndingSignals[i], &old_actions[i], nullptr);
      }
    }
    if (!ended) {
      WipeText(line);
      throw Refused{"no answer (the terminal was closed)"};
    }
    return line;
  }

 private:
  int fd_;
};

// The terminal, opened at the first question only.
class Questions {
 public:
  // Asks until `problem` finds none, at most three times.
  std::string Ask(std::string_view prompt, bool hidden,
                  const std::function<std::string(const std::string&)>& problem) {
    for (int i = 0; i < kTries; ++i) {
      std::string answer = Get().Ask(prompt, hidden);
      std::string wrong = problem(answer);
      if (wrong.empty()) return answer;
      WipeText(answer);
      terminal_->Say("  refused: " + wrong + "\n");
    }
    throw Refused{"no acceptable answer after " + std::to_string(kTries) + " tries"};
  }
  Terminal& Get() {
    if (!terminal_) terminal_.emplace();
    return *terminal_;
  }

 private:
  std::optional<Terminal> terminal_;
};

std::string LevelProblem(const std::string& text) {
  if (PlainLevel(text)) return {};
  return "the flagged level must be a decimal number in -32768..32767";
}

std::string AccountProblem(const std::string& text) {
  std::string problem = FileRuleProblem(text, "the account number");
  if (problem.empty()) {
    problem = TypingProblem(text, kAccountMinimum, kAccountMaximum, "the account number");
  }
  return problem;
}

// Only the hash goes into the file, so commas and quotes are fine in the
// password; blanks at its ends are refused as the mistakes they usually are.
std::string PasswordProblem(const std::string& text) {
  std::string problem = TypingProblem(text, kPasswordMinimum, kPasswordMaximum, "the password");
  if (problem.empty() && (text.front() == ' ' || text.back() == ' ')) {
    problem = "the password begins or ends with a blank";
  }
  return problem;
}

// The first line of the password file, without its line end (a pipe such
// as <(pass show bbs) serves too).
void ReadPasswordFile(const fs::path& path, std::string& password) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    throw Refused{"cannot read the password file " + path.string() + ": " + strerror(errno)};
  }
  ReadAnswerLine(fd, password);
  close(fd);
  std::string problem = PasswordProblem(password);
  if (!problem.empty()) throw Refused{"the password file's first line: " + problem};
}

// The node directory as an absolute path without a trailing separator.
fs::path Absolute(const fs::path& path) {
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (absolute.filename().empty() && absolute.has_parent_path()) absolute = absolute.parent_path();
  return absolute;
}

// What will be made, decided before anything is.
struct Plan {
  fs::path node;
  fs::path drive;
  // The existing c: entry, when it stays as it is.
  std::optional<fs::path> kept_drive_entry;
  bool replace_drive_link = false;
  std::optional<fs::path> existing_config;
};

Plan MakePlan(const InitOptions& options) {
  Plan plan;
  plan.node = Absolute(options.node_dir);
  plan.drive = options.drive_c ? Absolute(*options.drive_c)
                               : plan.node.parent_path() / std::string(kSharedDrive);
  std::error_code error;
  if (!fs::exists(plan.node, error)) return plan;
  if (!fs::is_directory(plan.node, error)) {
    throw Refused{plan.node.string() + " is there and is not a directory"};
  }
  plan.existing_config = platform::FindEntry(plan.node, kConfigFile);
  if (plan.existing_config && !options.force) {
    throw Refused{plan.existing_config->string() + " is there already; --force replaces it"};
  }
  std::optional<fs::path> entry = DriveCEntry(plan.node);
  if (!entry) return plan;
  bool is_link = fs::is_symlink(fs::symlink_status(*entry, error));
  fs::path target = is_link ? fs::read_symlink(*entry, error) : fs::path();
  if (!options.drive_c || (is_link && target == plan.drive)) {
    plan.kept_drive_entry = entry;
    plan.drive = is_link ? target : *entry;
    return plan;
  }
  if (!options.force) {
    throw Refused{entry->string() + " leads to " + (is_link ? target.string() : "a folder") +
                  " already; --force points it at " + plan.drive.string()};
  }
  plan.replace_drive_link = true;
  return plan;
}

// Writes SECURE.DAT in one step with mode 0600, so the door never reads half
// a file and no one else ever can; an existing one is replaced only when the
// plan says so (--force), and one that appeared meanwhile is never replaced.
void PlaceConfig(const fs::path& path, const std::string& text, bool replace) {
  try {
    platform::PlaceFile(path, text, {kConfigMode, true, true, replace});
  } catch (const platform::RunTimeFailure& failure) {
    throw Refused{failure.what()};
  }
}

// Points `link` at `target`, replacing an existing link in one step.
void PlaceLink(const fs::path& link, const fs::path& target) {
  try {
    platform::PlaceLink(link, target);
  } catch (const platform::RunTimeFailure& failure) {
    throw Refused{failure.what()};
  }
}

// True when the folder had to be made.
bool MakeDirectories(const fs::path& path) {
  std::error_code error;
  bool made = fs::create_directories(path, error);
  if (error) throw Refused{"cannot make " + path.string() + ": " + error.message()};
  return made;
}

// Makes what the plan says and tells `out` about each step.
void MakeNode(const Plan& plan, const std::string& config, std::ostream& out) {
  MakeDirectories(plan.node);
  fs::path devices = platform::EntryOrNew(plan.node, platform::kDosDevices);
  MakeDirectories(devices);
  if (plan.kept_drive_entry) {
    out << "kept     " << plan.kept_drive_entry->string() << "\n";
  } else {
    MakeDirectories(plan.drive);
    fs::path link = platform::EntryOrNew(devices, kDriveC);
    PlaceLink(link, plan.drive);
    out << (plan.replace_drive_link ? "replaced " : "made     ") << link.string() << " -> "
        << plan.drive.string() << "\n";
  }
  fs::path display = platform::Files(plan.node).Resolve(kDisplayFolder);
  bool made = MakeDirectories(display);
  std::error_code error;
  fs::path shown = fs::weakly_canonical(display, error);
  out << (made ? "made     " : "kept     ") << (error ? display : shown).string() << "\n";
  fs::path target = plan.existing_config ? *plan.existing_config
                                         : plan.node / std::string(kConfigFile);
  PlaceConfig(target, config, plan.existing_config.has_value());
  out << (plan.existing_config ? "replaced " : "made     ") << target.string()
      << " (mode 0600, the password as a hash)\n";
}

int Init(const InitOptions& options, std::ostream& out) {
  std::optional<std::int16_t> level;
  if (options.level) {
    std::string problem = LevelProblem(*options.level);
    if (!problem.empty()) throw Refused{"--level: " + problem};
    level = PlainLevel(*options.level);
  }
  std::string account;
  if (options.account) {
    account = *options.account;
    std::string problem = AccountProblem(account);
    if (!problem.empty()) throw Refused{"--account: " + problem};
  }
  Secret password;
  if (options.password_file) ReadPasswordFile(*options.password_file, password.Text());
  Plan plan = MakePlan(options);

  Questions questions;
  if (!level) {
    level = PlainLevel(questions.Ask("Flagged security level (-32768..32767): ", false, LevelProblem));
  }
  if (!options.account) {
    account = questions.Ask("Account number (4 to 15 characters): ", false, AccountProblem);
  }
  if (!options.password_file) {
    for (int i = 0;; ++i) {
      if (i == kTries) throw Refused{"the passwords typed did not agree"};
      Secret again;
      password.Text() =
          questions.Ask("Password (8 to 30 characters, not shown): ", true, PasswordProblem);
      again.Text() = questions.Ask("The password again: ", true,
                                   [](const std::string&) { return std::string(); });
      if (password.Text() == again.Text()) break;
      WipeText(password.Text());
      questions.Get().Say("  refused: the two passwords differ\n");
    }
  }
  std::string hash = MakePasswordHash(password.Text());
  if (hash.empty()) throw Refused{"libcrypt could not hash the password"};

  MakeNode(plan, ConfigText(account, hash, *level), out);
  CheckReport report = CheckNode(plan.node, ThisSystem());
  out << "\n" << FormatReport(report);
  return CheckStatus(report);
}

}  // namespace

int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err) {
  try {
    return Init(options, out);
  } catch (const Refused& refused) {
    err << "gate --init: " << refused.message << "\n";
  } catch (const std::exception& failure) {
    err << "gate --init: " << failure.what() << "\n";
  }
  return kExitRefused;
}

}  // namespace gate
