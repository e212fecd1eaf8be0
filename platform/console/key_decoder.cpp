// The key decoder: a table of the sequences terminals send for the PC's
// extended keys, and the match of the input's first bytes against it.

#include "platform/console/key_decoder.h"

namespace platform {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kNul = '\0';
constexpr char kCsiIntroducer = '[';
constexpr char kSs3Introducer = 'O';
constexpr unsigned char kDelete = 127;
constexpr char kBackspaceKey = '\b';
constexpr char kLineFeed = '\n';
constexpr char kEnterKey = '\r';
// The PC gives Ctrl-@ as NUL with scan code 3.
constexpr char kCtrlAtScan = 3;

// Byte classes of a CSI sequence: parameters, intermediates, the final byte.
constexpr bool IsParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool IsIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// Longer unfinished CSI input is no key a terminal sends: it is dropped.
constexpr std::size_t kMaxSequence = 32;

// PC scan codes of the extended keys.
enum Scan : unsigned char {
  kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63,
  kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68,
  kF11 = 133, kF12 = 134,
  kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDel = 83,
};

struct KeySequence {
  std::string_view bytes;
  Scan scan;
};

// What xterm-like terminals (and tmux) send for each key. The ESC [ [ A..E
// function keys are the Linux console's, ESC [ 11~..14~ those of terminals
// in the older VT style; both only widen what is recognised.
constexpr KeySequence kSequences[] = {
    {"\x1bOP", kF1},      {"\x1bOQ", kF2},      {"\x1bOR", kF3},      {"\x1bOS", kF4},
    {"\x1b[15~", kF5},    {"\x1b[17~", kF6},    {"\x1b[18~", kF7},    {"\x1b[19~", kF8},
    {"\x1b[20~", kF9},    {"\x1b[21~", kF10},   {"\x1b[23~", kF11},   {"\x1b[24~", kF12},
    {"\x1b[A", kUp},      {"\x1b[B", kDown},    {"\x1b[C", kRight},   {"\x1b[D", kLeft},
    {"\x1bOA", kUp},      {"\x1bOB", kDown},    {"\x1bOC", kRight},   {"\x1bOD", kLeft},
    {"\x1b[1~", kHome},   {"\x1b[H", kHome},    {"\x1bOH", kHome},
    {"\x1b[4~", kEnd},    {"\x1b[F", kEnd},     {"\x1bOF", kEnd},
    {"\x1b[5~", kPageUp}, {"\x1b[6~", kPageDown},
    {"\x1b[2~", kInsert}, {"\x1b[3~", kDel},
    {"\x1b[[A", kF1},     {"\x1b[[B", kF2},     {"\x1b[[C", kF3},     {"\x1b[[D", kF4},
    {"\x1b[[E", kF5},
    {"\x1b[11~", kF1},    {"\x1b[12~", kF2},    {"\x1b[13~", kF3},    {"\x1b[14~", kF4},
};

KeyMatch Key(std::string key, std::size_t used) { return {Match::Complete, std::move(key), used}; }
KeyMatch Drop(std::size_t used) { return {Match::None, {}, used}; }
KeyMatch NeedMore() { return {Match::Partial, {}, 0}; }

// A key that is one byte of input.
KeyMatch SingleByte(char byte) {
  if (static_cast<unsigned char>(byte) == kDelete) return Key(std::string(1, kBackspaceKey), 1);
  if (byte == kLineFeed) return Key(std::string(1, kEnterKey), 1);
  if (byte == kNul) return Key(std::string{kNul, kCtrlAtScan}, 1);
  return Key(std::string(1, byte), 1);
}

// Looks the input up in the table: a whole sequence at the front, or input
// that could still grow into one.
KeyMatch FromTable(std::string_view bytes, bool& could_grow) {
  could_grow = false;
  for (const KeySequence& sequence : kSequences) {
    if (bytes.starts_with(sequence.bytes)) {
      return Key(std::string{kNul, static_cast<char>(sequence.scan)}, sequence.bytes.size());
    }
    if (sequence.bytes.starts_with(bytes)) could_grow = true;
  }
  return NeedMore();
}

// ESC [ with no key in the table: wait for the final byte, then drop the
// whole sequence; at a byte that cannot be part of one, drop what came before.
KeyMatch UnknownCsi(std::string_view bytes) {
  std::size_t i = 2;
  while (i < bytes.size() && IsParameter(static_cast<unsigned char>(bytes[i]))) ++i;
  while (i < bytes.size() && IsIntermediate(static_cast<unsigned char>(bytes[i]))) ++i;
  // Exactly the cap is dropped, so the keys that follow do not depend on how
  // the terminal's reads happened to split the sequence.
  if (i >= kMaxSequence) return Drop(kMaxSequence);
  if (i == bytes.size()) return NeedMore();
  if (IsFinal(static_cast<unsigned char>(bytes[i]))) return Drop(i + 1);
  return Drop(i);
}

}  // namespace

KeyMatch DecodeKey(std::string_view bytes) {
  if (bytes.empty()) return NeedMore();
  if (bytes[0] != kEsc) return SingleByte(bytes[0]);
  if (bytes.size() == 1) return NeedMore();

  bool could_grow = false;
  KeyMatch known = FromTable(bytes, could_grow);
  if (known.match == Match::Complete || could_grow) return known;

  if (bytes[1] == kCsiIntroducer) return UnknownCsi(bytes);
  if (bytes[1] == kSs3Introducer) {
    if (bytes.size() == 2) return NeedMore();
    if (IsFinal(static_cast<unsigned char>(bytes[2]))) return Drop(3);
  }
  // ESC before anything that starts no sequence (Alt and a key, or ESC
  // typed twice): the ESC key, and the next byte is a key of its own.
  return Key(std::string(1, kEsc), 1);
}

}  // namespace platform
