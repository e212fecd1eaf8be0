// `gate --init`: takes the node's items from files and the terminal, refuses
// what a caller could not type or the file would misread, then makes the
// node and reports on it as `gate --check` does.

#include "gate/init.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "gate/board_name.h"
#include "gate/check.h"
#include "gate/config_items.h"
#include "gate/password_check.h"
#include "gate/texts.h"
#include "node/node_files.h"
#include "node/node_settings.h"
#include "platform/base/crash_path.h"
#include "platform/base/dos_names.h"
#include "platform/base/failure.h"
#include "platform/base/wipe.h"
#include "platform/files/file_io.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"

namespace gate {
namespace {

namespace fs = std::filesystem;

constexpr int kExitRefused = 2;
constexpr int kTries = 3;
constexpr std::size_t kAnswerMaximum = 256;
// An item file holds one short line; the bound keeps a wrong name (a log,
// a disk image) from filling memory.
constexpr std::size_t kItemFileLimit = 64 * 1024;
// SECURE.DAT is for the door's user alone; folders and GATE.INI can be read
// by the host's user too, but changed by the owner only, whatever the umask.
constexpr mode_t kConfigMode = 0600;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kSettingsFileMode = 0644;
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::string_view kDisplayFolder = "C:\\OT\\DISPLAY";
constexpr std::string_view kSharedDrive = "drive_c";
constexpr const char* kTerminalPath = "/dev/tty";

// A refusal: the message for the sysop.
struct Refused {
  std::string message;
};

using platform::WipeText;

// A secret item (the account number, the password, what holds them) and its
// copies, wiped on every way out.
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

// Why an answer cannot stand; empty when it can.
using Problem = std::string (*)(std::string_view);

std::string NoProblem(std::string_view) { return {}; }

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
    if (c == kLineFeed) break;
    if (line.size() < kAnswerMaximum) line.push_back(c);
  }
  if (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
  return any;
}

// Echo off on a terminal while it lives. The settings it found are
// remembered, so that a signal that ends the program meanwhile puts them
// back too.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd), active_(tcgetattr(fd, &saved_) == 0) {
    if (!active_) return;
    platform::RememberTerminal(fd_, saved_);
    termios silent = saved_;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    silent.c_lflag |= ECHONL;
    tcsetattr(fd_, TCSAFLUSH, &silent);
  }
  // Keys typed after a hidden answer stay for the next question; the next
  // hidden one flushes them as it turns the echo off.
  ~EchoOff() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    platform::ForgetTerminal(fd_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_;
};

// The terminal of the sysop who runs --init, for the questions; never the
// environment, never standard input.
class Terminal {
 public:
  Terminal() : fd_(open(kTerminalPath, O_RDWR | O_CLOEXEC | O_NOCTTY)) {
    if (fd_ < 0) {
      throw Refused{std::string("no terminal to ask on (") + kTerminalPath + ": " + strerror(errno) +
                    "): give --level, --account-file and --password-file"};
    }
    platform::SignalWatch::InstallEndingHandlers();
  }
  ~Terminal() { close(fd_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Say(std::string_view text) { platform::WriteAll(fd_, text); }

  // One line typed after `prompt`, without its line end; not shown when
  // `hidden`.
  // The echo goes off before the prompt is shown, so an answer typed the
  // moment the prompt appears is never shown in the clear; what was typed
  // before the prompt is dropped.
  std::string Ask(std::string_view prompt, bool hidden) {
    std::string line;
    bool answered = false;
    {
      std::optional<EchoOff> quiet;
      if (hidden) quiet.emplace(fd_);
      Say(prompt);
      answered = ReadAnswerLine(fd_, line);
    }
    if (!answered) {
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
  std::string Ask(std::string_view prompt, bool hidden, Problem problem) {
    for (int i = 0; i < kTries; ++i) {
      std::string answer = Get().Ask(prompt, hidden);
      std::string wrong = problem(answer);
      if (wrong.empty()) return answer;
      WipeText(answer);
      Say("  refused: " + wrong + "\n");
    }
    throw Refused{"no acceptable answer after " + std::to_string(kTries) + " tries"};
  }
  void Say(std::string_view text) { Get().Say(text); }

 private:
  Terminal& Get() {
    if (!terminal_) terminal_.emplace();
    return *terminal_;
  }
  std::optional<Terminal> terminal_;
};

// The first line of the file at `path` into `item`, without its line end;
// the file is left as it is. Only a bounded regular file is read, so a FIFO
// or a device under the name can neither hang --init nor fill its memory.
void ReadItemFile(const fs::path& path, std::string_view what, Problem problem,
                  std::string& item) {
  std::string bytes;
  platform::WipeOnExit wipe(bytes);
  try {
    bytes = platform::ReadSmallFile(path, kItemFileLimit);
  } catch (const platform::RunTimeFailure& failure) {
    throw Refused{"cannot read the " + std::string(what) + ": " + failure.what()};
  }
  std::string_view line(bytes);
  line = line.substr(0, line.find(kLineFeed));
  if (!line.empty() && line.back() == kCarriageReturn) line.remove_suffix(1);
  item.assign(line);
  std::string wrong = problem(item);
  if (!wrong.empty()) throw Refused{"the " + std::string(what) + "'s first line: " + wrong};
}

// The node's items: from the options and their files, then the questions.
struct Items {
  std::optional<std::int16_t> level;
  std::optional<std::string> board;
  std::optional<node::Pause> pause;
  Secret account;
  Secret password;
};

// What the options give, refused before anything is asked or made.
void TakeOptions(const InitOptions& options, Items& items) {
  if (options.level) {
    std::string problem = LevelProblem(*options.level);
    if (!problem.empty()) throw Refused{"--level: " + problem};
    items.level = PlainLevel(*options.level);
  }
  if (options.board) {
    std::string problem = BoardNameProblem(*options.board);
    if (!problem.empty()) throw Refused{"--board: " + problem};
    items.board = options.board;
  }
  if (options.pause) {
    items.pause = node::ParsePause(*options.pause);
    if (!items.pause) {
      throw Refused{"--pause " + *options.pause + ": not off, key or 1 to " +
                    std::to_string(node::kMaxPauseSeconds) + " seconds"};
    }
  }
  for (const auto& [key, value] : options.settings) {
    std::string problem = node::SettingProblem(key, value);
    if (!problem.empty()) throw Refused{"--" + key + ": " + problem};
  }
  if (options.account_file) {
    ReadItemFile(*options.account_file, "account file", AccountProblem, items.account.Text());
  }
  if (options.password_file) {
    ReadItemFile(*options.password_file, "password file", PasswordProblem, items.password.Text());
  }
}

// The password, typed twice alike.
void AskPassword(Questions& questions, Secret& password) {
  for (int i = 0; i < kTries; ++i) {
    Secret again;
    password.Text() =
        questions.Ask("Password (8 to 30 characters, not shown): ", true, PasswordProblem);
    again.Text() = questions.Ask("The password again: ", true, NoProblem);
    if (password.Text() == again.Text()) return;
    WipeText(password.Text());
    questions.Say("  refused: the two passwords differ\n");
  }
  throw Refused{"the passwords typed did not agree"};
}

// A board's name typed at the question: none, or one the screen can show.
std::string BoardAnswerProblem(std::string_view name) {
  return name.empty() ? std::string() : BoardNameProblem(name);
}

// Asks on the terminal for what the options did not give. The board's name
// is asked along with the other questions (a script that gives every item
// is asked nothing), unless the node's settings already give one.
void AskTheRest(const InitOptions& options, const fs::path& node_dir, Items& items) {
  Questions questions;
  bool asked = false;
  if (!items.level) {
    items.level =
        PlainLevel(questions.Ask("Flagged security level (-32768..32767): ", false, LevelProblem));
    asked = true;
  }
  if (!options.account_file) {
    items.account.Text() =
        questions.Ask("Account number (4 to 15 characters): ", false, AccountProblem);
    asked = true;
  }
  if (!options.password_file) {
    AskPassword(questions, items.password);
    asked = true;
  }
  if (asked && !items.board &&
      !node::ReadNodeSettings(platform::Files(node_dir)).board.has_value()) {
    std::string board = questions.Ask(
        "The board's name, for the completion screen (Enter for none): ", false,
        BoardAnswerProblem);
    if (!board.empty()) items.board = board;
  }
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

// True when the link `entry`, whose target is `target`, leads to the folder
// `drive`: a relative target counts from the link's own folder, as run-gate
// --drive-c writes it.
bool LeadsTo(const fs::path& entry, const fs::path& target, const fs::path& drive) {
  if (target == drive) return true;
  std::error_code error;
  fs::path reached = fs::weakly_canonical(entry.parent_path() / target, error);
  if (error) return false;
  fs::path wanted = fs::weakly_canonical(drive, error);
  return !error && reached == wanted;
}

// Decides what to make before any question is asked, so that a node that
// cannot be set up as told is refused at once.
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
  if (!options.drive_c || (is_link && LeadsTo(*entry, target, plan.drive))) {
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

// Makes the folder and each missing one above it with mode 0755 (the umask
// may narrow it, never widen it); folders that are there stay as they are.
// True when the folder itself had to be made.
bool MakeFolders(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return false;
  if (path.has_parent_path() && path.parent_path() != path) MakeFolders(path.parent_path());
  if (mkdir(path.c_str(), kFolderMode) != 0) {
    int failure = errno;
    if (failure == EEXIST && fs::is_directory(path, error)) return false;
    throw Refused{"cannot make " + path.string() + ": " + strerror(failure)};
  }
  return true;
}

// Runs a placing step of the platform; its failure is a refusal.
template <typename Place>
void Placed(Place place) {
  try {
    place();
  } catch (const platform::RunTimeFailure& failure) {
    throw Refused{failure.what()};
  }
}

// dosdevices/c: leads to the plan's drive, unless an existing one is kept.
void SetUpDrive(const Plan& plan, const fs::path& devices, std::ostream& out) {
  if (plan.kept_drive_entry) {
    out << "kept     " << plan.kept_drive_entry->string() << "\n";
    return;
  }
  MakeFolders(plan.drive);
  fs::path link = platform::EntryOrNew(devices, kDriveC);
  Placed([&] { platform::PlaceLink(link, plan.drive); });
  out << (plan.replace_drive_link ? "replaced " : "made     ") << link.string() << " -> "
      << plan.drive.string() << "\n";
}

// The display folder on drive C, where the gate puts a rejected caller's
// message. The door's user writes 1.BBS there, and --init runs as that
// user, so the folder is its own; the host may read it.
void MakeDisplayFolder(const Plan& plan, std::ostream& out) {
  fs::path display = platform::Files(plan.node).Resolve(kDisplayFolder);
  bool made = MakeFolders(display);
  std::error_code error;
  fs::path shown = fs::weakly_canonical(display, error);
  out << (made ? "made     " : "kept     ") << (error ? display : shown).string() << "\n";
}

// Writes SECURE.DAT in one step with mode 0600, so the door never reads half
// a file and no one else ever can; an existing one is replaced only when the
// plan says so (--force), and one that appeared while the questions were
// asked is never replaced.
void PlaceConfig(const Plan& plan, const std::string& config, std::ostream& out) {
  bool replace = plan.existing_config.has_value();
  fs::path target = replace ? *plan.existing_config : plan.node / std::string(kConfigFile);
  try {
    platform::PlaceFile(target, config, {kConfigMode, true, true, replace});
  } catch (const platform::RunTimeFailure& failure) {
    std::error_code error;
    if (!replace && fs::exists(fs::symlink_status(target, error))) {
      throw Refused{target.string() +
                    " appeared while --init asked its questions and is kept; --force replaces it"};
    }
    throw Refused{failure.what()};
  }
  out << (replace ? "replaced " : "made     ") << target.string()
      << " (mode 0600, the password as a hash)\n";
}

// The node's settings --init was given, as GATE.INI names them: the
// lockout's keys, the board's name (given or answered) and the pause.
std::vector<std::pair<std::string, std::string>> SettingsOf(const InitOptions& options,
                                                            const Items& items) {
  std::vector<std::pair<std::string, std::string>> settings = options.settings;
  if (items.board) settings.emplace_back(std::string(node::kBoardKey), *items.board);
  if (items.pause) settings.emplace_back(std::string(node::kPauseKey), node::PauseText(*items.pause));
  return settings;
}

// Sets the keys the options give in GATE.INI, keeping its other lines; a
// node without the file gets one with every lockout key at its default too,
// so the sysop finds them there.
void PlaceSettings(const fs::path& node,
                   const std::vector<std::pair<std::string, std::string>>& settings,
                   std::ostream& out) {
  std::optional<fs::path> existing = platform::FindEntry(node, node::kNodeSettingsFile);
  if (existing && settings.empty()) {
    out << "kept     " << existing->string() << "\n";
    return;
  }
  std::string bytes;
  if (existing) {
    Placed([&] { bytes = platform::ReadSmallFile(*existing, node::kNodeSettingsLimit); });
  }
  auto wanted = settings;
  if (!existing) {
    for (const auto& setting : node::DefaultLockoutSettings()) {
      bool given = std::any_of(settings.begin(), settings.end(),
                               [&](const auto& other) { return other.first == setting.first; });
      if (!given) wanted.push_back(setting);
    }
  }
  fs::path target = existing ? *existing : node / std::string(node::kNodeSettingsFile);
  Placed([&] {
    platform::PlaceFile(target, node::WithSettings(bytes, wanted),
                        {kSettingsFileMode, false, true});
  });
  out << (existing ? "changed  " : "made     ") << target.string() << " (the node's settings:";
  for (const auto& [key, value] : settings) out << " " << key;
  out << (existing ? "" : " and the lockout's defaults") << ")\n";
}

// Makes what the plan says and tells `out` about each step.
void MakeNode(const Plan& plan, const std::string& config, const InitOptions& options,
              const Items& items, std::ostream& out) {
  MakeFolders(plan.node);
  fs::path devices = platform::EntryOrNew(plan.node, platform::kDosDevices);
  MakeFolders(devices);
  SetUpDrive(plan, devices, out);
  MakeDisplayFolder(plan, out);
  PlaceConfig(plan, config, out);
  PlaceSettings(plan.node, SettingsOf(options, items), out);
}

// Every item is settled before anything is made; SECURE.DAT's text holds
// the account number and the hash, and is wiped with the items.
int Init(const InitOptions& options, std::ostream& out) {
  Items items;
  TakeOptions(options, items);
  Plan plan = MakePlan(options);
  AskTheRest(options, plan.node, items);
  Secret hash;
  hash.Text() = MakePasswordHash(items.password.Text());
  if (hash.Text().empty()) throw Refused{"libcrypt could not hash the password"};
  Secret config;
  config.Text() = ConfigText(items.account.Text(), hash.Text(), *items.level);
  MakeNode(plan, config.Text(), options, items, out);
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
