// Lines and comma-separated items read from a text file's bytes in memory,
// with the rules of the old BASIC file input.

#include "platform/files/item_reader.h"

#include <utility>

#include "platform/base/failure.h"
#include "platform/base/wipe.h"
#include "platform/files/text_services.h"

namespace platform {
namespace {

constexpr char kNul = 0;
constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kComma = ',';
constexpr char kQuote = '"';

}  // namespace

ItemReader::ItemReader(std::string bytes) : bytes_(std::move(bytes)) {
  end_ = bytes_.find(kCtrlZ);
  if (end_ == std::string::npos) end_ = bytes_.size();
}

ItemReader::~ItemReader() { WipeText(bytes_); }

std::string_view ItemReader::Rest() const { return View(pos_, end_); }

std::string_view ItemReader::View(std::size_t from, std::size_t to) const {
  return std::string_view(bytes_).substr(from, to - from);
}

void ItemReader::RequireMore() {
  if (AtEnd()) Fail("is missing: the file ends before it");
}

bool ItemReader::AtLineEnd() const {
  return pos_ < end_ && (Peek() == kCarriageReturn || Peek() == kLineFeed);
}

void ItemReader::ConsumeLineEnd() {
  if (pos_ < end_ && Peek() == kCarriageReturn) {
    ++pos_;
    if (pos_ < end_ && Peek() == kLineFeed) ++pos_;
  } else if (pos_ < end_ && Peek() == kLineFeed) {
    ++pos_;
  }
}

ItemEnd ItemReader::ConsumeSeparator() {
  if (pos_ < end_ && Peek() == kComma) {
    ++pos_;
    return ItemEnd::kComma;
  }
  if (AtLineEnd()) {
    ConsumeLineEnd();
    return ItemEnd::kLineEnd;
  }
  return pos_ >= end_ ? ItemEnd::kEndOfText : ItemEnd::kNoSeparator;
}

// LFs count as leading space of an item, so an item after a line of its own
// in a file written with LF line ends still starts at its first byte.
void ItemReader::SkipLeadingSpace() {
  while (pos_ < end_ && (Peek() == kBlank || Peek() == kTab || Peek() == kLineFeed)) ++pos_;
}

void ItemReader::SkipBlanks() {
  while (pos_ < end_ && (Peek() == kBlank || Peek() == kTab)) ++pos_;
}

std::string ItemReader::ReadLine() {
  RequireMore();
  std::string line;
  while (pos_ < end_ && !AtLineEnd()) {
    if (Peek() != kNul) line.push_back(Peek());
    ++pos_;
  }
  ConsumeLineEnd();
  return line;
}

// Items are taken from the bytes in one piece (never grown, never a
// temporary), so that no outgrown or moved-from copy of a secret is left
// behind.
std::string ItemReader::ReadText(ItemSpan* span) {
  std::size_t start = pos_;
  RequireMore();
  SkipLeadingSpace();
  RequireMore();
  ItemSpan taken;
  std::string item;
  if (Peek() == kQuote) {
    taken.quoted = true;
    std::size_t open = ++pos_;
    std::size_t close = bytes_.find(kQuote, open);
    if (close == std::string::npos || close >= end_) close = end_;
    item.assign(bytes_, open, close - open);
    taken.text = View(open, close);
    pos_ = close < end_ ? close + 1 : end_;
    SkipBlanks();
  } else {
    std::size_t open = pos_;
    while (pos_ < end_ && Peek() != kComma && !AtLineEnd()) ++pos_;
    item.assign(bytes_, open, pos_ - open);
    taken.text = View(open, pos_);
    std::size_t kept = item.find_last_not_of(kBlank);
    item.erase(kept == std::string::npos ? 0 : kept + 1);
  }
  taken.end = ConsumeSeparator();
  taken.consumed = View(start, pos_);
  if (span != nullptr) *span = taken;
  return item;
}

// The number's text is converted where it stands: it may be a password that
// slid into the level's place, and a copy of it would outlive the reader.
std::int16_t ItemReader::ReadInt16(ItemSpan* span) {
  std::size_t start = pos_;
  RequireMore();
  SkipLeadingSpace();
  RequireMore();
  std::size_t open = pos_;
  while (pos_ < end_ && Peek() != kBlank && Peek() != kTab && Peek() != kComma && !AtLineEnd()) {
    ++pos_;
  }
  ItemSpan taken;
  taken.text = View(open, pos_);
  SkipBlanks();
  taken.end = ConsumeSeparator();
  taken.consumed = View(start, pos_);
  if (span != nullptr) *span = taken;
  return ToInt16(DecimalVal(taken.text));
}

}  // namespace platform
