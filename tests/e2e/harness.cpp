// The end-to-end harness: the programs of this build, a fresh node directory,
// and one run of the real gate over pseudo-terminals.

#include "e2e/harness.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/host_files.h"

namespace e2e {

namespace {

// `built`, or the program of its name in the directory DOOR_TEST_PROGRAMS
// names; the paths are made once and kept for the whole run.
const char* Program(const char* built, std::string& kept) {
  // An empty value counts as unset. The variable is read at every call, but once `kept` is filled
  // a different directory has no effect.
  const char* other = std::getenv("DOOR_TEST_PROGRAMS");
  if (other == nullptr || *other == '\0') return built;
  // Only the file name of `built` is carried over: with DOOR_TEST_PROGRAMS=/tmp/b, /x/gate becomes
  // /tmp/b/gate.
  if (kept.empty()) kept = (std::filesystem::path(other) / std::filesystem::path(built).filename());
  return kept.c_str();
}

}  // namespace

const char* GateBinary() {
  // Each program needs a static of its own: a shared one would hand out the first path asked for
  // to all, and the returned pointer stays good because it outlives the call.
  static std::string kept;
  return Program(GATE_BINARY, kept);
}

const char* AdapterBinary() {
  static std::string kept;
  return Program(ADAPTER_BINARY, kept);
}

const char* DoorCommandBinary() {
  static std::string kept;
  return Program(DOOR_COMMAND_BINARY, kept);
}

NodeDir::NodeDir() {
  std::filesystem::create_directories(Drive() / "OT/DISPLAY");
  std::filesystem::create_directories(Path() / "dosdevices");
  std::filesystem::create_directory_symlink(Drive(), Path() / "dosdevices/c:");
}

void NodeDir::Write(const std::filesystem::path& relative, std::string_view bytes) const {
  dir_.Write(relative, bytes);
}

void NodeDir::WriteCall(std::string_view speed, std::string_view level,
                        std::string_view config) const {
  Write("OTDOORS.DAT", test_support::DoorInfoFile(speed, level));
  Write("SECURE.DAT", config);
}

void NodeDir::LinkCom2(const std::filesystem::path& target) const {
  // Throws when dosdevices/com2 already exists, so a `prepare` that wants another line must remove
  // the link first.
  std::filesystem::create_symlink(target, Path() / "dosdevices/com2");
}

std::optional<std::string> NodeDir::ReadMessageFile() const {
  // Tells a missing file (empty optional) from an empty one (empty string); ReadTally() gives an
  // empty string for both.
  if (!std::filesystem::exists(MessageFile())) return std::nullopt;
  std::ifstream in(MessageFile(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void NodeDir::WriteMessageFile(std::string_view bytes) const {
  Write(MessageFile().lexically_relative(Path()), bytes);
}

std::string NodeDir::ReadTally() const {
  std::ifstream in(TallyFile(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void NodeDir::WriteCaller(std::string_view number, std::string_view name) const {
  Write("OTCALLER.DAT", std::string(number) + "\r\n" + std::string(name) + "\r\n");
}

DoorRun::DoorRun(const CallSetup& setup) {
  if (setup.local_terminal) {
    local_ = std::make_unique<Pty>();
    local_->SetWindowSize(kLocalRows, kCols);
    local_end_ = std::make_unique<Endpoint>(local_->Master(), ScreenShape{true, kLocalRows, kCols});
  }
  Start(setup);
}

// Members are destroyed in reverse order of declaration: the pump first, then the door, and only
// then the endpoints and terminals it ran on.
DoorRun::~DoorRun() = default;

void DoorRun::Start(const CallSetup& setup) {
  node_.WriteCall(setup.speed, setup.level, setup.config);
  if (setup.line_is_local_terminal && local_) {
    node_.LinkCom2(local_->SlavePath());
  } else if (setup.caller_line) {
    node_.LinkCom2(caller_.SlavePath());
  }
  // After MakeLocalCall() there is a local terminal and no caller's line, so this is true; with
  // both terminals and COM2 on the caller's, it is false and the dialog stays with the caller.
  local_call_ = local_ && (setup.line_is_local_terminal || !setup.caller_line);
  if (setup.prepare) setup.prepare(node_);
  // Taken before the door starts, since the door may change the settings of its terminals.
  line_before_ = caller_.Settings();
  if (local_) local_before_ = local_->Settings();

  Command command;
  command.argv = {GateBinary()};
  command.dir = node_.Path();
  command.env = setup.env;
  // The operator's terminal is the door's controlling terminal, as a
  // login's would be.
  if (local_) {
    command.stdio = local_->SlavePath();
    command.controlling_terminal = true;
  }
  door_.emplace(command);
  pump_.Watch(caller_end_);
  if (local_end_) pump_.Watch(*local_end_);
  pump_.Watch(*door_);
}

void DoorRun::Send(std::string_view keys) {
  if (!caller_end_.WriteAll(keys)) SystemError("write to the caller's line");
}

void DoorRun::TypeLocal(std::string_view keys) {
  // Needs a run set up with `local_terminal`; without it `local_end_` is null.
  if (!local_end_->WriteAll(keys)) SystemError("write to the local terminal");
}

void DoorRun::TypeInDialog(std::string_view keys) {
  if (local_call_) {
    TypeLocal(keys);
  } else {
    Send(keys);
  }
}

void DoorRun::HangUp() {
  // Detached before the close, so that the pump and later sends never touch a descriptor number
  // that is closed or reused.
  caller_end_.Detach();
  caller_.CloseMaster();
}

bool DoorRun::WaitUntil(const std::function<bool()>& done, Millis timeout) {
  // Ends early when the door does, so a wait that can no longer succeed does not use up its
  // timeout.
  pump_.Until([&] { return done() || !Running(); }, timeout);
  if (done()) return true;
  if (Running()) return false;
  // A door that ended sends nothing more: read what is left, look once more.
  pump_.Once(Millis(0));
  return done();
}

bool DoorRun::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return CallerScreen().Contains(text); }, timeout);
}

bool DoorRun::WaitForLocalText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return local_end_ && local_end_->Screen().Contains(text); }, timeout);
}

bool DoorRun::WaitForDialogText(std::string_view text, Millis timeout) {
  return local_call_ ? WaitForLocalText(text, timeout) : WaitForText(text, timeout);
}

bool DoorRun::WaitForReceived(std::size_t count, Millis timeout) {
  // With 7 bytes received and a `count` of 10, the next read asks for at most 3. If more than
  // `count` are already in, nothing is read and the wait succeeds at once.
  caller_end_.SetReadLimit(count);
  bool reached = WaitUntil([&] { return Received().size() >= count; }, timeout);
  // Lifted on failure too, or later waits would never read past `count`.
  caller_end_.NoReadLimit();
  return reached;
}

std::optional<ExitStatus> DoorRun::WaitExit(Millis timeout) {
  WaitUntil([&] { return !Running(); }, timeout);
  // WaitUntil() returns as soon as the door has ended, before its own last read, so the final
  // output is collected here.
  if (!Running()) pump_.Once(Millis(0));
  return door_->Status();
}

void DoorRun::Signal(int signal_number) const { door_->Signal(signal_number); }

}  // namespace e2e
