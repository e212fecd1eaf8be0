#pragma once

// A caller's name capitalised as a door shows it.

#include <string>
#include <string_view>

namespace door {

// A name capitalised: trailing blanks and NULs removed, A-Z lowered, then
// the first character and each character after a blank raised. Other bytes
// are left alone; hyphens and apostrophes start no new word.
std::string ProperName(std::string_view name);

}  // namespace door
