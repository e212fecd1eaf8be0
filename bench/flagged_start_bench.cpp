// Start-up of a flagged call: from starting the door for a caller whose level
// is flagged to the first byte on the caller's line (the title, which the
// tally of failed challenges comes before), with no tally yet, with a tally
// of a few callers, and with a full one; beside the same start of another
// build's door when --before names it (one without the tally, say), all
// runs interleaved.
//
//   bench_flagged_start [--runs N] [--before GATE]

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kDefaultRuns = 40;
constexpr int kWarmUpRuns = 3;
constexpr double kMicrosPerSecond = 1e6;
constexpr bench::Millis kRunTimeout{5000};
constexpr const char* kFlaggedLevel = "20";
// The tally's bound: a flood of names at most fills it to this.
constexpr int kFullTally = 1000;
constexpr int kFewCallers = 3;

// A tally of `callers` callers with one failed challenge each, a minute old.
std::string TallyOf(int callers) {
  time_t when = time(nullptr) - 60;
  tm parts{};
  gmtime_r(&when, &parts);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
  std::string text = "# tally\n";
  for (int i = 0; i < callers; ++i) {
    text += std::string(stamp) + " failed account " + std::to_string(1000 + i) +
            " A caller with a name of a usual length " + std::to_string(i) + "\n";
  }
  return text;
}

// How the node of a variant is set up besides its tally.
enum class Node {
  kBare,       // OTDOORS.DAT, SECURE.DAT and the links only
  kAsMade,     // also GATE.INI, as gate --init writes it, and the caller's
               // OTCALLER.DAT, as gate-adapter writes it
  kLockoutOff  // as made, with the lockout off
};

// One flagged call in a fresh node directory with a fresh line, its tally
// holding `callers` callers (none: no tally yet); microseconds from the
// spawn to the first byte, or a negative value when none came.
double FirstByte(const std::string& binary, Node kind, int callers) {
  e2e::NodeDir node;
  e2e::Pty line;
  node.WriteCall("2400", kFlaggedLevel);
  node.LinkCom2(line.SlavePath());
  if (kind != Node::kBare) {
    node.Write("GATE.INI", kind == Node::kLockoutOff ? "lockout = off\n" : "lockout = on\n");
    node.WriteCaller("4711", "John Doe");
  }
  if (callers > 0) node.Write("drive_c/OT/GATE/TALLY.DAT", TallyOf(callers));
  auto start = bench::SteadyClock::now();
  pid_t pid = bench::Spawn(binary, node.Path());
  bool sent = bench::WaitReadable(line.Master(), kRunTimeout);
  auto first_byte = bench::SteadyClock::now();
  bench::KillAndReap(pid);
  return sent ? bench::Seconds(start, first_byte) * kMicrosPerSecond : -1;
}

// One line of figures in microseconds.
void PrintLine(const std::string& what, const std::vector<double>& sample) {
  bench::Summary summary = bench::Summarise(sample);
  std::printf("  %-56s median %6.0f us   p90 %6.0f us   (min %.0f)\n", what.c_str(),
              summary.median, summary.p90, summary.min);
}

// One way of starting a flagged call, and its sample.
struct Variant {
  std::string what;
  std::string binary;
  Node node;
  int callers;
  std::vector<double> sample;
};

}  // namespace

// Interleaved runs of every variant; exit code 1 on a run that sent nothing.
int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  std::string before;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--before") == 0) before = argv[i + 1];
  }
  std::vector<Variant> variants;
  if (!before.empty()) {
    variants.push_back({"--before's door, bare node", before, Node::kBare, 0, {}});
  }
  const std::string gate = bench::GateBinary();
  const std::string few = std::to_string(kFewCallers);
  const std::string full = std::to_string(kFullTally);
  variants.push_back({"this door, bare node, no tally yet", gate, Node::kBare, 0, {}});
  variants.push_back({"this door, node as made, lockout off", gate, Node::kLockoutOff, 0, {}});
  variants.push_back({"this door, node as made, tally of " + few + " callers", gate,
                      Node::kAsMade, kFewCallers, {}});
  variants.push_back({"this door, node as made, full tally (" + full + " entries)", gate,
                      Node::kAsMade, kFullTally, {}});
  std::printf("Flagged call, spawn to first byte: %d runs each, interleaved\n", runs);
  for (int i = 0; i < kWarmUpRuns + runs; ++i) {
    for (Variant& variant : variants) {
      double micros = FirstByte(variant.binary, variant.node, variant.callers);
      if (micros < 0) {
        std::printf("  %s: the door sent nothing\n", variant.what.c_str());
        return 1;
      }
      if (i >= kWarmUpRuns) variant.sample.push_back(micros);
    }
  }
  for (const Variant& variant : variants) PrintLine(variant.what, variant.sample);
  return 0;
}
