// gate-adapter: run by a Linux BBS host before the gate, for a host that
// calls it itself (the door command run-gate does the same work in its own
// process). It reads the drop file the host wrote for this call and writes,
// in the node directory, the gate's OTDOORS.DAT, its line link
// dosdevices/com2, for a host that relays the caller's socket through a
// terminal the hang-up link dosdevices/com2-hangup, for a socket that carries
// no telnet framing the mark dosdevices/com2-plain, and for a drop file that
// names the board OTBOARD.DAT. Exit code 0 when they are in place, with one
// line on standard error saying which line was chosen and why; otherwise 1
// (2 for a wrong command line) with one line saying what is wrong.

#include <cstdio>
#include <exception>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv) {
  platform::HardenStart();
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
  adapter::ParsedOptions parsed = adapter::ParseOptions(args);
  if (!parsed.ok()) {
    Say(stderr, parsed.error);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(adapter::kUsage.size()), adapter::kUsage.data());
    return kExitUsage;
  }
  std::filesystem::path node_dir;
  if (parsed.options.node_dir) {
    node_dir = *parsed.options.node_dir;
  } else {
    std::error_code error;
    node_dir = std::filesystem::current_path(error);
    if (error) {
      Say(stderr, "cannot find the current directory: " + error.message());
      return kExitFailure;
    }
  }
  try {
    Say(stderr, adapter::AdaptCall(node_dir, parsed.options).report);
    return 0;
  } catch (const std::exception& failure) {
    Say(stderr, failure.what());
    return kExitFailure;
  }
}
