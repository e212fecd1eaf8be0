// The code page 437 glyph table: known bytes against their Unicode characters,
// and every byte one printable code point.

#include "platform/console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Cp437Glyph;

// Known entries, written as their UTF-8 bytes rather than through the same
// escapes as the table.
TEST(Cp437, KnownGlyphs) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},
      {0x01, "\xE2\x98\xBA"},  // white smiling face
      {0x07, "\xE2\x80\xA2"},  // bullet
      {0x0D, "\xE2\x99\xAA"},  // eighth note
      {0x1B, "\xE2\x86\x90"},  // leftwards arrow: what an ESC shows as
      {0x1F, "\xE2\x96\xBC"},  // black down-pointing triangle
      {'A', "A"},
      {'~', "~"},
      {0x7F, "\xE2\x8C\x82"},  // house
      {0x80, "\xC3\x87"},      // C with cedilla
      {0x9E, "\xE2\x82\xA7"},  // peseta sign
      {0xB3, "\xE2\x94\x82"},  // light vertical
      {0xC9, "\xE2\x95\x94"},  // double down and right
      {0xDB, "\xE2\x96\x88"},  // full block
      {0xE1, "\xC3\x9F"},      // sharp s
      {0xFE, "\xE2\x96\xA0"},  // black square
      {0xFF, "\xC2\xA0"},      // no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.utf8) << int{c.byte};
}

// Decodes one UTF-8 sequence; -1 when `text` is not exactly one well-formed
// code point.
long OneCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = byte(0) < 0x80 ? 1 : byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : byte(0) >= 0xC2 ? 2 : 0;
  if (length == 0 || text.size() != length) return -1;
  if (length == 1) return byte(0);
  long value = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    value = value << 6 | (byte(i) & 0x3F);
  }
  return value;
}

// Every byte shows as one printable code point, so nothing a caller sends
// can act on the operator's terminal.
TEST(Cp437, EveryByteIsOnePrintableCodePoint) {
  for (int byte = 0; byte < 256; ++byte) {
    long code = OneCodePoint(Cp437Glyph(static_cast<unsigned char>(byte)));
    ASSERT_GE(code, 0x20) << byte;
    EXPECT_NE(code, 0x7F) << byte;
    EXPECT_FALSE(code >= 0x80 && code < 0xA0) << byte;
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(code, byte);
    }
  }
}

}  // namespace
