/*
 * Pins the translation of curses key codes into PC key strings: one byte for a character, a zero
 * byte and a second byte for an extended key, and an empty string where there is no PC form. The
 * flag tells a function key's code from a character with the same number.
 */
#include "console/keymap.h"

#include <curses.h>
#include <gtest/gtest.h>

TEST(KeyMap, TerminalKeysBecomePcKeys) {
    const std::string none;
    struct Case {
        int code;
        bool function_key;
        std::string pc;
    } cases[] = {
        {'\r', false, "\r"},
        {'\n', false, "\r"},
        {KEY_ENTER, true, "\r"},
        {27, false, "\x1b"},
        {' ', false, " "},
        {'a', false, "a"},
        {'A', false, "A"},
        {127, false, "\b"},
        {KEY_BACKSPACE, true, "\b"},
        {KEY_UP, true, std::string("\0H", 2)},
        {KEY_DOWN, true, std::string("\0P", 2)},
        {KEY_LEFT, true, std::string("\0K", 2)},
        {SHIFT_F8_KEY, true, std::string("\0[", 2)},
        {KEY_F(1), true, std::string("\0;", 2)},
        {KEY_F(10), true, std::string("\0D", 2)},
        {KEY_F(13), true, std::string("\0T", 2)},
        {0xE9, false, "\x82"},  // é, code page 437
        {0x4E2D, false, none},  // no code page 437 form
        {KEY_MOUSE, true, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc_key(c.code, c.function_key), c.pc) << c.code;
    }
}

TEST(KeyMap, AltWithACharacterIsAnExtendedKeyNotEsc) {
    // The length is given because a plain C string would end at the leading zero byte.
    EXPECT_EQ(pc_alt_key('x'), std::string("\0-", 2));
    EXPECT_EQ(pc_alt_key('A'), std::string("\0\x1e", 2));
    EXPECT_EQ(pc_alt_key('1'), std::string("\0x", 2));
    EXPECT_EQ(pc_alt_key('['), "");
}
