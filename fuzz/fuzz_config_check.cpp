// Fuzzes SECURE.DAT's reader together with `gate --check`'s judging of its
// items, over arbitrary bytes and without the file system: the reader's
// spans must account for every byte it took, the check must agree with the
// gate's reading, and the report must never show an item's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "gate/check.h"
#include "gate/gate_config.h"
#include "platform/base/failure.h"
#include "platform/files/item_reader.h"

namespace {

using fuzz::Check;

constexpr unsigned char kFirstShown = 0x20;
constexpr unsigned char kLastShown = 0x7e;
constexpr char kLineFeed = '\n';
constexpr char kBlank = ' ';
// Stands in for libcrypt's trial hash, whose cost an item may set as high as
// it likes; long enough items count as hashes it can check.
constexpr std::size_t kQuickHashLength = 20;

bool QuickHashCheck(std::string_view hash) { return hash.size() >= kQuickHashLength; }

// Stands in for the comparison with a hash for the same reason: only a clear
// item is compared as it stands.
bool QuickPasswordCheck(std::string_view typed, std::string_view configured) {
  return typed == configured;
}

// The spans follow each other from the first byte, the rest follows the
// last and runs to the end of the text (the first Ctrl-Z, if any); each
// item's text lies within what it took.
void CheckSpans(const std::string& bytes, const platform::ItemReader& reader,
                const gate::ConfigSpans& spans) {
  const char* next = spans.items[0].consumed.data();
  std::size_t taken = 0;
  for (const platform::ItemSpan& item : spans.items) {
    Check(item.consumed.data() == next, "an item's span does not follow the one before");
    Check(!item.consumed.empty(), "an item took no byte");
    Check(item.text.data() >= item.consumed.data() &&
              item.text.data() + item.text.size() <= item.consumed.data() + item.consumed.size(),
          "an item's text lies outside what it took");
    next = item.consumed.data() + item.consumed.size();
    taken += item.consumed.size();
  }
  Check(spans.rest.data() == next, "the rest does not follow the last item");
  Check(reader.Position() == taken, "the spans do not add up to what the reader took");
  std::size_t end = bytes.find(platform::kCtrlZ);
  if (end == std::string::npos) end = bytes.size();
  Check(taken + spans.rest.size() == end, "the spans and the rest are not the whole text");
}

// An item's value is its text: as it stands when quoted, else without the
// blanks at its end.
void CheckValue(const std::string& value, const platform::ItemSpan& span) {
  std::string_view text = span.text;
  if (!span.quoted) {
    std::size_t kept = text.find_last_not_of(kBlank);
    text = kept == std::string_view::npos ? std::string_view() : text.substr(0, kept + 1);
  }
  Check(value == text, "an item's value is not the text it took");
}

// Only printable bytes and line ends: an item's control or high bytes would
// show, were an item ever copied into the report.
void CheckPrintable(const std::string& report) {
  for (char c : report) {
    auto byte = static_cast<unsigned char>(c);
    Check(c == kLineFeed || (byte >= kFirstShown && byte <= kLastShown),
          "the report holds a byte that no fixed text has");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bool read = false;
  std::int16_t level = 0;
  {
    platform::ItemReader reader(bytes);
    gate::ConfigSpans spans;
    try {
      gate::GateConfig config = gate::ReadConfigItems(reader, &spans);
      read = true;
      level = config.flagged_level;
      CheckSpans(bytes, reader, spans);
      CheckValue(config.account, spans.items[0]);
      CheckValue(config.password, spans.items[1]);
    } catch (const platform::RunTimeFailure&) {
    }
  }
  gate::CheckReport report;
  gate::CheckConfigItems(bytes, report, QuickHashCheck, QuickPasswordCheck);
  Check(report.flagged_level.has_value() == read, "the check and the gate disagree on reading");
  Check(!read || *report.flagged_level == level, "the check reads another level than the gate");
  Check(read || gate::CheckStatus(report) == 1, "a file the gate cannot read is called armed");
  CheckPrintable(gate::FormatReport(report));
  return 0;
}
