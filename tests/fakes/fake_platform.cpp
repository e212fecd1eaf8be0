// The fakes of the clock, keyboard, line and waits on one timeline.

#include "fakes/fake_platform.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/base/failure.h"
#include "platform/process/signals.h"

namespace fakes {

namespace {

// The time of day, also after a step back past the midnight the test began at.
double TimeOfDay(double seconds) {
  // fmod keeps the sign of its first argument, so an hour before midnight comes out as -3600 and
  // one day is added to give 82800 (23:00).
  double t = std::fmod(seconds, kSecondsPerDay);
  return t < 0 ? t + kSecondsPerDay : t;
}

}  // namespace

float FakeClock::SecondsSinceMidnight() {
  // The small addend in the rounding below keeps a product just under a whole number from losing a
  // hundredth: 0.29 * 100 is 28.999999999999996 in a double and would read as 0.28.
  double t = TimeOfDay(start_ + elapsed_);
  // The clock reads in hundredths.
  t = std::floor(t * 100.0 + 1e-6) / 100.0;
  return static_cast<float>(t);
}

// The result is on the elapsed timeline, fit for AdvanceTo. At 23:00 (82800), asking for 3600
// gives -79200, plus a day 7200 ahead; asking for the present time gives now.
double FakeClock::NextTimeOfDay(double seconds) const {
  double now_of_day = TimeOfDay(start_ + elapsed_);
  double ahead = seconds - now_of_day;
  if (ahead < 0) ahead += kSecondsPerDay;
  return elapsed_ + ahead;
}

std::string FakeKeyboard::ReadKey() {
  ++reads_;
  // Checking the front is enough because Press keeps the queue in time order. An empty string
  // means no key is due yet, and such a poll still counts in reads_.
  if (keys_.empty() || keys_.front().first > clock_.Now()) return {};
  std::string key = std::move(keys_.front().second);
  keys_.pop_front();
  return key;
}

void FakeKeyboard::Press(std::string key, double delay) {
  double at = clock_.Now() + delay;
  // A key never overtakes one queued earlier: with a key due at 5 s, one pressed for 3 s is also
  // due at 5 s.
  if (!keys_.empty() && keys_.back().first > at) at = keys_.back().first;
  keys_.emplace_back(at, std::move(key));
}

void FakeKeyboard::Type(std::string_view text, double delay) {
  for (char ch : text) {
    Press(std::string(1, ch), delay);
    // Only the first character carries the delay; Press then holds the others back to that same
    // moment, so the text arrives as one burst in order.
    delay = 0;
  }
}

double FakeKeyboard::NextEventAfter(double now) const {
  // Keys already due but unread are passed over, so they do not shorten a wait.
  for (const auto& [at, key] : keys_) {
    if (at > now) return at;
  }
  return -1;
}

void FakeLine::OpenPort(std::int16_t port_number, std::int16_t& /*line_status*/,
                        std::int16_t bits, std::int16_t parity_selector, std::int32_t speed,
                        std::int16_t flow, std::int16_t /*direct*/) {
  port = port_number;
  baud = speed;
  data_bits = bits;
  parity = parity_selector;
  handshake = flow;
  opened = port_number != 0;
}

bool FakeLine::CarrierGone() const {
  // A negative time means no loss is scheduled. Otherwise the loss takes effect by itself once the
  // clock reaches it.
  return carrier_lost_at_ >= 0 && carrier_lost_at_ <= clock_.Now();
}

std::int16_t FakeLine::ByteWaiting() {
  // Carrier is not consulted, so bytes that arrived before a loss can still be read after it.
  if (!IsOpen()) return 0;
  return !incoming_.empty() && incoming_.front().first <= clock_.Now() ? 1 : 0;
}

std::uint8_t FakeLine::ReadByte() {
  if (!IsOpen() || incoming_.empty() || incoming_.front().first > clock_.Now()) {
    throw std::logic_error("ReadByte without a waiting byte");
  }
  std::uint8_t byte = incoming_.front().second;
  incoming_.pop_front();
  return byte;
}

std::int16_t FakeLine::CarrierLost() {
  ++carrier_questions;
  return IsOpen() && CarrierGone() ? 1 : 0;
}

void FakeLine::SetDtr(std::int16_t on) {
  if (IsOpen() && on == 0) dtr_dropped = true;
}

void FakeLine::SendText(std::string_view text) {
  // This comes before the check for an open port, so the failure is thrown on a closed line too.
  if (!fail_on.empty() && text.find(fail_on) != std::string_view::npos) {
    throw platform::RunTimeFailure("line failed");
  }
  if (!IsOpen()) return;
  // Counts text that is then dropped for a lost carrier or a full queue, but not text sent to a
  // closed port.
  ++send_calls;
  if (CarrierGone()) return;  // nothing waits on a dead line
  if (output_full) {
    // output_full is read again after the wait, since the callback may have cleared it, for
    // instance through DropOutput. With no callback set the text is dropped at once.
    if (!room_wait || room_wait() == platform::RoomWaitEnd::kGaveUp || output_full) return;
  }
  sent.append(text);
}

void FakeLine::DropOutput() {
  ++output_drops;
  output_full = false;
}

void FakeLine::ClosePort() {
  if (port != 0) closed = true;
}

void FakeLine::MarkCarrierLost() {
  // A loss already in effect keeps its moment; one scheduled for later is brought forward to now.
  if (!CarrierGone()) carrier_lost_at_ = clock_.Now();
}

void FakeLine::Receive(std::string_view bytes, double delay) {
  double at = clock_.Now() + delay;
  if (!incoming_.empty() && incoming_.back().first > at) at = incoming_.back().first;
  for (char ch : bytes) incoming_.emplace_back(at, static_cast<std::uint8_t>(ch));
}

void FakeLine::LoseCarrier(double delay) { carrier_lost_at_ = clock_.Now() + delay; }

double FakeLine::NextEventAfter(double now) const {
  double next = -1;
  for (const auto& [at, byte] : incoming_) {
    if (at > now) {
      next = at;
      break;
    }
  }
  // A negative next means no byte is to come, so the loss stands alone; otherwise the earlier
  // wins: a byte at 8 s and a loss at 5 s give 5.
  if (carrier_lost_at_ > now && (next < 0 || carrier_lost_at_ < next)) next = carrier_lost_at_;
  return next;
}

void FakeWaiter::Block(double seconds) {
  ++blocks;
  MoveOn(seconds, true);
}

void FakeWaiter::Pause(double seconds) {
  ++pauses;
  MoveOn(seconds, false);
}

void FakeWaiter::HangUpSignal(double delay) {
  double at = clock_.Now() + delay;
  // Sorted insertion lets signals be scheduled in any order, each keeping its own time, unlike
  // keys and bytes, which wait for those queued before them.
  signals_.insert(std::upper_bound(signals_.begin(), signals_.end(), at), at);
}

void FakeWaiter::MoveOn(double seconds, bool for_input) {
  if (seconds > longest_block) seconds = longest_block;
  // Even a wait of zero moves the clock, so a loop that keeps waiting reaches its deadline or the
  // limit instead of spinning at one moment.
  if (seconds < 0.01) seconds = 0.01;
  double now = clock_.Now();
  double target = now + seconds;
  if (for_input) {
    // At 10 s with 1 s asked, a key at 10.4 s sets the target to 10.4. The -1 for no event fails
    // the first test.
    for (double next : {keyboard_.NextEventAfter(now), line_.NextEventAfter(now)}) {
      if (next > now && next < target) target = next;
    }
  }
  if (!signals_.empty() && signals_.front() > now && signals_.front() < target) {
    target = signals_.front();
  }
  // The target is elapsed time, so time moved on by Advance counts towards the limit as well. The
  // clock is left unmoved when this throws.
  if (target > limit) throw std::runtime_error("fake wait ran past its limit: the door hangs");
  clock_.AdvanceTo(target);
  // Takes every signal due by now, including those the clock passed outside a wait. Each is
  // removed and counted first, so the first call is given 1.
  while (!signals_.empty() && signals_.front() <= clock_.Now()) {
    signals_.pop_front();
    platform::TakeHangUpSignal(++signals_taken, line_);
  }
  if (on_wake) on_wake();
}

std::string FakePlatform::ScreenText() const {
  std::string text;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    text += console.Screen().RowText(row) + "\n";
  }
  return text;
}

bool FakePlatform::ScreenBlank() const {
  return ScreenText() == std::string(static_cast<std::size_t>(platform::kScreenRows), '\n');
}

TempDir::TempDir() {
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("doortest-" + std::to_string(random()));
    // create_directory returns false when the directory already exists, so another name is tried;
    // other errors throw and end the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
  // Only its owner may change it, whatever the umask of the test run: a
  // node made in it passes gate --check's judge of the folders above it.
  std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

// A path below one that is never made, so nothing can be found there.
TempDir::TempDir(NoDirectory) : path_("/nonexistent/doortest-no-directory"), made_(false) {}

TempDir::~TempDir() {
  if (!made_) return;
  // The overload taking an error code reports failure without throwing, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::RequireMade() const {
  if (!made_) throw std::logic_error("a platform without a directory cannot write or read files");
}

void TempDir::Write(const std::filesystem::path& relative, std::string_view bytes) const {
  RequireMade();
  auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::filesystem::path& relative) const {
  RequireMade();
  std::ifstream in(path_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void OpenCallerLine(door::Door& door, FakeLine& line) {
  constexpr std::int16_t kComPort = 2;
  constexpr std::int16_t kDataBits = 8;
  constexpr std::int16_t kNoParity = 0;
  constexpr std::int32_t kBaud = 2400;
  constexpr std::int16_t kBothHandshakes = 3;
  std::int16_t status = 0;
  line.OpenPort(kComPort, status, kDataBits, kNoParity, kBaud, kBothHandshakes, 0);
  door.Port = kComPort;
}

}  // namespace fakes
