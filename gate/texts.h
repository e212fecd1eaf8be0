#pragma once

// The gate's own texts, as coded text for PrintCoded.

#include <string_view>

#include "node/node_files.h"

namespace gate {

inline constexpr std::string_view kTitle = " ~9 Ostrel Security Guard ~ev~f1.0";
inline constexpr std::string_view kAcceptTitle = "~9  Ostrel Security Guard~F v~E1.0";
inline constexpr std::string_view kRejectTitle = "~4Ostrel~C Security~4 Guard";
inline constexpr std::string_view kMakerLine = "~8Written for the Ostrel board network";
inline constexpr std::string_view kCreditLine = "~EDoor terminal layer of the Ostrel gate";

inline constexpr std::string_view kPassByNotice =
    "~ESecurity level not flagged, passing by.......";

inline constexpr std::string_view kAccountPrompt = "~9Account Number~e: ~f";
inline constexpr std::string_view kPasswordPrompt = "~9What is your Password~e: ~f";
// The longest of the three prompts, at 37 characters with its codes counted. VerifyCaller reserves
// kAnswerRoom (64) for a string that holds the prompt before the answer, so a longer prompt may
// need more room there.
inline constexpr std::string_view kSecondPasswordPrompt = "~CWrong,~9What is your password~e: ~f";

inline constexpr std::string_view kClearScreens = "~Z";
inline constexpr std::string_view kComplete = "~AVerification Complete!";
// The board's name follows (board_name.h says which).
inline constexpr std::string_view kReturningTo = "~8Returning you to ~D";
inline constexpr std::string_view kBellCode = "`M";
// Shown when the node's setting asks for a key after the last screen.
inline constexpr std::string_view kPausePrompt = "~8Press any key to go on";

inline constexpr std::string_view kAuthorizationFailed = "~BAuthorization Failed";
inline constexpr std::string_view kMessageQuestion =
    "Do you want to leave a message to SYSOP (Y/n)";
// The count of three is only wording here; it must agree with the code that reads the message.
inline constexpr std::string_view kMessageInstructions =
    "~EYou have three lines to enter message, ~F<~3ENTER~F>~E on blank line to quit~N";
inline constexpr std::string_view kKickingOff = "~4Kicking you off!!!";

// Where a rejected caller's message goes: a display file of the host.
inline constexpr std::string_view kMessageFile = node::kMessageFile;
inline constexpr std::string_view kConfigFile = node::kSecure;

}  // namespace gate
