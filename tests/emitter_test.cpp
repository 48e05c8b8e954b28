/*
 * Checks the bytes an Emitter writes by playing them into a small model of a terminal and
 * comparing its cells with the Screen they should produce. The sequences, the model and the
 * comparison have to agree: a sequence added to xterm() needs a matching case in play(), or the
 * test fails on it as unknown. The first test judges the picture and that changes cost fewer bytes
 * than a full redraw; the second pins the exact bytes. Screen positions count from 1, the
 * emitter's and the model's from 0.
 */
#include "render/emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// Patterns with a single number ignore b, since printf skips surplus arguments.
std::string format(const char* pattern, int a, int b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The sequences of a 256-colour xterm.
Sequences xterm() {
    Sequences s;
    // Positions arrive counted from 0 and are sent counted from 1: row 3, column 0 becomes "4;1".
    // The counts taken by cuf, ech and the like go out unchanged.
    s.cup = [](int r, int c) { return format("\x1b[%d;%dH", r + 1, c + 1); };
    s.hpa = [](int c) { return format("\x1b[%dG", c + 1); };
    s.vpa = [](int r) { return format("\x1b[%dd", r + 1); };
    s.cuf = [](int n) { return format("\x1b[%dC", n); };
    s.ech = [](int n) { return format("\x1b[%dX", n); };
    s.setaf = [](int n) { return format("\x1b[38;5;%dm", n); };
    s.setab = [](int n) { return format("\x1b[48;5;%dm", n); };
    s.cuf1 = "\x1b[C";
    // Moves down and keeps the column, as play() does with it; getting to the start of the row
    // takes cr as well.
    s.cud1 = "\n";
    s.cub1 = "\b";
    s.cr = "\r";
    s.el = "\x1b[K";
    s.clear = "\x1b[H\x1b[2J";
    s.sgr0 = "\x1b[m";
    s.bold = "\x1b[1m";
    s.rev = "\x1b[7m";
    // Erased cells take the background colour in force, which is what lets an erase stand in for
    // coloured blanks; erase() in the model does the same.
    s.bce = true;
    return s;
}

// A terminal that understands what xterm() sends, cell by cell.
struct ShownCell {
    char32_t glyph = U' ';
    // -1 means no colour has been set since the start or the last reset.
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool reverse = false;
    bool operator==(const ShownCell&) const = default;
};

struct FakeTerminal {
    static constexpr int ROWS = 24;
    static constexpr int COLUMNS = 40;
    ShownCell cells[ROWS][COLUMNS];
    ShownCell pen;
    int row = 0;
    int column = 0;

    // Clears from `from` up to but not including `to`, cut at the right edge, and leaves the
    // cursor where it was.
    void erase(int r, int from, int to) {
        for (int c = from; c < to && c < COLUMNS; ++c)
            cells[r][c] = ShownCell{U' ', pen.fg, pen.bg};
    }

    void play(const std::string& bytes) {
        std::vector<char32_t> text;
        // Also demands that the output is valid UTF-8. A failed ASSERT leaves only this function,
        // so the caller goes on to compare whatever was drawn so far.
        ASSERT_TRUE(utf8_characters(bytes, text));
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t ch = text[i];
            if (ch == '\n') {
                ++row;
            } else if (ch == '\b') {
                --column;
            } else if (ch == '\r') {
                column = 0;
            } else if (ch == 0x1b) {
                ASSERT_EQ(text.at(++i), U'[');
                // Starts with one zero, so "\x1b[m" reads as 0, a reset. For "38;5;227" each
                // semicolon opens a new number, giving 38, 5 and 227.
                std::vector<int> numbers{0};
                bool given = false;
                // Parameters lie below 0x40, and the first character from there up ends the
                // sequence and names it. A sequence cut short makes at() throw.
                while (text.at(++i) < 0x40) {
                    if (text[i] == ';') {
                        numbers.push_back(0);
                    } else {
                        numbers.back() = numbers.back() * 10 + static_cast<int>(text[i] - '0');
                        given = true;
                    }
                }
                // An omitted count or position means 1, so "\x1b[C" steps one cell. The colour
                // case reads the numbers themselves, where an omitted one means 0.
                int n = given ? numbers[0] : 1;
                switch (text[i]) {
                    case 'H':
                        row = std::max(numbers[0], 1) - 1;
                        column = numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0;
                        break;
                    case 'G':
                        column = n - 1;
                        break;
                    case 'd':
                        row = n - 1;
                        break;
                    case 'C':
                        column += n;
                        break;
                    case 'X':
                        erase(row, column, column + n);
                        break;
                    case 'K':
                        erase(row, column, COLUMNS);
                        break;
                    case 'J':
                        // Wipes the whole screen whatever the number, which is enough here because
                        // xterm() has J only inside clear, as "2J".
                        for (int r = 0; r < ROWS; ++r) erase(r, 0, COLUMNS);
                        break;
                    case 'm':
                        for (std::size_t k = 0; k < numbers.size(); ++k) {
                            int p = numbers[k];
                            if (p == 0) pen = ShownCell{};
                            if (p == 1) pen.bold = true;
                            if (p == 7) pen.reverse = true;
                            // Steps over the 5 to the colour itself. The loop then goes on behind
                            // it, so a colour of 7 is not taken for reverse.
                            if (p == 38) pen.fg = numbers.at(k += 2);
                            if (p == 48) pen.bg = numbers.at(k += 2);
                        }
                        break;
                    default:
                        FAIL() << "unknown sequence " << static_cast<char>(text[i]);
                }
            } else {
                // The model does not wrap: after a glyph in the last column the cursor stands at
                // 40, and it has to be moved before anything more is written.
                ASSERT_LT(column, COLUMNS);
                ShownCell cell = pen;
                cell.glyph = ch;
                cells[row][column] = cell;
                // A wide glyph moves the cursor by two but fills only its left cell. The right one
                // keeps what it had, which is why shows() passes over continuation cells.
                column += glyph_width(ch);
            }
        }
    }
};

// What the terminal must show for a screen of the model: blanks by their background alone.
::testing::AssertionResult shows(const FakeTerminal& terminal, const Screen& screen) {
    for (int r = 1; r <= TEXT_ROWS; ++r) {
        for (int c = 1; c <= screen.width; ++c) {
            const Cell& cell = screen.at(r, c);
            if (cell.continuation) continue;
            Look look = look_of(Palette::full, cell.fg, cell.bg);
            ShownCell got = terminal.cells[r - 1][c - 1];
            bool same = got.glyph == cell.glyph && got.bg == look.bg &&
                        (cell.glyph == U' ' || got.fg == look.fg);
            if (!same) {
                return ::testing::AssertionFailure()
                       << "cell (" << r << ", " << c << "): glyph " << static_cast<int>(got.glyph)
                       << " on " << got.bg << " in " << got.fg << ", not "
                       << static_cast<int>(cell.glyph) << " on " << look.bg << " in " << look.fg;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

Screen blank_screen() {
    Screen screen;
    screen.width = 40;
    screen.touch_all();
    return screen;
}

// Each character of the text takes one cell, a bar included: "a日|b" from column 5 puts the wide
// glyph in 6 and 7 and the b in 8.
void write(Screen& screen, int row, int column, const std::u32string& text, int fg = 7,
           int bg = 0) {
    for (char32_t ch : text) {
        Cell& cell = screen.change(row, column++);
        // Starts from a fresh cell so that nothing of an earlier write, such as a continuation
        // mark, stays behind.
        cell = Cell{};
        cell.fg = static_cast<std::uint8_t>(fg);
        cell.bg = static_cast<std::uint8_t>(bg);
        if (ch == U'|') {
            cell.continuation = true;  // the right half of the wide glyph before it
        } else {
            cell.glyph = ch;
        }
    }
}

}  // namespace

TEST(Emitter, TheChangesTurnWhatIsShownIntoTheNextScreenInFewerBytes) {
    struct Case {
        const char* name;
        std::function<void(Screen&)> before;
        std::function<void(Screen&)> after;
    } cases[] = {
        {"a highlight moves down",
         [](Screen& s) {
             write(s, 6, 10, U"First entry   ", 0, 7);
             write(s, 7, 10, U"Second entry  ", 13, 0);
         },
         [](Screen& s) {
             write(s, 6, 10, U"First entry   ", 13, 0);
             write(s, 7, 10, U"Second entry  ", 0, 7);
         }},
        {"blanks to the right edge, and inside a row",
         [](Screen& s) { write(s, 3, 1, U"a long line of text that fills the row!!", 15, 0); },
         [](Screen& s) { write(s, 3, 1, U"a                  text", 15, 0); }},
        {"a blank's colour alone is no change, its background is",
         [](Screen& s) { write(s, 5, 1, U"ab  cd", 15, 0); },
         [](Screen& s) {
             // The pair on background 4 has to be redrawn, while the blanks on row 6 differ only
             // in a colour that cannot be seen.
             write(s, 5, 1, U"ab", 15, 0);
             write(s, 5, 3, U"  ", 12, 4);
             write(s, 5, 5, U"cd", 11, 0);
             write(s, 6, 1, U"  ", 12, 0);
         }},
        {"a wide glyph replaced by narrow ones and back",
         [](Screen& s) { write(s, 2, 5, U"a日|b本|"); },
         [](Screen& s) { write(s, 2, 5, U"axyb本|"); }},
        {"two narrow glyphs become a wide one", [](Screen& s) { write(s, 2, 5, U"axyb"); },
         [](Screen& s) { write(s, 2, 5, U"a日|b"); }},
        {"a few unchanged cells between two changes",
         [](Screen& s) { write(s, 9, 1, U"one two three", 14, 1); },
         [](Screen& s) { write(s, 9, 1, U"One twO three", 14, 1); }},
    };
    Sequences sequences = xterm();
    Layout layout;
    layout.rows = 24;
    layout.columns = 40;
    layout.palette = Palette::full;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen before = blank_screen();
        c.before(before);
        // A copy, so the two screens differ only where the case writes.
        Screen after = before;
        c.after(after);
        FakeTerminal terminal;
        Emitter emitter(sequences, layout);
        std::string first;
        // The same emitter draws both times: the changes start from the cursor and colours it
        // remembers from this drawing, and the terminal holds the same.
        emitter.draw_all(first, before);
        terminal.play(first);
        // Stops here on a mismatch, since changes played onto a wrong picture would prove nothing.
        ASSERT_TRUE(shows(terminal, before));
        std::string changes;
        emitter.draw_changes(changes, before, after);
        terminal.play(changes);
        EXPECT_TRUE(shows(terminal, after));
        // A second emitter, with nothing remembered, gives the price of drawing the new screen
        // from scratch.
        Emitter fresh(sequences, layout);
        std::string whole;
        fresh.draw_all(whole, after);
        EXPECT_LT(changes.size(), whole.size());
    }
}

TEST(Emitter, EachChangeTakesItsShortestForm) {
    Sequences sequences = xterm();
    Layout layout;
    layout.rows = 24;
    layout.columns = 40;
    layout.palette = Palette::full;
    Screen before = blank_screen();
    write(before, 4, 1, U"cat dog", 7, 0);
    Screen after = before;
    write(after, 4, 1, U"cat    ", 14, 0);
    write(after, 5, 1, U"x", 14, 0);
    Emitter emitter(sequences, layout);
    // Counted from 0, this is row 4, column 1 of the screen, where the first change begins, so the
    // expected output opens without a move.
    emitter.state.row = 3;
    emitter.state.column = 0;
    emitter.state.look_known = true;
    // The old colours are taken as already set; going from 7 to 14 on the same background then
    // costs a foreground sequence alone.
    emitter.state.look = look_of(Palette::full, 7, 0);
    emitter.state.look.pair = 0;
    std::string out;
    // After "cat " the cursor is in the fifth column and the erase leaves it there, so the line
    // feed alone would not reach the x. The x shares the word's colours and needs no new ones.
    emitter.draw_changes(out, before, after);
    // One colour change for the word; the unchanged blank after it written rather than stepped
    // over, in the colour set; an erase to the edge rather than blanks; then down a row and
    // back to its start.
    EXPECT_EQ(out, "\x1b[38;5;227mcat \x1b[K\n\rx");
}
