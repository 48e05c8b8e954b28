// What the terminal's description (terminfo) says of it: the one place that asks the library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/emitter.h"
#include "render/frame.h"
#include "terminal/key_decoder.h"

namespace quorvane {

struct Description {
    Sequences sequences;
    std::string enter;  // the alternate screen, keypad mode, the cursor hidden
    std::string leave;
    std::string cursor_shown;
    std::string cursor_hidden;
    bool alternate_screen = false;
    bool auto_margins = false;
    int colours = 0;
    int pairs = 0;
    bool rgb = false;
    // Whether it speaks ECMA-48's control sequences (CSI ...), which it ignores when it does
    // not know them; a vt52 would show them.
    bool speaks_csi = false;
    int lines = 24;
    int columns = 80;
    std::vector<KeySequence> keys;  // the description's own sequences for the keys in use
};

// The description of terminal type `term`, for the terminal on `fd`. A Failure with exit status
// 2 that says what to do when there is none, or when it cannot serve a full-screen program.
Description describe_terminal(const std::string& term, int fd);

// The terminal as frames are drawn on it, with that palette and locale, at the size its
// description gives.
Display display_of(const Description& description, Palette palette, bool utf8);

// What the program asks at the start (whether it speaks the keyboard protocol), or "" for a
// terminal that would show the question.
std::string_view protocol_question(const Description& description);

// Started set-group-ID, the terminal is described from the system's descriptions alone: what
// to tell a learner who has descriptions of their own, or "" where they have none.
std::string withheld_descriptions();

// The terminal type to describe for `term`: itself where this system describes it, otherwise a
// close one that it does describe (xterm-256color for the xterm family, else ansi), or "" when
// there is none.
std::string described_type(const std::string& term, int fd);

}  // namespace quorvane
