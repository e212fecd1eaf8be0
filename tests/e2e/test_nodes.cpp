// Many nodes of one board at once: real doors, each in its own node
// directory, all with drive C on the same folder, rejecting their callers at
// the same moment and appending to the one message file.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/fault_checks.h"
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

// A drive C that every node shares, its message file holding an earlier
// message.
class SharedDrive {
 public:
  SharedDrive() { dir_.Write(kMessageFile, kEarlier); }
  const fs::path& Path() const { return dir_.path(); }
  fs::path MessageFile() const { return Path() / kMessageFile; }
  std::string Read() const { return dir_.Read(kMessageFile); }

 private:
  static constexpr const char* kMessageFile = "OT/DISPLAY/1.BBS";
  fakes::TempDir dir_;
};

// Points the node's drive C at the shared folder; the node's caller is a
// user of their own, so that the tally of failed challenges the nodes share
// locks none of them out.
CallSetup OnDrive(const SharedDrive& drive, int caller) {
  CallSetup setup;
  setup.prepare = [&drive, caller](NodeDir& node) {
    node.WriteCaller(std::to_string(caller), "Caller " + std::to_string(caller));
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

// Starts `count` doors on `drive`, each rejecting its caller at the account
// number, and says yes to the message question on every one.
void StartRejections(const SharedDrive& drive, int count,
                     std::vector<std::unique_ptr<DoorRun>>& doors) {
  for (int node = 0; node < count; ++node) {
    doors.push_back(std::make_unique<DoorRun>(OnDrive(drive, node)));
  }
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitForText(kAccountPrompt));
    door->Send("9999\r");
  }
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitForText(kQuestion));
    door->Send("y");
  }
}

// Every node is brought to the message instructions before any line is typed,
// so each door has the file open while its caller types; then line 1 goes to
// all nodes at once, then line 2, then line 3.
TEST(Nodes, ThirtyTwoRejectionsAtOnceLeaveEveryLineOnceAndWhole) {
  SharedDrive drive;
  std::vector<std::unique_ptr<DoorRun>> doors;
  ASSERT_NO_FATAL_FAILURE(StartRejections(drive, kNodes, doors));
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

namespace {

constexpr int kManyNodes = 64;

// How a node's caller ends the message part.
enum class Ending {
  kThirdLine,     // three lines
  kEmptyLine,     // two lines, then an empty one
  kCarrierLost,   // one line, then hangs up in the middle of the second
};

Ending EndingOf(int node) {
  static constexpr Ending kEndings[] = {Ending::kThirdLine, Ending::kEmptyLine,
                                        Ending::kCarrierLost};
  return kEndings[node % 3];
}

// The part of a second line a caller types before the line drops.
std::string CutLine(int node) {
  char text[32];
  std::snprintf(text, sizeof text, "node %02d cut", node);
  return text;
}

// The lines the node's message must have in the file, in order.
std::vector<std::string> MessageOf(int node) {
  switch (EndingOf(node)) {
    case Ending::kThirdLine: return {Tagged(node, 1), Tagged(node, 2), Tagged(node, 3)};
    case Ending::kEmptyLine: return {Tagged(node, 1), Tagged(node, 2), ""};
    case Ending::kCarrierLost: return {Tagged(node, 1), CutLine(node), ""};
  }
  return {};
}

// What the caller sends at each step of the message part.
void TypeStep(DoorRun& door, int node, int step) {
  Ending ending = EndingOf(node);
  if (step == 2 && ending == Ending::kCarrierLost) {
    door.Send(CutLine(node));
  } else if (step == 3 && ending == Ending::kCarrierLost) {
    door.HangUp();
  } else if (step == 3 && ending == Ending::kEmptyLine) {
    door.Send("\r");
  } else {
    door.Send(Tagged(node, step) + "\r");
  }
}

// The message part of every node runs in three steps taken by all nodes at
// once, so that lines of different callers are entered between each other;
// each caller's message must still come out whole and in one piece, however
// it ended: three lines, an empty line, or the carrier lost mid-line.
TEST(Nodes, SixtyFourMessagesAtOnceComeOutWholeAndInOnePieceEach) {
  SharedDrive drive;
  std::vector<std::unique_ptr<DoorRun>> doors;
  ASSERT_NO_FATAL_FAILURE(StartRejections(drive, kManyNodes, doors));
  for (auto& door : doors) ASSERT_TRUE(door->WaitForText(kInstructions));
  for (int step = 1; step <= kMessageLines; ++step) {
    for (int node = 0; node < kManyNodes; ++node) TypeStep(*doors[node], node, step);
    if (step == kMessageLines) break;
    for (int node = 0; node < kManyNodes; ++node) {
      std::string echo = step == 2 && EndingOf(node) == Ending::kCarrierLost ? CutLine(node)
                                                                              : Tagged(node, step);
      ASSERT_TRUE(doors[node]->WaitForText(echo)) << "node " << node;
    }
  }
  for (int node = 0; node < kManyNodes; ++node) {
    auto status = doors[node]->WaitExit();
    ASSERT_TRUE(status.has_value()) << "node " << node << " did not end";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, e2e::kRejected);
  }

  const std::string file = drive.Read();
  EXPECT_TRUE(e2e::Unlocked(drive.MessageFile()));
  ASSERT_EQ(file.substr(0, kEarlier.size()), kEarlier);
  // Message by message: the first line names the node, and all of that
  // node's lines follow it at once.
  std::vector<std::string> lines = Lines(file.substr(kEarlier.size()));
  std::map<int, int> messages_of_node;
  for (std::size_t at = 0; at < lines.size();) {
    int node = -1;
    ASSERT_EQ(std::sscanf(lines[at].c_str(), "node %d", &node), 1)
        << "line " << at << " starts no message: " << lines[at];
    ASSERT_TRUE(node >= 0 && node < kManyNodes) << lines[at];
    std::vector<std::string> expected = MessageOf(node);
    ASSERT_LE(at + expected.size(), lines.size()) << "node " << node << " cut short";
    std::vector<std::string> got(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                 lines.begin() + static_cast<std::ptrdiff_t>(at + expected.size()));
    EXPECT_EQ(got, expected) << "node " << node << "'s message is split or broken";
    ++messages_of_node[node];
    at += expected.size();
  }
  for (int node = 0; node < kManyNodes; ++node) {
    EXPECT_EQ(messages_of_node[node], 1) << "node " << node;
  }
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n") << "the file ends in a line without CR LF";
}

}  // namespace
