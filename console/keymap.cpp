#include "keymap.h"

#include <curses.h>

#include <array>
#include <string_view>

#include "console.h"

static_assert(SHIFT_F8_KEY > KEY_MAX, "must not collide with the library's own key codes");

namespace {

std::string extended(int code) {
    return std::string(1, '\0') + static_cast<char>(code);
}

struct FunctionKey {
    int terminal;
    int pc;
};

// PC extended codes of keys without a character.
constexpr std::array<FunctionKey, 13> NAMED = {{
    {KEY_UP, 72},
    {KEY_DOWN, 80},
    {KEY_LEFT, 75},
    {KEY_RIGHT, 77},
    {KEY_HOME, 71},
    {KEY_END, 79},
    {KEY_PPAGE, 73},
    {KEY_NPAGE, 81},
    {KEY_IC, 82},
    {KEY_DC, 83},
    {KEY_BTAB, 15},
    {SHIFT_F8_KEY, 91},
    {KEY_B2, 76},
}};

// The PC keyboard's scan codes for Alt with a letter, A to Z.
constexpr std::string_view ALT_LETTERS =
    "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
    "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";

}  // namespace

std::string pc_key(int code, bool function_key) {
    if (!function_key) {
        if (code == '\r' || code == '\n') return "\r";
        if (code == 127) return "\b";
        if (code >= 0 && code < 128) return std::string(1, static_cast<char>(code));
        // A character beyond ASCII arrives as its code page 437 byte, if it has one.
        for (int byte = 128; byte < 256; ++byte) {
            if (cp437_glyph(static_cast<unsigned char>(byte)) == static_cast<char32_t>(code)) {
                return std::string(1, static_cast<char>(byte));
            }
        }
        return "";
    }
    if (code == KEY_ENTER) return "\r";
    if (code == KEY_BACKSPACE) return "\b";
    for (const FunctionKey& key : NAMED) {
        if (key.terminal == code) return extended(key.pc);
    }
    // F1-F10 are 59-68; terminals number Shift+F1-F10 as F13-F22, the PC as 84-93.
    if (code >= KEY_F(1) && code <= KEY_F(10)) return extended(59 + code - KEY_F(1));
    if (code == KEY_F(11)) return extended(133);
    if (code == KEY_F(12)) return extended(134);
    if (code >= KEY_F(13) && code <= KEY_F(22)) return extended(84 + code - KEY_F(13));
    return "";
}

std::string pc_alt_key(int character) {
    if (character >= 'a' && character <= 'z') return extended(ALT_LETTERS[character - 'a']);
    if (character >= 'A' && character <= 'Z') return extended(ALT_LETTERS[character - 'A']);
    if (character >= '1' && character <= '9') return extended(120 + character - '1');
    if (character == '0') return extended(129);
    return "";
}
