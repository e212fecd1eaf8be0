#include "platform/files/item_reader.h"

#include <utility>

#include "platform/files/text_services.h"
#include "platform/process/failure.h"
#include "platform/process/wipe.h"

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

void ItemReader::ConsumeSeparator() {
  if (pos_ < end_ && Peek() == kComma) {
    ++pos_;
  } else {
    ConsumeLineEnd();
  }
}

// LFs count as leading space of an item, so an item after a line of its own
// in a file written with LF line ends still starts at its first byte.
void ItemReader::SkipLeadingSpace() {
  while (pos_ < end_ && (Peek() == kBlank || Peek() == kTab || Peek() == kLineFeed)) ++pos_;
}

void ItemReader::SkipBlanks() {
  while (pos_ < end_ && (Peek() == kBlank || Peek() == kTab)) ++pos_;
}

ItemReader::~ItemReader() { WipeText(bytes_); }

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

std::string ItemReader::ReadText() {
  RequireMore();
  SkipLeadingSpace();
  RequireMore();
  std::string item;
  if (Peek() == kQuote) {
    ++pos_;
    std::size_t close = bytes_.find(kQuote, pos_);
    if (close == std::string::npos || close >= end_) close = end_;
    item = bytes_.substr(pos_, close - pos_);
    pos_ = close < end_ ? close + 1 : end_;
    SkipBlanks();
    ConsumeSeparator();
    return item;
  }
  // Taken in one piece, so that no outgrown copy of a secret is left behind.
  std::size_t start = pos_;
  while (pos_ < end_ && Peek() != kComma && !AtLineEnd()) ++pos_;
  item.assign(bytes_, start, pos_ - start);
  ConsumeSeparator();
  std::size_t kept = item.find_last_not_of(kBlank);
  item.erase(kept == std::string::npos ? 0 : kept + 1);
  return item;
}

std::int16_t ItemReader::ReadInt16() {
  RequireMore();
  SkipLeadingSpace();
  RequireMore();
  std::string number;
  while (pos_ < end_ && Peek() != kBlank && Peek() != kTab && Peek() != kComma && !AtLineEnd()) {
    number.push_back(bytes_[pos_++]);
  }
  SkipBlanks();
  ConsumeSeparator();
  return ToInt16(DecimalVal(number));
}

}  // namespace platform
