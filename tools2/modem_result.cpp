// ModemResult: the local keyboard and the line polled until a result word, a
// local key or, in timed mode, the end of the time.

#include "tools2/modem_result.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "platform/files/text_services.h"

namespace door {
namespace {

// The clock moves in hundredths; a shorter block could only spin.
inline constexpr double kClockStep = 0.01;
inline constexpr std::int16_t kTimedMode = 1;

inline constexpr std::string_view kConnectWord = "CONNECT";
inline constexpr std::string_view kAbortedText = "ABBORTED";
// The connect line's rest: wait this long, or until this many bytes came.
inline constexpr double kConnectTailSeconds = 2.0;
inline constexpr std::size_t kConnectTailBytes = 20;

struct ResultWord {
  std::string_view word;
  std::int16_t code;
};

// In this order: the first word of the list found anywhere in the text decides.
inline constexpr std::array<ResultWord, 7> kResultWords = {{
    {"OK", kModemOk},
    {"RING", kModemRing},
    {"NO CARRIER", kModemNoCarrier},
    {"NO DIALTONE", kModemNoDialtone},
    {"ERROR", kModemError},
    {"BUSY", kModemBusy},
    {"VOICE", kModemVoice},
}};

// Blocks for the time left of a wait, at most a short slice.
void BlockFor(WatchedState& door, double seconds_left) {
  door.io.waiter.Block(std::clamp(seconds_left, kClockStep, platform::kMaxBlockSeconds));
}

// Appends every byte waiting on the line to `into`; true when there was one.
bool TakeWaitingBytes(WatchedState& door, std::string& into) {
  bool took = false;
  while (door.io.line.ByteWaiting() != 0) {
    if (into.size() >= platform::kMaxTextLength) platform::Fail("ModemResult: text longer than 32767 bytes");
    into.push_back(static_cast<char>(door.io.line.ReadByte()));
    took = true;
  }
  return took;
}

// Collects the rest of a connect line: for two seconds or until 20 bytes
// came, the length tested first. Local keys are not looked at meanwhile.
std::string ConnectTail(WatchedState& door) {
  platform::Stopwatch watch(door.io.clock);
  std::string tail;
  for (;;) {
    bool took = TakeWaitingBytes(door, tail);
    if (tail.size() >= kConnectTailBytes) break;
    double elapsed = watch.Elapsed();
    if (elapsed > kConnectTailSeconds) break;
    if (!took) BlockFor(door, kConnectTailSeconds - elapsed);
  }
  return tail;
}

// Replaces the text by each listed word it holds, in list order; the code
// of the last replacement, or 0.
std::int16_t ClassifyWords(std::string& text) {
  std::int16_t code = kModemTimeOut;
  for (const ResultWord& result : kResultWords) {
    if (text.find(result.word) != std::string::npos) {
      code = result.code;
      text = result.word;
    }
  }
  return code;
}

}  // namespace

// Polls the local keyboard and the line until a result word, a key or the time limit.
std::int16_t ModemResult(WatchedState& door, std::string& text, std::int16_t mode, std::int16_t seconds) {
  platform::Stopwatch watch(door.io.clock);
  text.clear();
  for (;;) {
    std::string key = door.io.console.ReadKey();
    bool took = TakeWaitingBytes(door, text);
    if (!key.empty()) {
      text = kAbortedText;
      return kModemLocalKey;
    }
    bool connect = text.find(kConnectWord) != std::string::npos;
    if (connect) {
      std::string tail = ConnectTail(door);
      if (text.size() + tail.size() > platform::kMaxTextLength) {
        platform::Fail("ModemResult: text longer than 32767 bytes");
      }
      text += tail;
    }
    std::int16_t code = ClassifyWords(text);
    if (code == kModemTimeOut && connect) code = kModemConnect;
    if (code != kModemTimeOut) return code;
    if (mode == kTimedMode) {
      double elapsed = watch.Elapsed();
      if (elapsed > seconds) return kModemTimeOut;
      if (!took) BlockFor(door, seconds - elapsed);
    } else if (!took) {
      BlockFor(door, platform::kMaxBlockSeconds);
    }
  }
}

}  // namespace door
