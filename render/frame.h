// One frame: the bytes that make a terminal of some size show the screen model, centred, or a
// notice of the size it needs when it is too small; the hidden cursor where the focus is, or
// the cursor shown where a line is typed. A pure step: the terminal is only described.
#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "render/emitter.h"
#include "render/palette.h"

namespace quorvane {

// The terminal as frames are drawn on it.
struct Display {
    Sequences sequences;
    std::string cursor_shown;
    std::string cursor_hidden;
    Palette palette = Palette::none;
    bool utf8 = true;
    int rows = 24;
    int columns = 80;
    std::shared_ptr<EmitterMemo> memo = std::make_shared<EmitterMemo>();  // for these sequences
};

// What the terminal shows as the frames so far left it.
struct Shown {
    Screen screen;
    bool valid = false;  // false: unknown, so the next frame draws everything
    int row_offset = 0;
    int column_offset = 0;
    TerminalState terminal;
    bool cursor_visible = false;
};

// Whether the terminal is large enough for the screen.
bool fits(const Display& display, const Screen& screen);
// The bytes that turn what `shown` says into `screen`; `shown` then says what they leave.
std::string frame(const Display& display, const Screen& screen, Shown& shown);

}  // namespace quorvane
