// End to end in a real terminal: what the terminal shows and how it is driven: sizes, kinds of
// terminal, locales, the cursor, descriptors another program changed.
#include "terminal_harness.h"

using TerminalDisplayTest = TerminalTest;

// Another program sharing the terminal sets it non-blocking mid-run; output that cannot be
// taken at once is then a wait, not a closed terminal.
TEST_F(TerminalDisplayTest, ATerminalMadeNonBlockingMidRunStillWaitsForOutput) {
    // Without job control a background list reads /dev/null unless told otherwise.
    write("share.sh",
          std::string("#!/bin/sh\n(while [ ! -e go ]; do sleep 0.05; done; exec ") +
              NONBLOCKING_EXEC + " /usr/bin/touch nonblocking) <&1 &\nexec " + QUORVANE_BINARY +
              "\n",
          true);
    Terminal t(folder, {.program = "./share.sh"});
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    write("go", "");
    ASSERT_TRUE(poll_until([&] { return fs::exists(folder / "nonblocking"); }));
    t.keys("C-s");
    t.keys("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.keys("C-q");
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
    EXPECT_EQ(t.query("#{cursor_y}"), "3");
    interrupt(t);
    EXPECT_EQ(t.errors(), "");
}

TEST_F(TerminalDisplayTest, ATerminalLeftNonBlockingWorksAndIsLeftAsFound) {
    write_successor();
    Terminal t(folder, {.program = std::string(NONBLOCKING_EXEC) + " " + QUORVANE_BINARY});
    go_to(t, "review");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "0");
    EXPECT_EQ(t.errors(), "");
    // The shell around the program shares its terminal's open file, flags and all.
    std::string fdinfo = read_file("/proc/" + t.query("#{pane_pid}") + "/fdinfo/0");
    std::size_t flags_at = fdinfo.find("flags:");
    ASSERT_NE(flags_at, std::string::npos) << fdinfo;
    long flags = std::stol(fdinfo.substr(flags_at + 6), nullptr, 8);
    EXPECT_NE(flags & O_NONBLOCK, 0) << fdinfo;
}

// The terminal's own size counts, whatever LINES and COLUMNS say, and so do its resizes.
TEST_F(TerminalDisplayTest, TheTerminalsRealSizeWinsOverLinesAndColumns) {
    for (const char* size : {"LINES=10 COLUMNS=20", "LINES=60 COLUMNS=200"}) {
        SCOPED_TRACE(size);
        Terminal t(folder, {.environment = size});
        ASSERT_TRUE(t.wait_for("the title in place", [](const std::string& s) {
            std::stringstream lines(s);
            std::string line;
            for (int r = 1; r <= 21; ++r) std::getline(lines, line);
            return line.find("Press any key to continue.") == 26;
        }));
        t.tmux("resize-window -x 100 -y 30");
        // 80 by 24 in 100 by 30: ten columns and three rows in.
        ASSERT_TRUE(t.wait_for("the title centred again", [](const std::string& s) {
            std::stringstream lines(s);
            std::string line;
            for (int r = 1; r <= 24; ++r) std::getline(lines, line);
            return line.find("Press any key to continue.") == 36;
        }));
        interrupt(t);
    }
}

TEST_F(TerminalDisplayTest, ResizingTooSmallAndBackRedrawsTheBoardWithTheAnswerStillCarried) {
    Terminal t(folder);
    go_to(t, "carrying");
    t.keys("Down");
    ASSERT_TRUE(t.wait_for("the answer carried to slot 2", [&](const std::string&) {
        return t.styled().at(3).at(40).fg == 227;  // the yellow of a carried answer
    }));
    std::string before = t.screen();
    t.tmux("resize-window -x 30 -y 12");
    ASSERT_TRUE(t.wait_for_text("at least 40"));
    t.keys("Up");  // not acted on while the screen cannot be shown
    t.tmux("resize-window -x 80 -y 24");
    ASSERT_TRUE(t.wait_for_text("DROP ANSWER"));
    EXPECT_EQ(t.screen(), before);
    EXPECT_EQ(t.styled().at(3).at(40).fg, 227);
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    interrupt(t);
}

TEST_F(TerminalDisplayTest, EveryKindOfTerminalIsUsable) {
    struct Case {
        const char* term;
        int magenta;            // the title's light magenta as the terminal was told it
        bool bold;              // bright through bold, where there are 8 colours or none
        const char* highlight;  // what marks the highlighted answer in the dump
        const char* environment = "";
    } cases[] = {
        {"xterm-256color", 207, false, "48;5;248m"},
        {"xterm-256color", 207, false, "48;5;248m", "NO_COLOR="},  // empty: no request
        {"xterm-256color", -1, true, "7m", "NO_COLOR=1"},
        {"xterm-direct", RGB | 0xFF55FF, false, "48;2;170;170;170m"},
        {"xterm-16color", 13, false, "47m"},
        {"xterm", 5, true, "47m"},
        {"linux", 5, true, "47m"},
        {"vt100", -1, true, "7m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.environment);
        Terminal t(folder, {.term = c.term, .environment = c.environment});
        go_to(t, "title");
        Styled credit = t.styled().at(6).at(28);
        EXPECT_EQ(credit.fg, c.magenta);
        EXPECT_EQ(credit.bold, c.bold);
        t.keys("x");
        ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
        t.keys("Down Up Enter");
        ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
        EXPECT_NE(t.screen().find("PLANET              SIZE"), std::string::npos) << t.screen();
        std::string dump = t.tmux("capture-pane -p -e");
        std::string slot_1 = dump.substr(0, dump.find("\n", dump.find("Jupiter")));
        slot_1 = slot_1.substr(slot_1.rfind("\n") + 1);
        EXPECT_NE(slot_1.find(c.highlight), std::string::npos) << slot_1;
        t.keys("Space");
        ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
        t.keys("Down Space Escape");
        ASSERT_TRUE(t.wait_for_text("Out of 3 items"));
        interrupt(t);
        EXPECT_TRUE(sane(t.after()));
    }
}

// Screen readers follow the terminal's cursor: it waits, unseen, where the learner's attention is.
TEST_F(TerminalDisplayTest, TheHiddenCursorFollowsTheFocus) {
    Terminal t(folder);
    auto cursor_at = [&](const std::string& what, const std::string& keys, int x, int y) {
        if (!keys.empty()) t.keys(keys);
        std::string want = std::to_string(x) + "," + std::to_string(y) + " 0";
        return poll_until([&] { return t.query("#{cursor_x},#{cursor_y} #{cursor_flag}") == want; })
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure()
                         << what << ": the cursor is at "
                         << t.query("#{cursor_x},#{cursor_y}, shown #{cursor_flag}") << ", not "
                         << want;
    };
    go_to(t, "menu");
    // The 40-column screens stand 20 columns in; the cursor's coordinates count from 0.
    EXPECT_TRUE(cursor_at("the first menu entry", "", 29, 5));
    EXPECT_TRUE(cursor_at("the second menu entry", "Down", 29, 6));
    EXPECT_TRUE(cursor_at("the first menu entry again", "Up", 29, 5));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    EXPECT_TRUE(cursor_at("the first answer", "", 40, 2));
    EXPECT_TRUE(cursor_at("the second answer", "Down", 40, 3));
    EXPECT_TRUE(cursor_at("the second answer picked up", "Space", 40, 3));
    EXPECT_TRUE(cursor_at("the answer carried to the third", "Down", 40, 4));
    EXPECT_TRUE(cursor_at("the first answer after the drop", "Space", 40, 2));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Out of 3 items"));
    EXPECT_TRUE(cursor_at("the score", "", 20, 9));
    interrupt(t);
}

// Swapping a wide answer with narrow ones rewrites every cell it covered, and back again.
TEST_F(TerminalDisplayTest, WideAndNarrowAnswersSwapCleanly) {
    write("UTILITY.DAT", "Catalogue\nfor tests\n1\nWide,WIDE.DAT\n0\n");
    write("WIDE.DAT",
          "WORD\nIN JAPANESE\n2\nJapan\n\xE6\x97\xA5\xE6\x9C\xAC\nbook\nab\xE6\x9C\xAC"
          "cd\n");
    Terminal t(folder);
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    auto answers = [&] {
        std::stringstream lines(t.screen());
        std::string line;
        std::vector<std::string> found;
        for (int r = 1; std::getline(lines, line); ++r)
            if (r == 3 || r == 4) found.push_back(line.size() > 40 ? line.substr(40) : "");
        return found;
    };
    std::string first = "\xE6\x97\xA5\xE6\x9C\xAC", second =
                                                        "ab\xE6\x9C\xAC"
                                                        "cd";
    std::string start = t.screen();
    auto shown = answers();
    ASSERT_EQ(shown.size(), 2u);
    bool wide_first = shown[0] == first;
    EXPECT_EQ(shown[wide_first ? 1 : 0], second) << start;
    EXPECT_EQ(shown[wide_first ? 0 : 1], first) << start;
    for (int swap = 1; swap <= 2; ++swap) {
        SCOPED_TRACE("swap " + std::to_string(swap));
        t.keys("Space Down Space");
        bool now_wide_first = swap % 2 == 1 ? !wide_first : wide_first;
        ASSERT_TRUE(t.wait_for("the two answers swapped", [&](const std::string& s) {
            auto now = answers();
            return s.find("SPACE=PICK UP") != std::string::npos && now.size() == 2 &&
                   now[0] == (now_wide_first ? first : second) &&
                   now[1] == (now_wide_first ? second : first);
        }));
    }
    t.keys("Up");
    ASSERT_TRUE(
        t.wait_for("the board as it began", [&](const std::string& s) { return s == start; }));
    interrupt(t);
}

TEST_F(TerminalDisplayTest, ALocaleWithoutUtf8FallsBackToAscii) {
    write("UTILITY.DAT",
          "Catalogue\nfor tests\n1\nFran\xC3\xA7"
          "ais,FR.DAT\n0\n");
    write("FR.DAT",
          "FRAN\xC3\x87"
          "AIS\nENGLISH\n1\nle ch\xC3\xA2teau\nthe castle\n");
    Terminal t(folder, {.lang = "C"});
    go_to(t, "menu");
    EXPECT_TRUE(t.wait_for_text("Francais"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("FRANCAIS            ENGLISH"));
    EXPECT_TRUE(t.wait_for_text("le chateau"));
    interrupt(t);
}

// As a server meets its learners: a locale it lacks that asks for UTF-8 keeps the accents, and a
// terminal type it does not describe is served by a close one, said in one line.
TEST_F(TerminalDisplayTest, ALocaleOrTerminalTheServerLacksStillServes) {
    write("UTILITY.DAT",
          "Catalogue\nfor tests\n1\nFran\xC3\xA7"
          "ais,PLANETS.DAT\n0\n");
    const std::string accents =
        "Fran\xC3\xA7"
        "ais";
    struct Case {
        const char* lang;
        const char* term;
        const char* environment;
        std::string title;
        std::string errors;
    } cases[] = {
        {"xx_YY.UTF-8", "xterm-256color", "", accents, ""},
        {"", "xterm-256color", "LC_CTYPE=UTF-8", accents, ""},
        {"xx_YY.ISO-8859-1", "xterm-256color", "", "Francais", ""},
        {"C.UTF-8", "xterm-ghostty", "", accents,
         "quorvane: terminal type \"xterm-ghostty\" is not described on this system; using "
         "xterm-256color (the ncurses-term package describes many more)\n"},
        {"C.UTF-8", "no-such-terminal", "", accents,
         "quorvane: terminal type \"no-such-terminal\" is not described on this system; using "
         "ansi (the ncurses-term package describes many more)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.term + " " + c.environment);
        Terminal t(folder, {.term = c.term, .lang = c.lang, .environment = c.environment});
        go_to(t, "menu");
        EXPECT_TRUE(t.wait_for_text(c.title));
        interrupt(t);
        EXPECT_EQ(t.errors(), c.errors);
    }
}

TEST_F(TerminalDisplayTest, ATooSmallTerminalSaysWhatItNeedsAndCarriesOnWhenItGrows) {
    Terminal t(folder, {.columns = 60, .rows = 20});
    ASSERT_TRUE(t.wait_for_text("needs a terminal of at least 80 columns by 24 rows"));
    t.tmux("resize-window -x 80 -y 24");
    ASSERT_TRUE(t.wait_for_text("Press any key to continue."));
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.tmux("resize-window -x 30 -y 24");
    ASSERT_TRUE(t.wait_for_text("at least 40"));
    t.tmux("resize-window -x 50 -y 30");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    EXPECT_TRUE(t.wait_for_text("Planets"));
    interrupt(t);
}
