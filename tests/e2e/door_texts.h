#pragma once

// The door's own texts as the caller sees them on the screen, and the bytes of
// the local abort key: what the end-to-end tests wait for, look for and type.

#include <string_view>

namespace e2e::door_texts {

inline constexpr std::string_view kAccountPrompt = "Account Number:";
inline constexpr std::string_view kPasswordPrompt = "What is your Password:";
inline constexpr std::string_view kSecondPrompt = "Wrong,What is your password:";
inline constexpr std::string_view kAccepted = "Verification Complete!";
inline constexpr std::string_view kVerdict = "Authorization Failed";
inline constexpr std::string_view kFarewell = "Kicking you off!!!";
inline constexpr std::string_view kQuestion = "Do you want to leave a message to SYSOP (Y/n)";
inline constexpr std::string_view kInstructions = "<ENTER> on blank line to quit";

// What the operator's terminal sends for F12, the local abort key.
inline constexpr std::string_view kF12 = "\x1b[24~";

}  // namespace e2e::door_texts
