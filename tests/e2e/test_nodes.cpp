// Many nodes of one board at once: real doors, each in its own node
// directory, all with drive C on the same folder, rejecting their callers at
// the same moment and appending to the one message file.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/fault_checks.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::CallSetup;
using e2e::DoorRun;
using e2e::NodeDir;
using namespace e2e::door_texts;

constexpr int kNodes = 32;
constexpr int kMessageLines = 3;
constexpr std::string_view kEarlier = "earlier\r\n";

// The text of one message line, tagged with its node and line number.
std::string Tagged(int node, int line) {
  char text[64];
  std::snprintf(text, sizeof text, "node %02d line %d of the message", node, line);
  return text;
}

// A drive C that every node shares.
class SharedDrive {
 public:
  SharedDrive() { fs::create_directories(MessageFile().parent_path()); }
  const fs::path& Path() const { return dir_.path(); }
  fs::path MessageFile() const { return Path() / "OT/DISPLAY/1.BBS"; }
  std::string Read() const {
    std::ifstream in(MessageFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  fakes::TempDir dir_;
};

// Points the node's drive C at the shared folder.
CallSetup OnDrive(const SharedDrive& drive) {
  CallSetup setup;
  setup.prepare = [&drive](NodeDir& node) {
    fs::path link = node.Path() / "dosdevices/c:";
    fs::remove(link);
    fs::create_directory_symlink(drive.Path(), link);
  };
  return setup;
}

// Splits the file into lines; a last line without its CR LF is kept as it is.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(file.substr(start, end - start));
  }
  if (start < file.size()) lines.push_back(file.substr(start));
  return lines;
}

// Every node is brought to the message instructions before any line is typed,
// so each door has the file open while its caller types; then line 1 goes to
// all nodes at once, then line 2, then line 3.
TEST(Nodes, ThirtyTwoRejectionsAtOnceLeaveEveryLineOnceAndWhole) {
  SharedDrive drive;
  {
    std::ofstream out(drive.MessageFile(), std::ios::binary);
    out << kEarlier;
  }
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int node = 0; node < kNodes; ++node) {
    doors.push_back(std::make_unique<DoorRun>(OnDrive(drive)));
  }
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitForText(kAccountPrompt));
    door->Send("9999\r");
  }
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitForText(kQuestion));
    door->Send("y");
  }
  for (int node = 0; node < kNodes; ++node) {
    ASSERT_TRUE(doors[node]->WaitForText(kInstructions))
        << "node " << node << " shows no message prompt while the others have theirs open:\n"
        << doors[node]->CallerScreen().Text();
  }
  for (int line = 1; line <= kMessageLines; ++line) {
    for (int node = 0; node < kNodes; ++node) doors[node]->Send(Tagged(node, line) + "\r");
    for (int node = 0; node < kNodes; ++node) {
      ASSERT_TRUE(doors[node]->WaitForText(Tagged(node, line))) << "node " << node;
    }
  }
  for (int node = 0; node < kNodes; ++node) {
    auto status = doors[node]->WaitExit();
    ASSERT_TRUE(status.has_value()) << "node " << node << " did not end";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, e2e::kRejected);
    EXPECT_TRUE(doors[node]->CallerScreen().Contains(kFarewell));
    EXPECT_EQ(doors[node]->CallerLine().OutputSpeed(), B0) << "node " << node << " not hung up";
  }

  const std::string file = drive.Read();
  EXPECT_TRUE(e2e::Unlocked(drive.MessageFile()));
  ASSERT_EQ(file.substr(0, kEarlier.size()), kEarlier);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n") << "the file ends in a line without CR LF";
  // Every line whole and once; each node's lines in the order typed.
  std::map<std::string, int> seen;
  std::map<int, int> last_line_of_node;
  std::vector<std::string> lines = Lines(file.substr(kEarlier.size()));
  for (const std::string& text : lines) {
    ++seen[text];
    int node = -1;
    int line = -1;
    if (std::sscanf(text.c_str(), "node %d line %d", &node, &line) == 2 && text == Tagged(node, line)) {
      EXPECT_EQ(line, last_line_of_node[node] + 1) << "node " << node << " out of order";
      last_line_of_node[node] = line;
    }
  }
  for (int node = 0; node < kNodes; ++node) {
    for (int line = 1; line <= kMessageLines; ++line) {
      EXPECT_EQ(seen[Tagged(node, line)], 1) << Tagged(node, line);
    }
  }
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kNodes * kMessageLines))
      << "stray or broken lines in:\n"
      << file;
}

}  // namespace
