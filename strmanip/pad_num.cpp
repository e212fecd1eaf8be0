// Fixed-width and bare decimal texts of numbers, made from the platform's
// number text.

#include "strmanip/pad_num.h"

#include "platform/base/failure.h"
#include "platform/files/text_services.h"

namespace door {
namespace {

inline constexpr char kBlank = ' ';

// Fits a number text into `width` characters as PadNum describes.
std::string PadText(const std::string& digits, std::int16_t width, std::int16_t justify) {
  if (width < 0) platform::Fail("PadNum: negative width");
  auto size = static_cast<std::size_t>(width);
  std::string blanks(size, kBlank);
  if (justify == kJustifyLeft) return (digits + blanks).substr(0, size);
  if (justify == kJustifyRight) {
    std::string padded = blanks + digits;
    return padded.substr(padded.size() - size);
  }
  return {};
}

}  // namespace

// Fixed-width text of a 16-bit number.
std::string PadNum(std::int16_t n, std::int16_t width, std::int16_t justify) {
  return PadText(platform::Str(n), width, justify);
}

// Fixed-width text of a 32-bit number.
std::string PadLongNum(std::int32_t n, std::int16_t width, std::int16_t justify) {
  return PadText(platform::Str(n), width, justify);
}

// Decimal text of a 32-bit number without the blank of a non-negative one.
std::string LongNumText(std::int32_t n) {
  std::string text = platform::Str(n);
  if (n >= 0) text.erase(0, 1);
  return text;
}

}  // namespace door
