// The line input editor over the fakes: its minimum, maximum and key filter,
// colour codes, masking, the preset and its wipe, word wrap, the idle bell
// and end, aborts, and what each of the caller's and the local screen shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fakes/fake_platform.h"
#include "format1/input_field.h"
#include "platform/base/failure.h"
#include "tools2/watchdogs.h"

namespace {

using std::string_literals::operator""s;

constexpr std::int16_t kCr = 13;
const std::string kF12 = "\0\x86"s;
const std::string kUp = "\0H"s;
const std::string kLeft = "\0K"s;
const std::string kEsc = "\x1b";
const std::string kDel = "\x7f";

// What the caller's ANSI terminal gets for the codes the editor shows.
const std::string kErase = "\b \b";
const std::string kBell = "\a\a\a";
const std::string kGrey = "\x1b[0;37;40m";          // ~7
const std::string kBlue = "\x1b[0;34;40m";          // ~1
const std::string kGreen = "\x1b[0;32;40m";         // ~2
const std::string kRed = "\x1b[0;31;40m";           // ~4
const std::string kMagenta = "\x1b[0;35;40m";       // ~5
const std::string kLightGreen = "\x1b[0;1;32;40m";  // ~A
const std::string kLightRed = "\x1b[0;1;31;40m";    // ~C

// Minute changes of MinuteClock counted from the start of a FakeWorld at noon:
// the n-th comes half a second before the clock's own minute boundary.
double MinuteChange(int n) { return n * 60.0 - 0.5; }

// One door with its defaults over an open fake line on COM2, that has been
// running long enough for MinuteTick to know the current minute.
struct Field {
  explicit Field(std::int16_t flags = 0) {
    door::InitDoor(world.door);
    world.door.LastMinute = door::MinuteClock(world.door);
    fakes::OpenCallerLine(world);
    world.door.InputFlags = flags;
  }

  // Presses each character as a key, except that NUL and the character after
  // it are one extended key.
  void Keys(std::string_view keys, double delay = 0) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::size_t length = keys[i] == '\0' && i + 1 < keys.size() ? 2 : 1;
      world.keyboard.Press(std::string(keys.substr(i, length)), delay);
      i += length - 1;
      delay = 0;
    }
  }

  void Run(std::int16_t maximum, std::int16_t minimum = 0, std::int16_t terminator = kCr) {
    door::InputField(world.door, result, terminator, maximum, minimum, preset);
  }

  fakes::FakeWorld world;
  std::string result = "left over";
  std::string preset;
};

TEST(InputField, MinimumMaximumTabAndTheKeyFilter) {
  struct Case {
    const char* name;
    std::string keys;
    std::int16_t maximum, minimum, terminator;
    std::string result, sent;
  };
  const Case cases[] = {
      {"short of the minimum rings", "abc\rd\r", 15, 4, kCr, "abcd", "abc" + kBell + "d"},
      {"minimum 0 takes an empty line", "\r", 15, 0, kCr, "", ""},
      {"the sixteenth of 15 rings and is dropped", "abcdefghijklmnop\b\r", 15, 0, kCr,
       "abcdefghijklmn", "abcdefghijklmno" + kBell + kErase},
      {"tab up to the maximum", "abcdefghij\t\r", 15, 0, kCr, "abcdefghij     ", "abcdefghij     "},
      {"tab in a full line", "abcdefghijklmno\t\r", 15, 0, kCr, "abcdefghijklmno",
       "abcdefghijklmno"},
      {"tab is eight blanks", "\t\t\r", 20, 0, kCr, std::string(16, ' '), std::string(16, ' ')},
      {"backspace in an empty line", "\b\r", 15, 0, kCr, "", kGrey},
      {"ESC is text", "a" + kEsc + "b\r", 15, 0, kCr, "a" + kEsc + "b", "a" + kEsc + "b"},
      {"control characters, DEL, high bytes and extended keys are ignored",
       "a\x01" + kDel + "\xc8\xff" + kUp + kLeft + "b\r", 15, 0, kCr, "ab", "ab"},
      // The terminator is tested before the filter and the grave and tilde rules.
      {"a control character ends the line", "ab\x01", 15, 0, 1, "ab", "ab"},
      {"a grave accent ends the line", "ab`", 15, 0, '`', "ab", "ab"},
      {"a tilde ends the line", "ab~", 15, 0, '~', "ab", "ab"},
      {"tab comes before a terminator 9", "a\t" + kF12, 3, 0, 9, "a  ", "a  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    f.Keys(c.keys);
    f.Run(c.maximum, c.minimum, c.terminator);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.world.line.sent, c.sent);
    EXPECT_EQ(f.world.door.AbortWord, c.keys.ends_with(kF12) ? door::kAbortLocalKey : 0);
  }
}

TEST(InputField, ColorCodes) {
  struct Case {
    const char* name;
    std::int16_t flags;
    std::string keys;
    std::int16_t maximum, minimum;
    std::string result, preset, sent;
  };
  const std::int16_t on = door::kInputColorCodes;
  const Case cases[] = {
      {"a code takes no room", on, "~Cxy\r", 1, 0, "~Cx", "~C", kLightRed + "x" + kBell},
      {"tilde and 0 store the 0", on, "~0\r", 5, 0, "0", "", "0"},
      {"without bit 1 the tilde vanishes", 0, "~C\r", 5, 0, "C", "", "C"},
      {"backspace over the only code", on, "~C\b\r", 5, 0, "", "", kLightRed + kGrey},
      {"backspace brings the previous colour back", on, "~a~C\bx\r", 5, 0, "~ax", "~a",
       kLightGreen + kLightRed + kLightGreen + "x"},
      {"backspace down to no code", on, "~1~2\b\b\b\r", 5, 0, "", "",
       kBlue + kGreen + kBlue + kGrey + kGrey},
      {"a code fits a full line", on, "ab~Cc\r", 2, 0, "ab~C", "~C", "ab" + kLightRed + kBell},
      {"the minimum counts code characters", on, "~Ca\r", 5, 3, "~Ca", "~C", kLightRed + "a"},
      {"tab counts code characters", on, "~Cabcdefgh\t\r", 15, 0, "~Cabcdefgh     ", "~C",
       kLightRed + "abcdefgh     "},
      // Keys taken before the colour-code rule leave the tilde pending.
      {"tilde, backspace, digit", on, "a~\b5b\r", 5, 0, "~5b", "~5", "a" + kErase + kMagenta + "b"},
      {"tilde, tab, digit", on, "~\t5\r", 3, 0, "   ~5", "~5", "   " + kMagenta},
      {"tilde, DEL, digit", on, "~" + kDel + "5\r", 5, 0, "~5", "~5", kMagenta},
      {"a second tilde keeps it pending", on, "~~5\r", 5, 0, "~5", "~5", kMagenta},
      {"a grave accent uses it up", on, "~`5\r", 5, 0, "5", "", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(c.flags);
    f.Keys(c.keys);
    f.Run(c.maximum, c.minimum);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.preset, c.preset);
    EXPECT_EQ(f.world.line.sent, c.sent);
    EXPECT_EQ(f.world.door.AbortWord, 0);
  }
}

TEST(InputField, TheColourOfAnEarlierCodeComesBackOnTheLocalScreen) {
  Field f(door::kInputColorCodes);
  f.Keys("~Ax~C\by\r");
  f.Run(10);
  EXPECT_EQ(f.result, "~Axy");
  const platform::ScreenModel& screen = f.world.screen();
  EXPECT_EQ(screen.RowText(1), "xy");
  EXPECT_EQ(screen.At(1, 1).attr, 0x0A);
  EXPECT_EQ(screen.At(1, 2).attr, 0x0A);
}

TEST(InputField, MaskingShowsAsterisksButNotForTheOtherEchoes) {
  Field f(door::kInputMask);
  f.preset = "Password: ";
  f.Keys("ab`\tc\b\r");
  f.Run(15);
  EXPECT_EQ(f.result, "ab        ");
  EXPECT_EQ(f.preset, "Password: ") << "a prompt, not part of the line";
  EXPECT_EQ(f.world.line.sent, "Password: ***        *" + kErase);
  EXPECT_EQ(f.world.screen().RowText(1), "Password: ***");
  EXPECT_EQ(f.world.screen().CursorCol(), 22);
  EXPECT_EQ(f.world.door.InputFlags & door::kInputMask, 0);

  // The bit was for one call only.
  f.world.line.sent.clear();
  f.preset.clear();
  f.Keys("ab\r");
  f.Run(15);
  EXPECT_EQ(f.world.line.sent, "ab");
}

TEST(InputField, TheWipeBitShowsThePresetOnce) {
  for (std::int16_t wrap : {std::int16_t{0}, door::kInputWordWrap}) {
    SCOPED_TRACE(wrap);
    Field f(static_cast<std::int16_t>(door::kInputWipePreset | wrap));
    f.preset = "Name: ";
    f.Keys("x\r");
    f.Run(15);
    EXPECT_EQ(f.result, "x");
    EXPECT_EQ(f.preset, "");
    EXPECT_EQ(f.world.door.InputFlags, wrap);

    f.Keys("y\r");
    f.Run(15);
    EXPECT_EQ(f.world.line.sent, "Name: xy");
  }
}

// Colour codes counted in a word-wrap preset leave with the preset when the
// wipe bit empties it: the typed line still has only the maximum of room.
TEST(InputField, AWipedPresetTakesItsColourCodesWithIt) {
  Field f(door::kInputWordWrap | door::kInputColorCodes | door::kInputWipePreset);
  f.preset = "~A~B";
  f.Keys("abcdefg\r");
  f.Run(3);
  EXPECT_EQ(f.result, "abc");
  EXPECT_EQ(f.preset, "") << "a full line without a blank carries nothing";
  EXPECT_EQ(f.world.screen().RowText(1), "abc");
}

TEST(InputField, WordWrap) {
  struct Case {
    const char* name;
    std::int16_t flags;
    std::string preset, keys, result, carried, sent;
  };
  const std::int16_t wrap = door::kInputWordWrap;
  const std::int16_t colors = door::kInputWordWrap | door::kInputColorCodes;
  const std::string a15(15, 'a');
  const std::string a16(16, 'a');
  const std::string b15(15, 'b');
  const Case cases[] = {
      {"a short word is carried", wrap, a16 + " bbb", "c", a16 + " ", "bbbc",
       a16 + " bbb" + kErase + kErase + kErase},
      {"a long word stays", wrap, "aaaa " + b15, "c", "aaaa " + b15, "", "aaaa " + b15},
      {"five letters are below the wrap limit", wrap, "aaaaaaaaaaaaaa bbbbb", "c",
       "aaaaaaaaaaaaaa ", "bbbbbc",
       "aaaaaaaaaaaaaa bbbbb" + kErase + kErase + kErase + kErase + kErase},
      {"six letters are not", wrap, "aaaaaaaaaaaaa bbbbbb", "c", "aaaaaaaaaaaaa bbbbbb", "",
       "aaaaaaaaaaaaa bbbbbb"},
      {"a blank ends the line", wrap, a16 + " bbb", " ", a16 + " bbb", "", a16 + " bbb"},
      {"after a blank the key starts the next line", wrap, a15 + "aaaa ", "c", a15 + "aaaa ", "c",
       a15 + "aaaa "},
      {"no blank, no carry", wrap, a15 + "aaaaa", "c", a15 + "aaaaa", "", a15 + "aaaaa"},
      {"a grave accent meets the full line too", wrap, a16 + " bbb", "`", a16 + " ", "bbb",
       a16 + " bbb" + kErase + kErase + kErase},
      {"the colour goes with the word", colors, "~C" + a15 + " bbb", "de", "~C" + a15 + " ",
       "~Cbbbde", kLightRed + a15 + " bbbd" + kErase + kErase + kErase + kErase},
      {"and with a blank", colors, "~C" + a15 + " bbb", "d ", "~C" + a15 + " bbbd", "~C",
       kLightRed + a15 + " bbbd"},
      // Colour-code characters count as characters of the word.
      {"a word with its own colour", colors, a16 + " ~4bb", "bx", a16 + " ", "~4bbbx",
       a16 + " " + kRed + "bbb" + kErase + kErase + kErase + kErase + kErase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(c.flags);
    f.preset = c.preset;
    f.Keys(c.keys);
    f.Run(20);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.preset, c.carried);
    EXPECT_EQ(f.world.line.sent, c.sent);
    EXPECT_EQ(f.world.door.AbortWord, 0);
    EXPECT_EQ(f.world.keyboard.Pending(), 0U);
  }
}

TEST(InputField, TheWrapLimitIsThreeTenthsOfTheMaximumRoundedDown) {
  struct Case {
    std::int16_t maximum;
    int limit;
  };
  for (const Case& c : {Case{15, 4}, Case{20, 6}, Case{30, 9}, Case{79, 23}}) {
    // A word one below the limit is carried; a word at the limit is not.
    for (int word : {c.limit - 1, c.limit}) {
      SCOPED_TRACE(std::to_string(c.maximum) + "/" + std::to_string(word));
      Field f(door::kInputWordWrap);
      std::string line = std::string(static_cast<std::size_t>(c.maximum - word - 1), 'a') + " " +
                         std::string(static_cast<std::size_t>(word), 'b');
      f.preset = line;
      f.Keys("c");
      f.Run(c.maximum);
      EXPECT_EQ(f.preset,
                word < c.limit ? std::string(static_cast<std::size_t>(word), 'b') + "c" : "");
    }
  }
}

TEST(InputField, AWrappedWordLeavesBothScreensAndStartsTheNextLine) {
  Field f(door::kInputWordWrap | door::kInputColorCodes);
  f.preset = "~C" + std::string(15, 'a') + " bbb";
  f.Keys("de");
  f.Run(20);
  EXPECT_EQ(f.world.line.sent,
            kLightRed + std::string(15, 'a') + " bbbd" + kErase + kErase + kErase + kErase);
  EXPECT_EQ(f.world.screen().RowText(1), std::string(15, 'a'));
  EXPECT_EQ(f.world.screen().CursorCol(), 17);

  // The next call starts with the carried word and counts its colour code.
  f.world.line.sent.clear();
  f.Keys("\r");
  f.Run(20);
  EXPECT_EQ(f.result, "~Cbbbde");
  EXPECT_EQ(f.preset, "~C");
  EXPECT_EQ(f.world.line.sent, kLightRed + "bbbde");
}

TEST(InputField, IdleBellAndEnd) {
  struct Case {
    const char* name;
    bool minute_known;  // false: the first poll counts a change at once
    double key_at;      // a key "x" at this moment, or none when negative
    double end_at;
    std::string result, sent;
  };
  const Case cases[] = {
      {"bell at the fourth change, end at the fifth", true, -1, MinuteChange(5), "", kBell},
      {"a stale minute counts at once", false, -1, MinuteChange(4), "", kBell},
      {"a key starts the count again, with no second bell", true, 240, MinuteChange(9), "x",
       kBell + "x"},
      {"a key in the pass of the fifth change does not save the call", true, MinuteChange(5),
       MinuteChange(5), "", kBell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    if (!c.minute_known) f.world.door.LastMinute = 0;
    if (c.key_at >= 0) f.Keys("x", c.key_at);
    f.Run(15);
    EXPECT_EQ(f.world.door.AbortWord, door::kAbortIdle);
    EXPECT_NEAR(f.world.clock.Now(), c.end_at, 0.02);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.world.line.sent, c.sent);
    EXPECT_EQ(f.world.screen().BellCount(), 1);
    EXPECT_EQ(f.world.keyboard.Pending(), 0U);
  }
}

TEST(InputField, TheIdleBellRingsAtTheFourthChange) {
  // The abort key ends the call just before and just after the fourth change.
  for (auto [at, bells] :
       {std::pair{MinuteChange(4) - 0.1, 0}, std::pair{MinuteChange(4) + 0.1, 1}}) {
    SCOPED_TRACE(at);
    Field f;
    f.Keys(kF12, at);
    f.Run(15);
    EXPECT_EQ(f.world.door.AbortWord, door::kAbortLocalKey);
    EXPECT_EQ(f.world.screen().BellCount(), bells);
  }
}

TEST(InputField, AbortsReturnWhatWasTyped) {
  struct Case {
    const char* name;
    std::string local, remote;
    bool lose_carrier, time_up;
    std::int16_t abort_word;
    std::string result;
  };
  const Case cases[] = {
      {"local abort key", "ab" + kF12, "", false, false, door::kAbortLocalKey, "ab"},
      {"carrier lost", "", "abc", true, false, door::kAbortCarrier, "abc"},
      {"time limit", "ab", "", false, true, door::kAbortTimeLimit, "ab"},
      {"the abort key from the caller is two ignored bytes", "", "\0\x86\r"s, false, false, 0, ""},
      {"the local abort key wins over a byte of the same pass", kF12, "a", false, false,
       door::kAbortLocalKey, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    f.Keys(c.local);
    f.world.line.Receive(c.remote);
    if (c.lose_carrier) f.world.line.LoseCarrier(10);
    if (c.time_up) f.world.door.TimeLimit = door::MinuteClock(f.world.door);
    f.Run(15);
    EXPECT_EQ(f.world.door.AbortWord, c.abort_word);
    EXPECT_EQ(f.result, c.result);
  }
}

TEST(InputField, AReceivedByteReplacesALocalKeyOfTheSamePass) {
  Field f;
  f.Keys("x");
  f.world.line.Receive("y");
  f.world.line.Receive("\r", 1);
  f.Run(15);
  EXPECT_EQ(f.result, "y");
  EXPECT_EQ(f.world.line.sent, "y");
  EXPECT_EQ(f.world.keyboard.Pending(), 0U) << "the local key was read and dropped";
}

// Most terminals send DEL for Backspace: from the caller it erases exactly as
// Backspace does, whatever is left of the line; the operator's DEL stays a
// key the editor ignores (the local keyboard gives its Backspace as 8).
TEST(InputField, DelFromTheCallerIsBackspace) {
  struct Case {
    const char* name;
    std::int16_t flags;
    std::string received;
    std::string result, sent;
  };
  const Case cases[] = {
      {"a typo mended", 0, "12x" + kDel + "34\r", "1234", "12x" + kErase + "34"},
      {"in an empty line", 0, kDel + "a\r", "a", kGrey + "a"},
      {"over a colour code", door::kInputColorCodes, "~a~C" + kDel + "x\r", "~ax",
       kLightGreen + kLightRed + kLightGreen + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(c.flags);
    f.world.line.Receive(c.received);
    f.Run(15);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.world.line.sent, c.sent);
  }
}

// Every pass that found nothing blocks, and each pass asks for the carrier
// once, with or without a line.
TEST(InputField, EachPassAsksForTheCarrierOnceAndBlocks) {
  for (std::int16_t port : {2, 0}) {
    SCOPED_TRACE(port);
    Field f;
    f.world.door.Port = port;
    f.Keys("\r", 10);
    f.Run(15);
    // Showing the (empty) preset at entry asks once too, while a line is open.
    int entry = port != 0 ? 1 : 0;
    EXPECT_EQ(f.world.line.carrier_questions, f.world.keyboard.Reads() + entry);
    EXPECT_EQ(f.world.waiter.blocks, f.world.keyboard.Reads() - 1);
    EXPECT_GE(f.world.clock.Now(), 10.0);
  }
}

TEST(InputField, AnAbortBeforeEntryShowsThePresetAndReadsOneKey) {
  struct Case {
    std::int16_t flags;
    std::string result;
  };
  for (const Case& c : {Case{0, ""}, Case{door::kInputWordWrap, "Name: "},
                        Case{door::kInputWordWrap | door::kInputWipePreset, ""}}) {
    SCOPED_TRACE(c.flags);
    Field f(c.flags);
    f.world.door.AbortWord = door::kAbortIdle;
    f.preset = "Name: ";
    f.Keys("ab");
    f.Run(15);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.world.line.sent, "Name: ");
    EXPECT_EQ(f.world.keyboard.Reads(), 1);
    EXPECT_EQ(f.world.keyboard.Pending(), 1U);
    EXPECT_EQ(f.world.door.AbortWord, door::kAbortIdle);
  }
}

TEST(InputField, ColourCodesNeverGrowTheLinePastTheLongestText) {
  Field f(door::kInputColorCodes);
  std::string codes;
  for (int i = 0; i < 16384; ++i) codes += "~1";
  f.Keys(codes + "a\r");
  f.Run(5);
  std::string expected;
  for (int i = 0; i < 16383; ++i) expected += "~1";
  expected += "a";
  EXPECT_EQ(f.result.size(), 32767U);
  EXPECT_EQ(f.result, expected);
  EXPECT_EQ(f.preset, "~1");
  EXPECT_EQ(f.world.screen().BellCount(), 1) << "the code that did not fit was refused";
}

TEST(InputField, ValuesOutOfRangeAreRunTimeFailures) {
  {
    Field f;
    f.Keys("a");
    EXPECT_THROW(f.Run(15, 0, 300), platform::RunTimeFailure);
  }
  {
    Field f;
    f.world.door.WrapRatio = 1e10F;
    EXPECT_THROW(f.Run(15), platform::RunTimeFailure);
  }
  {
    // A wrap ratio above 1 can ask to keep fewer than no characters.
    Field f(door::kInputWordWrap);
    f.world.door.WrapRatio = 10.0F;
    f.preset = "a bbbbbbbbbb";
    f.Keys("c");
    EXPECT_THROW(f.Run(5), platform::RunTimeFailure);
  }
}

}  // namespace
