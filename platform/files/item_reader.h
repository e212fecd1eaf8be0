#pragma once

// The reader of lines and comma-separated items that the numbered files and
// the gate's configuration share, over a text file's bytes held in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char kCtrlZ = 26;

// What closed an item: a comma, a line end, the end of the text, or
// nothing (other text follows a closing quote or a number's blank, and the
// next item begins there).
enum class ItemEnd { kComma, kLineEnd, kEndOfText, kNoSeparator };

// What reading one item took from the text, so that a judge of a file (the
// sysop's check) looks at exactly what the reader consumed instead of
// working it out again. The views point into the reader's own bytes: they
// are valid while the reader lives and are wiped with it.
struct ItemSpan {
  // Every byte the item took: leading space, the item, blanks after it and
  // the comma or line end that closed it.
  std::string_view consumed;
  // The item as written: between the quotes of a quoted item; otherwise up
  // to the comma or line end, blanks at its end included; of a number item,
  // the text read as the number.
  std::string_view text;
  bool quoted = false;
  ItemEnd end = ItemEnd::kEndOfText;
};

// Reads lines and comma-separated items from the bytes of a text file held in
// memory. The first Ctrl-Z is the end of the text. A line ends at CR LF, at CR
// or at LF alone. Reading when nothing is left is a run-time failure
// ("reading past the end").
class ItemReader {
 public:
  explicit ItemReader(std::string bytes);
  // The bytes are wiped when the reader goes: SECURE.DAT holds secrets.
  ~ItemReader();
  ItemReader(const ItemReader&) = delete;
  ItemReader& operator=(const ItemReader&) = delete;

  // True when no byte is left (a Ctrl-Z counts as the end).
  bool AtEnd() const { return pos_ >= end_; }

  // Bytes up to the next line end, which is consumed; NULs are dropped.
  std::string ReadLine();

  // One text item: leading blanks, tabs and LFs skipped; a quoted item runs to
  // the closing double quote and keeps commas, blanks and line ends; any other
  // runs to the first comma or line end and loses its trailing blanks. The
  // comma or line end after the item is consumed. `span`, when given, says
  // what the item took.
  std::string ReadText(ItemSpan* span = nullptr);

  // One number item: the text up to the first blank, comma or line end, read
  // as a decimal number (DecimalVal) and rounded half to even; outside
  // -32768..32767 fails (after `span` is filled).
  std::int16_t ReadInt16(ItemSpan* span = nullptr);

  // How many bytes are consumed so far.
  std::size_t Position() const { return pos_; }

  // The bytes not read yet, up to the end of the text (a Ctrl-Z ends it).
  std::string_view Rest() const;

 private:
  // The next byte; only when not AtEnd.
  char Peek() const { return bytes_[pos_]; }
  // Passes over blanks, tabs and LFs before an item.
  void SkipLeadingSpace();
  // Passes over blanks and tabs after an item.
  void SkipBlanks();
  // True at a CR or LF.
  bool AtLineEnd() const;
  // Takes one line end, CR LF counted as one.
  void ConsumeLineEnd();
  // Takes the comma or line end that closes an item, when one follows, and
  // says which it was.
  ItemEnd ConsumeSeparator();
  // Fails when nothing is left to read; the caller of the reader names the
  // item or line that is missing.
  void RequireMore();
  // The bytes from `from` to `to` as a view into the reader's own.
  std::string_view View(std::size_t from, std::size_t to) const;

  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace platform
