// An example door on the terminal layer: it greets the caller by name in
// colour, counts down in a fixed place on the screen until a key is pressed
// at either keyboard, names the key and hands the caller back to the board.
//
// Like any door it runs in the node directory: a non-zero speed on line 5
// of OTDOORS.DAT opens COM2 (through dosdevices/com2); without the file, or
// with speed 0, the whole call runs on the local console.

#include <cstdint>
#include <string>
#include <string_view>

#include "format1/code_builders.h"
#include "format1/door.h"
#include "format1/input_field.h"
#include "format1/poll_key.h"
#include "format1/print_coded.h"
#include "platform/base/clock.h"
#include "platform/base/crash_path.h"
#include "platform/base/dos_names.h"
#include "platform/base/failure.h"
#include "platform/files/files.h"
#include "platform/files/text_services.h"
#include "platform/process/real_platform.h"
#include "strmanip/pad_num.h"
#include "strmanip/proper_name.h"
#include "tools2/watchdogs.h"

namespace {

// Colours of the PC palette used here.
constexpr std::int16_t kGrey = 7;
constexpr std::int16_t kLightGreen = 10;
constexpr std::int16_t kLightCyan = 11;
constexpr std::int16_t kYellow = 14;
constexpr std::int16_t kWhite = 15;
constexpr std::int16_t kBlack = 0;
constexpr std::int16_t kBlue = 1;

// The line settings InitDoor would give: COM2, 8 data bits, no parity,
// both kinds of flow control, carrier action 1 (drop output on a dead line).
constexpr std::int16_t kComPort = 2;
constexpr std::int16_t kDataBits = 8;
constexpr std::int16_t kNoParity = 0;
constexpr std::int16_t kBothHandshakes = 3;
constexpr std::int16_t kDirect = 0;
constexpr std::int16_t kDropOnDeadLine = 1;

constexpr std::string_view kDoorFile = "OTDOORS.DAT";
constexpr int kSpeedLine = 5;

constexpr std::int16_t kNameLength = 30;
constexpr std::int16_t kNoMinimum = 0;
constexpr std::int16_t kCountdownSeconds = 30;
constexpr std::int16_t kCountdownRow = 20;
constexpr std::int16_t kCountdownCol = 1;
constexpr std::int16_t kKeyCodeWidth = 4;
constexpr double kPollSeconds = 0.25;

// The caller's line speed from the door information file, 0 when there is
// none; a file that ends before its speed line is a local call, not a failure.
std::int32_t DoorFileSpeed(platform::Files& files) {
  if (!platform::FindEntry(files.Base(), kDoorFile)) return 0;
  int number = files.FreeFile();
  files.OpenForInput(kDoorFile, number);
  std::string line;
  for (int i = 1; i <= kSpeedLine && !files.AtEnd(number); ++i) {
    std::string read = files.LineInput(number);
    if (i == kSpeedLine) line = read;
  }
  files.Close(number);
  return platform::ToInt32(platform::DecimalVal(line));
}

// A caller's text with the code characters taken out, so that what a caller
// typed is shown as typed and can never act as a colour or cursor code.
std::string WithoutCodes(std::string_view text) {
  std::string plain;
  for (char ch : text) {
    if (ch != door::kTilde && ch != door::kGrave) plain.push_back(ch);
  }
  return plain;
}

// Shows coded text followed by `line_ends` line ends.
void Show(door::Door& door, const std::string& coded, std::int16_t line_ends = 0) {
  door::PrintCoded(door, coded, line_ends);
}

// Asks the caller's name and greets them with it capitalised.
void Greet(door::Door& door) {
  Show(door, door::ColorCode(door, kLightCyan, kBlack) + "What is your name? " +
                 door::ColorCode(door, kWhite, kBlack));
  std::string name;
  std::string preset;
  door::InputField(door, name, door::kCarriageReturn, kNameLength, kNoMinimum, preset);
  Show(door, "", 1);
  std::string proper = door::ProperName(WithoutCodes(name));
  if (proper.empty()) proper = "stranger";
  Show(door, door::ColorCode(door, kYellow, kBlack) + "Hello, " + proper + "!", 2);
}

// Counts down in one place until a key arrives at either keyboard, the time
// runs out, or the carrier goes; returns the key, or empty.
std::string CountDown(door::Door& door) {
  // Counts on across midnight, and a clock set back costs it no time.
  platform::Stopwatch watch(door.io.clock);
  double elapsed = 0;
  std::int16_t shown = -1;
  while (elapsed <= kCountdownSeconds) {
    std::string key = door::PollKey(door);
    if (!key.empty()) return key;
    door::TimeUp(door);  // records a lost carrier in AbortWord
    if (door.AbortWord != 0) return {};
    auto left = static_cast<std::int16_t>(kCountdownSeconds - static_cast<int>(elapsed));
    if (left != shown) {
      std::int16_t col = kCountdownCol;
      std::int16_t row = kCountdownRow;
      Show(door, door::LocateCode(door, col, row) + door::ColorCode(door, kLightGreen, kBlack) +
                     "Press any key within" + door::PadNum(left, 3, door::kJustifyRight) +
                     " seconds ");
      shown = left;
    }
    door.io.waiter.Block(kPollSeconds);
    elapsed = watch.Elapsed();
  }
  return {};
}

// The character code of a key byte, 0-255.
std::int16_t KeyCode(char ch) { return static_cast<unsigned char>(ch); }

// Says which key it was: its character and its code.
void NameKey(door::Door& door, const std::string& key) {
  // The line below the countdown; its column is the remembered one.
  std::int16_t col = 0;
  std::int16_t row = kCountdownRow + 1;
  std::string text = door::LocateCode(door, col, row) + door::ColorCode(door, kWhite, kBlue);
  if (key.empty()) {
    text += "No key came.";
  } else if (key.front() == door::kNul && key.size() == 2) {
    text += "An extended key, code" +
            door::PadNum(KeyCode(key[1]), kKeyCodeWidth, door::kJustifyRight) +
            ".";
  } else {
    text += "Key code" +
            door::PadNum(KeyCode(key.front()), kKeyCodeWidth, door::kJustifyRight) +
            ".";
  }
  Show(door, text + door::ColorCode(door, kGrey, kBlack), 2);
}

// The whole call: greeting, countdown, the key, goodbye.
void RunDoor(door::Door& door) {
  door.io.line.SendText(door::ClearText(door));
  Show(door, door::ColorCode(door, kYellow, kBlue) + " Hello Door " +
                 door::ColorCode(door, kGrey, kBlack), 2);
  Greet(door);
  std::string key = CountDown(door);
  NameKey(door, key);
  Show(door, "Back to the board. Goodbye!", 1);
}

}  // namespace

// Takes no arguments; the exit code is always 0, as the host expects of a door.
int main() {
  try {
    platform::RealPlatform real;
    platform::Services& io = real.Services();
    door::Door door(io);
    door::InitDoor(door);

    // OpenPort once, port 0 for a local call: the operator's terminal
    // becomes the local console right after it, unless it is the caller's line.
    std::int32_t baud = DoorFileSpeed(io.files);
    door.Port = baud != 0 ? kComPort : 0;
    door.Baud = baud;
    std::int16_t line_status = 0;
    io.line.OpenPort(door.Port, line_status, kDataBits, kNoParity, baud, kBothHandshakes,
                     kDirect);
    io.line.SetCarrierAction(kDropOnDeadLine);
    try {
      RunDoor(door);
    } catch (const platform::RunTimeFailure&) {
      // The quiet error ending: nothing more is shown or sent.
    }
    io.console.Refresh();
    io.files.CloseAll();
    door::CloseLine(door);
    real.Finish();
  } catch (...) {
    platform::RestoreTerminals();
  }
  return 0;
}
