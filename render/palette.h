// PC text colours as a terminal can show them: plain functions of the terminal's abilities.
#pragma once

#include <cstdint>

namespace quorvane {

enum class Palette { none, eight, sixteen, full, direct };

// Which palette a terminal gets: `colors` and `pairs` as its description gives them, `rgb`
// when it takes colours as red, green and blue values.
Palette palette_for(int colors, int pairs, bool rgb);

// How one PC colour pair looks: terminal colours (RGB values for the direct palette, -1 for
// none), the colour pair that holds them, and the attributes that stand in for colour.
struct Look {
    int fg = -1;
    int bg = -1;
    int pair = 0;
    bool bold = false;
    bool reverse = false;
    bool operator==(const Look&) const = default;
};
Look look_of(Palette palette, int pc_fg, int pc_bg);

// PC colour numbers swap the red and blue bits of ANSI's.
int pc_to_ansi(int pc);
// The nearest of the xterm 256 colours.
int pc_to_256(int pc);
// The PC's own red, green and blue, as 0xRRGGBB.
std::uint32_t pc_rgb(int pc);

}  // namespace quorvane
