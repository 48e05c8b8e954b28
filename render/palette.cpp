/*
 * Picks the richest palette that a terminal's colour and pair counts allow, then turns a PC
 * foreground and background into that palette's colour numbers, pair and attributes. Nothing is
 * stored between calls, so equal arguments give equal looks.
 */
#include "render/palette.h"

namespace quorvane {

namespace {

constexpr int PC_TO_256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                               240, 63, 83, 87, 203, 207, 227, 231};
constexpr std::uint32_t PC_RGB[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

int pc_to_ansi(int pc) {
    // Bit 3 is dropped, so 14 and 6 both give 3; look_of adds brightness back itself.
    return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2);
}

int pc_to_256(int pc) {
    return PC_TO_256[pc & 15];
}

std::uint32_t pc_rgb(int pc) {
    return PC_RGB[pc & 15];
}

Palette palette_for(int colors, int pairs, bool rgb) {
    // Every PC pair gets a pair of its own: 16 foregrounds by 8 backgrounds, after pair 0.
    if (rgb && colors >= 0x1000000 && pairs >= 129) return Palette::direct;
    if (colors >= 256 && pairs >= 129) return Palette::full;
    if (colors >= 16 && pairs >= 129) return Palette::sixteen;
    if (colors >= 8 && pairs >= 64) return Palette::eight;
    return Palette::none;
}

Look look_of(Palette palette, int fg, int bg) {
    fg &= 15;
    // Backgrounds lose their bright bit, which keeps own_pair within 1 to 128.
    bg &= 7;
    int own_pair = 1 + fg * 8 + bg;
    switch (palette) {
        case Palette::direct:
            return {static_cast<int>(pc_rgb(fg)), static_cast<int>(pc_rgb(bg)), own_pair};
        case Palette::full:
            return {pc_to_256(fg), pc_to_256(bg), own_pair};
        case Palette::sixteen:
            return {pc_to_ansi(fg & 7) + (fg & 8), pc_to_ansi(bg), own_pair};
        // Pairs stay within 0 to 63: 7 on 0 gives 56 ^ 56 = 0, and 0 on 0 takes 56.
        case Palette::eight:
            // Pair 0 is fixed at white on black; the xor puts that combination there.
            return {pc_to_ansi(fg & 7), pc_to_ansi(bg), ((fg & 7) * 8 + bg) ^ 56, fg >= 8};
        case Palette::none:
            break;
    }
    // Every background but 0 becomes reverse, so 7 on 1 and 7 on 4 look alike.
    return {-1, -1, 0, fg >= 8, bg != 0};
}

}  // namespace quorvane
