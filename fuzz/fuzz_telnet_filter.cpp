// Fuzzes the telnet framing of a socket line: the filter over received bytes
// and the escaping of the door's own. The first input byte chooses how the
// bytes are cut into reads; the rest is used twice over: as raw bytes from a
// client, and as a script that builds a client's stream of data, commands and
// subnegotiations whose data is known.
//
// Script: one byte per step, its bits 0-1 the kind:
//   0  data: the next (byte >> 2) bytes, sent with every 255 doubled
//   1  a two-byte command: IAC and the next byte modulo 250 (no SB, no
//      WILL/WONT/DO/DONT, no IAC)
//   2  an option negotiation: IAC, WILL + bits 2-3, the next byte as option
//   3  a subnegotiation: IAC SB, (byte >> 3) bytes of it (255 doubled), then
//      IAC SE, or with bit 2 set cut short by a negotiation of the next byte

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/line/inherited_socket.h"

namespace {

using fuzz::Check;
using fuzz::Take;

constexpr char kIac = static_cast<char>(255);
constexpr char kSb = static_cast<char>(250);
constexpr char kSe = static_cast<char>(240);
constexpr unsigned char kWill = 251;
// Command bytes below SB (250) take no option and start nothing.
constexpr unsigned kPlainCommands = 250;

constexpr std::uint8_t kKindMask = 0x03;
constexpr std::uint8_t kKindData = 0;
constexpr std::uint8_t kKindCommand = 1;
constexpr std::uint8_t kKindNegotiation = 2;
constexpr std::uint8_t kCutShort = 0x04;
constexpr int kDataLengthShift = 2;
constexpr int kNegotiationShift = 2;
constexpr int kSubnegotiationLengthShift = 3;
constexpr std::uint8_t kNegotiationKinds = 0x03;
constexpr std::size_t kLargestRead = 16;
constexpr int kSeededReads = 8;

// A client's stream and the data the door must get from it.
struct Framed {
  std::string stream;
  std::string data;
};

// The next `count` bytes of the input, fewer at its end.
std::string TakeBytes(std::string_view& input, std::size_t count) {
  count = std::min(count, input.size());
  std::string bytes(input.substr(0, count));
  input.remove_prefix(count);
  return bytes;
}

// IAC, WILL/WONT/DO/DONT as `kind` picks, and the option.
std::string Negotiation(std::uint8_t kind, std::uint8_t option) {
  return {kIac, static_cast<char>(kWill + (kind & kNegotiationKinds)), static_cast<char>(option)};
}

// Builds a client's stream from the script; only the data steps add data.
Framed Build(std::string_view script) {
  Framed framed;
  while (!script.empty()) {
    std::uint8_t step = Take(script);
    switch (step & kKindMask) {
      case kKindData: {
        std::string run = TakeBytes(script, step >> kDataLengthShift);
        framed.stream += platform::TelnetEscape(run);
        framed.data += run;
        break;
      }
      case kKindCommand:
        framed.stream += kIac;
        framed.stream += static_cast<char>(Take(script) % kPlainCommands);
        break;
      case kKindNegotiation:
        framed.stream += Negotiation(static_cast<std::uint8_t>(step >> kNegotiationShift), Take(script));
        break;
      default: {
        framed.stream += kIac;
        framed.stream += kSb;
        framed.stream += platform::TelnetEscape(TakeBytes(script, step >> kSubnegotiationLengthShift));
        if ((step & kCutShort) != 0) {
          framed.stream += Negotiation(static_cast<std::uint8_t>(step >> kSubnegotiationLengthShift),
                                       Take(script));
        } else {
          framed.stream += kIac;
          framed.stream += kSe;
        }
        break;
      }
    }
  }
  return framed;
}

// What one filter keeps of `bytes` received in reads of the given sizes
// (cycled); no read gives more bytes than came in.
std::string Filter(std::string_view bytes, const std::vector<std::size_t>& sizes) {
  platform::TelnetFilter filter;
  std::string data;
  for (std::size_t i = 0, at = 0; at < bytes.size(); ++i) {
    std::size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
    std::string kept = filter.Take(bytes.substr(at, size));
    Check(kept.size() <= size, "a read gave more data than bytes");
    data += kept;
    at += size;
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::size_t> sizes = fuzz::SeededSizes(data[0], kLargestRead, kSeededReads);
  const std::vector<std::size_t> whole = {size};
  const std::vector<std::size_t> bytewise = {1};
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Any bytes at all: where the reads cut them must not change the data.
  std::string kept = Filter(input, whole);
  Check(Filter(input, bytewise) == kept, "byte-by-byte filtering differs from whole");
  Check(Filter(input, sizes) == kept, "filtering in reads differs from whole");

  // The door's own bytes, escaped, come back exactly.
  std::string escaped = platform::TelnetEscape(input);
  Check(Filter(escaped, whole) == input, "escaped bytes do not come back as they were");
  Check(Filter(escaped, sizes) == input, "escaped bytes in reads do not come back");

  // A client's data comes through, and nothing of its commands and
  // subnegotiations, however the stream is cut.
  Framed framed = Build(input);
  Check(Filter(framed.stream, whole) == framed.data, "framing leaked into the data or data lost");
  Check(Filter(framed.stream, sizes) == framed.data, "framing split over reads leaked or lost data");
  return 0;
}
