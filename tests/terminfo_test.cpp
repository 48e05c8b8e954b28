#include "terminal/terminfo.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

using namespace quorvane;
// The description's capabilities come as macros of common words; only the functions are used.
#undef columns
#undef lines
#undef clear_screen

#include <cstring>
#include <functional>
#include <string>

#include "console/failure.h"

TEST(Terminfo, TerminalsThatCannotServeAreRefusedWithWhatToDo) {
    struct Case {
        const char* term;
        const char* problem;
    } cases[] = {
        {"", "TERM is not set, so the terminal's type is unknown; set it to the terminal's type"},
        {"no-such-terminal", "unknown terminal type \"no-such-terminal\"; set TERM to a type"},
        {"dumb", "terminal type \"dumb\" cannot place the cursor; run Quorvane in a full-screen"},
        // Neither a clear nor an erase below: the screen could never be cleared.
        {"ansi+cup", "terminal type \"ansi+cup\" cannot clear its screen; run Quorvane"},
        {"avatar", "terminal type \"avatar\" cannot clear its screen"},
    };
    for (const Case& c : cases) {
        try {
            describe_terminal(c.term, STDOUT_FILENO);
            ADD_FAILURE() << c.term << " was taken";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.problem.rfind(c.problem, 0), 0u) << failure.problem;
            EXPECT_EQ(failure.exit_status, 2) << c.term;
        }
    }
}

TEST(Terminfo, ADescriptionGivesWhatTheProgramUses) {
    Description xterm = describe_terminal("xterm-256color", STDOUT_FILENO);
    EXPECT_EQ(xterm.sequences.cup(4, 9), "\x1b[5;10H");
    EXPECT_EQ(xterm.sequences.setaf(207), "\x1b[38;5;207m");
    EXPECT_TRUE(xterm.sequences.bce);
    EXPECT_TRUE(xterm.sequences.xenl);
    EXPECT_TRUE(xterm.alternate_screen);
    EXPECT_EQ(xterm.colours, 256);
    // Alternate screen, keypad mode and the hidden cursor in; the cursor shown last out.
    EXPECT_TRUE(xterm.enter.starts_with("\x1b[?1049h")) << xterm.enter;
    EXPECT_TRUE(xterm.enter.ends_with("\x1b[?1h\x1b=\x1b[?25l")) << xterm.enter;
    EXPECT_TRUE(xterm.leave.ends_with(xterm.cursor_shown));

    // Padding for terminals of old is no byte to send.
    Description vt100 = describe_terminal("vt100", STDOUT_FILENO);
    EXPECT_EQ(vt100.sequences.clear, "\x1b[H\x1b[J");
    EXPECT_FALSE(vt100.sequences.setaf);
    EXPECT_FALSE(vt100.alternate_screen);

    // No bce, no xenl: as the model of each terminal plays them.
    Description ansi = describe_terminal("ansi", STDOUT_FILENO);
    EXPECT_FALSE(ansi.sequences.bce);
    EXPECT_FALSE(ansi.sequences.xenl);
    EXPECT_TRUE(ansi.auto_margins);
}

// The library's own bytes for a capability and its numbers, padding dropped as the program
// drops it.
template <typename... Ints>
std::string from_library(const char* name, Ints... values) {
    const char* text = tigetstr(const_cast<char*>(name));
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return "";
    std::string plain;
    for (const char* p = text; *p != '\0'; ++p) {
        const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
        if (end != nullptr) {
            p = end;
        } else {
            plain += *p;
        }
    }
    const char* out = tiparm(plain.c_str(), values...);
    return out == nullptr ? "" : out;
}

TEST(Terminfo, MovesWrittenWithoutTheLibraryAreTheLibrarysBytes) {
    // Decimal forms, counted from 0 or 1; the column before the row; single bytes added to a
    // space, which go through the library.
    for (const char* term : {"xterm-256color", "vt100", "linux", "hp2621", "adm3a", "vt52"}) {
        Description d = describe_terminal(term, STDOUT_FILENO);
        const Sequences& s = d.sequences;
        for (int row = 0; row < 60; ++row) {
            for (int column = 0; column < 200; column += row % 7 + 1) {
                const std::string expected = from_library("cup", row, column);
                ASSERT_EQ(s.cup(row, column), expected) << term << " " << row << "," << column;
                ASSERT_EQ(s.cup.length(row, column), expected.size()) << term;
            }
        }
        struct One {
            const char* name;
            const Numbered<int>& write;
        } ones[] = {{"hpa", s.hpa}, {"vpa", s.vpa}, {"cuf", s.cuf}, {"cub", s.cub},
                    {"cuu", s.cuu}, {"cud", s.cud}, {"ech", s.ech}};
        for (const One& one : ones) {
            if (!one.write) {
                EXPECT_EQ(from_library(one.name, 1), "") << term << " " << one.name;
                continue;
            }
            for (int n = 0; n < 1000; ++n) {
                const std::string expected = from_library(one.name, n);
                ASSERT_EQ(one.write(n), expected) << term << " " << one.name;
                ASSERT_EQ(one.write.length(n), expected.size()) << term << " " << one.name;
            }
        }
    }
}
