#pragma once

// The rules every item of SECURE.DAT must follow: what a caller can type,
// what the file's reader gives back as written, and the text that holds
// them. `gate --init` refuses an answer by them, `gate --check` judges a
// file by them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gate {

// True when a caller can put `c` into an answer: the blank to "}" and ESC,
// but not the grave accent or the tilde, which start codes of coded text.
bool CallerCanType(char c);

// Why a caller could not type `text` as an answer of `minimum` to `maximum`
// characters, in words that name `what` ("the account number") but never
// show the text; empty when a caller can type it.
std::string TypingProblem(std::string_view text, int minimum, int maximum, std::string_view what);

// Why SECURE.DAT's reader would not give `item` back as written, even in
// double quotes: a comma, a double quote or a Ctrl-Z (the end of the text)
// inside, or blanks at either end; empty when it would.
std::string FileRuleProblem(std::string_view item, std::string_view what);

// The level a plain decimal number gives ("20", "-5", "+7"; nothing else,
// no blanks), or empty when `text` is not one or is outside -32768..32767.
std::optional<std::int16_t> PlainLevel(std::string_view text);

// Why `text` cannot be the flagged level (a plain decimal number in range);
// empty when it can.
std::string LevelProblem(std::string_view text);

// Why `text` cannot be the account number: SECURE.DAT would read it back
// otherwise, or a caller could not type it; empty when it can be.
std::string AccountProblem(std::string_view text);

// Why `text` cannot be the password a hash is made of: a caller could not
// type it, or it begins or ends with a blank (usually a mistake); empty when
// it can be. Only its hash goes into the file, so commas and quotes are fine.
std::string PasswordProblem(std::string_view text);

// The text of a SECURE.DAT whose three items read back exactly as given: the
// account number and the password item quoted, the level as a number.
std::string ConfigText(std::string_view account, std::string_view password_item,
                       std::int16_t level);

}  // namespace gate
