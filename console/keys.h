// A keystroke as one number, the one form keys take from the terminal's decoder to the presenter:
// a character's code (its code page 437 byte), or 1000 plus the PC extended code of a key that
// has no character.
#pragma once

#include <string_view>

namespace quorvane {

using KeyCode = int;
inline constexpr KeyCode EXTENDED_KEY = 1000;

// A key written as the PC keyboard gives it, as tests and the decoder's tables write keys: one
// character, or a zero and the extended code.
constexpr KeyCode key_code(std::string_view pc_key) {
    if (pc_key.empty()) return 0;
    KeyCode code = static_cast<unsigned char>(pc_key[0]);
    if (code == 0 && pc_key.size() > 1) code = EXTENDED_KEY + static_cast<unsigned char>(pc_key[1]);
    return code;
}

}  // namespace quorvane
