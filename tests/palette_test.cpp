/*
 * Checks two steps of colour output: palette_for picks a palette from the terminal's colour count,
 * pair count and rgb flag, and look_of turns a PC foreground and background into what that palette
 * shows.
 */
#include "render/palette.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(Palette, EachTerminalGetsThePaletteItCanShow) {
    // The pair count decides on its own: 8 colours with 64 pairs give eight, with 63 none.
    struct Case {
        int colors, pairs;
        bool rgb;
        Palette palette;
    } cases[] = {
        {0x1000000, 0x10000, true, Palette::direct},
        {0x1000000, 0x10000, false, Palette::full},
        {256, 0x10000, false, Palette::full},
        {16, 256, false, Palette::sixteen},
        {8, 64, false, Palette::eight},
        {8, 63, false, Palette::none},
        {0, 0, false, Palette::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_for(c.colors, c.pairs, c.rgb), c.palette) << c.colors << " " << c.pairs;
}

TEST(Palette, PcColoursAsEachPaletteShowsThem) {
    struct Case {
        Palette palette;
        int fg, bg;
        // For direct, full and sixteen the pair is fg * 8 + bg + 1, so 14 on 1 gives 114. For
        // eight it is (fg mod 8) * 8 + bg, xor 56, which makes 7 on 0 pair 0.
        Look look;
    } cases[] = {
        // Light magenta on black, yellow on blue, black on white.
        {Palette::direct, 13, 0, {0xFF55FF, 0x000000, 105}},
        {Palette::direct, 14, 1, {0xFFFF55, 0x0000AA, 114}},
        {Palette::direct, 6, 0, {0xAA5500, 0x000000, 49}},
        {Palette::full, 13, 0, {207, 16, 105}},
        {Palette::full, 0, 7, {16, 248, 8}},
        {Palette::sixteen, 13, 0, {13, 0, 105}},
        {Palette::sixteen, 14, 1, {11, 4, 114}},
        {Palette::eight, 13, 0, {5, 0, 40 ^ 56, true}},
        {Palette::eight, 7, 0, {7, 0, 0}},  // white on black is the fixed pair 0
        {Palette::eight, 3, 4, {6, 1, 28 ^ 56}},
        {Palette::none, 13, 0, {-1, -1, 0, true, false}},
        {Palette::none, 0, 7, {-1, -1, 0, false, true}},
    };
    for (const Case& c : cases) {
        Look look = look_of(c.palette, c.fg, c.bg);
        EXPECT_EQ(look, c.look) << static_cast<int>(c.palette) << ": " << c.fg << " on " << c.bg
                                << " gives " << look.fg << ", " << look.bg << ", pair "
                                << look.pair;
    }
}
