// Taking the text out of a length-prefixed field.

#include "strmanip/counted_text.h"

#include "platform/base/failure.h"

namespace door {

// Takes the counted text out of a field.
std::string CountedText(std::string_view field) {
  if (field.empty()) platform::Fail("CountedText: empty field");
  auto length = static_cast<unsigned char>(field.front());
  return std::string(field.substr(1, length));
}

}  // namespace door
