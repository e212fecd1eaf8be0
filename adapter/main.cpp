// gate-adapter: run by a Linux BBS host before the gate, for a host that
// calls it itself (the door command run-gate does the same work in its own
// process). It reads the drop file the host wrote for this call and writes,
// in the node directory, the gate's OTDOORS.DAT, its line link
// dosdevices/com2, for a host that relays the caller's socket through a
// terminal the hang-up link dosdevices/com2-hangup, for a socket that carries
// no telnet framing the mark dosdevices/com2-plain, and for a drop file that
// names the board OTBOARD.DAT. Exit code 0 when they are in place, with one
// line on standard error saying which line was chosen and why; otherwise 1
// (2 for a wrong command line) with one line saying what is wrong, and the
// earlier call's files removed from the node directory, since a host may run
// the gate all the same.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "adapter/call_files.h"
#include "adapter/options.h"
#include "platform/process/start_up.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kVersion = "gate-adapter (Ostrel Security Guard) " ADAPTER_VERSION;

// One line on standard error, "gate-adapter: `text`".
void Say(std::FILE* stream, std::string_view text) {
  std::fprintf(stream, "gate-adapter: %.*s\n", static_cast<int>(text.size()), text.data());
}

// The node directory the adapter works in: --node's, else the current
// directory; none when a --node without a value leaves it unknown.
std::optional<std::filesystem::path> NodeDirectory(const adapter::ParsedOptions& parsed) {
  if (parsed.node_unknown) return std::nullopt;
  if (parsed.options.node_dir) return std::filesystem::path(*parsed.options.node_dir);
  return std::filesystem::path(".");
}

// The adapter's run on `args`, `node_dir` set as soon as it is known.
int Run(const std::vector<std::string_view>& args,
        std::optional<std::filesystem::path>& node_dir) {
  adapter::ParsedOptions parsed = adapter::ParseOptions(args);
  node_dir = NodeDirectory(parsed);
  if (!parsed.ok()) {
    Say(stderr, parsed.error);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(adapter::kUsage.size()), adapter::kUsage.data());
    return kExitUsage;
  }
  if (*node_dir == ".") {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
      Say(stderr, "cannot find the current directory: " + error.message());
      return kExitFailure;
    }
    node_dir = current;
  }
  try {
    Say(stderr, adapter::AdaptCall(*node_dir, parsed.options).report);
    return 0;
  } catch (const std::exception& failure) {
    Say(stderr, failure.what());
    return kExitFailure;
  }
}

}  // namespace

// --help and --version answer only alone: among other arguments they are a
// wrong command line. Every way out but success removes the earlier call's
// files where the node directory is known (AdaptCall has done so already
// for a failure of its own; doing it twice is harmless).
int main(int argc, char** argv) {
  platform::HardenStart();
  std::optional<std::filesystem::path> node_dir;
  try {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
      std::printf("%.*s\nSee gate-adapter(1).\n", static_cast<int>(adapter::kUsage.size()),
                  adapter::kUsage.data());
      return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
      std::printf("%.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
      return 0;
    }
    int status = Run(args, node_dir);
    if (status != 0 && node_dir) adapter::RemoveLeftovers(*node_dir);
    return status;
  } catch (...) {
    // No memory for a line: the leftovers still go.
    if (node_dir) adapter::RemoveLeftovers(*node_dir);
    return kExitFailure;
  }
}

