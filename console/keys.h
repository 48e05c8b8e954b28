// A keystroke as one number, the one form keys take from the terminal's decoder to the presenter:
// a character's code (its code page 437 byte), or 1000 plus the PC extended code of a key that
// has no character.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

using KeyCode = int;
inline constexpr KeyCode EXTENDED_KEY = 1000;

// The PC extended codes of the keys without a character, the one list of them that the
// terminal's decoder, the presenter and the tests all name keys by.
namespace pc_key {
inline constexpr int UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, HOME = 71, END = 79, PAGE_UP = 73,
                     PAGE_DOWN = 81, INSERT = 82, DELETE = 83, BACK_TAB = 15, CENTRE = 76,
                     SHIFT_F8 = 91;
inline constexpr int F1 = 59, F11 = 133, F12 = 134, SHIFT_F1 = 84;
// A code no standard PC key gives, which the menu takes as a second Up.
inline constexpr int UP_ALTERNATE = 69;
}  // namespace pc_key

// A key without a character as the PC keyboard gives it: a zero, then its extended code.
inline std::string extended_key(int code) {
    return std::string(1, '\0') + static_cast<char>(code);
}

// A key written as the PC keyboard gives it, as tests and the decoder's tables write keys: one
// character, or a zero and the extended code.
constexpr KeyCode key_code(std::string_view pc_key) {
    if (pc_key.empty()) return 0;
    KeyCode code = static_cast<unsigned char>(pc_key[0]);
    if (code == 0 && pc_key.size() > 1) code = EXTENDED_KEY + static_cast<unsigned char>(pc_key[1]);
    return code;
}

}  // namespace quorvane
