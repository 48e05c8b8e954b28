#include "render/frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "terminal/terminfo.h"

using namespace quorvane;

namespace {

Display xterm(int rows, int columns) {
    Description d = describe_terminal("xterm-256color", STDOUT_FILENO);
    Display display = display_of(d, Palette::full, true);
    display.rows = rows;
    display.columns = columns;
    return display;
}

Screen screen_of(int width, const std::string& first_row) {
    Screen screen;
    screen.width = width;
    for (std::size_t k = 0; k < first_row.size(); ++k)
        screen.change(1, static_cast<int>(k) + 1).glyph = static_cast<char32_t>(first_row[k]);
    screen.touch_all();
    return screen;
}

// Every cell of every row a glyph.
Screen filled(int width) {
    Screen screen = screen_of(width, std::string(static_cast<std::size_t>(width), '#'));
    for (int r = 2; r <= TEXT_ROWS; ++r)
        for (int c = 1; c <= width; ++c) screen.change(r, c).glyph = U'#';
    screen.touch_all();
    return screen;
}

}  // namespace

TEST(Frame, TheScreenStandsCentredAndAnUnchangedOneCostsNothing) {
    Display display = xterm(30, 100);
    Screen screen = screen_of(40, "Hello");
    Shown shown;
    std::string first = frame(display, screen, shown);
    // Three rows and thirty columns in.
    EXPECT_NE(first.find("\x1b[4;31HHello"), std::string::npos) << first;
    EXPECT_TRUE(shown.valid);
    EXPECT_EQ(frame(display, screen, shown), "");
    // The terminal grows: everything again, in the new place.
    display.columns = 120;
    shown.valid = false;
    std::string again = frame(display, screen, shown);
    EXPECT_NE(again.find(display.sequences.clear), std::string::npos);
    EXPECT_NE(again.find("\x1b[4;41HHello"), std::string::npos) << again;
}

TEST(Frame, ATooSmallTerminalIsToldTheSizeNeededInTheRoomThereIs) {
    Display display = xterm(12, 30);
    Screen screen = screen_of(40, "Hello");
    Shown shown;
    std::string out = frame(display, screen, shown);
    EXPECT_EQ(out.find("Hello"), std::string::npos);
    EXPECT_FALSE(fits(display, screen));
    EXPECT_FALSE(shown.valid);
    // Word-wrapped at 30 columns: each word placed whole.
    for (const char* piece : {"\x1b[1;1HQuorvane", "\x1b[1;27Hof", "\x1b[2;1Hat", "\x1b[2;10H40",
                              "\x1b[3;19H30", "\x1b[3;25H12.", "\x1b[4;16Hlarger."}) {
        EXPECT_NE(out.find(piece), std::string::npos) << piece << " in " << out;
    }
    display.rows = 24;
    display.columns = 40;
    EXPECT_NE(frame(display, screen, shown).find("Hello"), std::string::npos);
}

TEST(Frame, TheCursorShowsOnlyWhereALineIsTypedAndWaitsHiddenAtTheFocus) {
    Display display = xterm(24, 80);
    Screen screen = screen_of(40, "Name?");
    screen.focus_row = 5;
    screen.focus_column = 10;
    Shown shown;
    std::string hidden = frame(display, screen, shown);
    EXPECT_TRUE(hidden.ends_with("\x1b[5;30H")) << hidden;
    EXPECT_FALSE(shown.cursor_visible);
    screen.cursor_shown = true;
    screen.row = 1;
    screen.column = 7;
    std::string typing = frame(display, screen, shown);
    EXPECT_TRUE(typing.ends_with(display.cursor_shown)) << typing;
    EXPECT_NE(typing.find("\x1b[1;27H"), std::string::npos) << typing;
    screen.cursor_shown = false;
    EXPECT_TRUE(frame(display, screen, shown).ends_with(display.cursor_hidden));
}

// From a full screen to a nearly empty one, a clear and the few cells left cost less than
// erasing every row; a small change is never redrawn whole.
TEST(Frame, BlanksToTheEndOfTheScreenGoWithOneErase) {
    Display display = xterm(24, 80);
    Screen full = filled(80);
    Shown shown;
    frame(display, full, shown);
    Screen farewell = screen_of(80, "GOODBYE");
    std::string out = frame(display, farewell, shown);
    EXPECT_EQ(out, "\x1b[HGOODBYE\x1b[J");
}

TEST(Frame, ARowErasedToItsEdgeIsErasedOnce) {
    Display display = xterm(24, 80);
    // Words apart: each is a change of its own, the blanks between them unchanged.
    Screen words = screen_of(80, "           Out of 10 items, you matched 4");
    words.change(TEXT_ROWS, 1).glyph = U'.';  // the rows below are not all blank
    words.touch_all();
    Shown shown;
    frame(display, words, shown);
    Screen blank = screen_of(80, "");
    blank.change(TEXT_ROWS, 1).glyph = U'.';
    blank.touch_all();
    std::string out = frame(display, blank, shown);
    EXPECT_EQ(out, "\x1b[1;12H\x1b[K") << out;
}

TEST(Frame, AChangeOfMostOfTheScreenIsWeighedAgainstAClear) {
    Display display = xterm(24, 80);
    Screen full = filled(80);
    Shown shown;
    frame(display, full, shown);
    // A mark on the last row: the rows between cannot go with one erase to the end.
    Screen farewell = screen_of(80, "GOODBYE");
    farewell.change(TEXT_ROWS, 80).glyph = U'.';
    farewell.touch_all();
    std::string out = frame(display, farewell, shown);
    EXPECT_NE(out.find(display.sequences.clear), std::string::npos) << out;
    EXPECT_LT(out.size(), 40u) << out;
    // What it leaves is the screen: one cell changed after it costs a move and the cell.
    Screen one = farewell;
    one.change(1, 1).glyph = U'g';
    one.touch_all();
    std::string small = frame(display, one, shown);
    EXPECT_EQ(small.find(display.sequences.clear), std::string::npos) << small;
    EXPECT_NE(small.find('g'), std::string::npos);
}
