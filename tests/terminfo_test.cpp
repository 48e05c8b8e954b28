#include "console/terminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
