// End to end in a real terminal: the whole program from the title to the hand-off, the folders, the
// log, failures and the command line.
#include "terminal_harness.h"

using TerminalFlowTest = TerminalTest;

TEST_F(TerminalFlowTest, TitleMenuKeysAndHandOffToASaneSuccessor) {
    write_successor();
    Terminal t(folder);
    ASSERT_TRUE(t.wait_for_text("Press any key to continue."));
    auto title = t.styled();
    // tmux leaves erased cells out of its dump, and the banner's blanks are erased rather than
    // written: the banner is checked on its text.
    for (int c = 35; c < 43; ++c) EXPECT_EQ(title.at(2).at(c).bg, 248) << c;
    EXPECT_EQ(title.at(2).at(35).text, "Q");
    EXPECT_EQ(title.at(2).at(35).fg, 16);
    EXPECT_EQ(title.at(6).at(28).fg, 207);   // light magenta
    EXPECT_EQ(title.at(17).at(19).fg, 87);   // light cyan
    EXPECT_EQ(title.at(20).at(26).fg, 231);  // bright white

    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    // The heading comes first in the stream: wait for the rest of the screen too.
    EXPECT_TRUE(wait_for_highlight(t, 1));
    struct Step {
        const char* key;
        int entry;
    } steps[] = {{"Down", 2}, {"S-F8", 3}, {"Down", 1}, {"Up", 3}, {"Up", 2}};
    for (const Step& step : steps) {
        t.keys(step.key);
        ASSERT_TRUE(wait_for_highlight(t, step.entry)) << step.key;
    }
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "0");
    EXPECT_TRUE(screen_restored(t));
    EXPECT_TRUE(sane(read_file(folder / "successor.txt"))) << read_file(folder / "successor.txt");
    EXPECT_EQ(t.errors(), "");
}

TEST_F(TerminalFlowTest, OneWholeTurnThroughTheRealTerminal) {
    write_successor();
    Terminal t(folder);
    ASSERT_TRUE(t.wait_for_text("Press any key to continue."));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("ARROWS=UP/DOWN, SPACE=PICK UP"));
    EXPECT_NE(t.screen().find("PLANET              SIZE"), std::string::npos) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
    // Esc while carrying does nothing. Sent with the next key, it would arrive as Alt+key; the
    // pause only keeps it apart, and the board still standing after it is the check.
    t.keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.keys("Down");
    ASSERT_TRUE(t.wait_for("the carried answer on slot 2", [&](const std::string& s) {
        auto rows = t.styled();
        return s.find("SPACE = DROP ANSWER") != std::string::npos && rows.at(3).at(40).fg == 227;
    }));
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Out of 3 items, you matched"));
    EXPECT_TRUE(t.wait_for_text("correctly; you earned a score of"));
    ASSERT_NO_FATAL_FAILURE(score_to_menu(
        t, [&] { EXPECT_NE(t.screen().find("PLANET              SIZE"), std::string::npos); }));
    EXPECT_TRUE(wait_for_highlight(t, 1));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("GOODBYE"));
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "0");
    EXPECT_TRUE(fs::exists(folder / "successor.txt"));
}

TEST_F(TerminalFlowTest, AnImportedTableIsPlayed) {
    write_successor();
    write("moons.csv", "Moon,Planet\r\nPhobos,Mars\r\n\"Titan, the big one\",Saturn\r\n");
    std::string out = run("cd " + shell_quote(folder.string()) + " && " + QUORVANE_BINARY +
                          " --import moons.csv --header 2>&1; echo \"status $?\"");
    ASSERT_EQ(out,
              "MOONS.DAT: 2 items\nUTILITY.DAT: written\nmoons.csv: 2 rows read: 2 items written "
              "in 1 quiz, 0 rows left out\nstatus 0\n");
    Terminal t(folder);
    ASSERT_TRUE(t.wait_for_text("Press any key to continue."));
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("moons"));
    t.keys("Up");  // round to the last entry, the new one
    ASSERT_TRUE(wait_for_highlight(t, 4));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("Moon                Planet"));
    EXPECT_TRUE(t.wait_for_text("Titan, the big one"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Out of 2 items, you matched"));
    ASSERT_NO_FATAL_FAILURE(score_to_menu(t));
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "0");
    EXPECT_EQ(t.errors(), "");
}

TEST_F(TerminalFlowTest, TheSuccessorIsLookedForHereThenOnPath) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* status;
        const char* errors;
    } cases[] = {
        {"nowhere", [] {}, "1", "quorvane: cannot start MAINMENU: No such file or directory\n"},
        {"only on PATH", [&] { write_successor("bin/MAINMENU"); }, "0", ""},
        // One here that cannot start is the message; the one on PATH is not tried instead.
        {"here without its interpreter",
         [&] {
             write_successor("bin/MAINMENU");
             write("MAINMENU", "#!/nonexistent/sh\nstty -a > successor.txt\n", true);
         },
         "1", "quorvane: cannot start ./MAINMENU: No such file or directory\n"},
        {"here as a dangling link",
         [&] {
             write_successor("bin/MAINMENU");
             fs::create_symlink(folder / "gone", folder / "MAINMENU");
         },
         "1", "quorvane: cannot start ./MAINMENU: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder / "MAINMENU");
        fs::remove_all(folder / "bin");
        c.arrange();
        Terminal t(folder, {.environment = "PATH=" + shell_quote((folder / "bin").string()) +
                                           ":/usr/bin:/bin"});
        go_to(t, "menu");
        t.keys("Escape");
        ASSERT_TRUE(t.ended());
        EXPECT_EQ(t.status(), c.status);
        EXPECT_EQ(t.errors(), c.errors);
        EXPECT_EQ(fs::exists(folder / "successor.txt"), c.status == std::string("0"));
        EXPECT_TRUE(sane(t.after()));
    }
}

// Keys typed while the farewell stands were meant for this program: the successor sees none.
TEST_F(TerminalFlowTest, KeysTypedDuringTheFarewellDoNotReachTheSuccessor) {
    // It reads whatever is there within half a second, line or not.
    write("MAINMENU",
          "#!/bin/sh\nstty -icanon min 0 time 5\nhead -c 100 > typed.txt\nstty icanon\n"
          "echo done > successor.txt\n",
          true);
    Terminal t(folder);
    go_to(t, "menu");
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("GOODBYE"));
    t.keys("Down Down 2 Enter");
    ASSERT_TRUE(t.ended());
    ASSERT_TRUE(fs::exists(folder / "successor.txt"));
    EXPECT_EQ(read_file(folder / "typed.txt"), "");
}

// Without a controlling terminal no hang-up signal comes; a terminal gone by the farewell still
// gets no successor.
TEST_F(TerminalFlowTest, ATerminalGoneByTheFarewellGetsNoSuccessor) {
    write_successor();
    Terminal t(folder, {.own_session = true});
    go_to(t, "menu");
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("GOODBYE"));
    t.tmux("kill-server");
    ASSERT_TRUE(t.ended_without_terminal());
    EXPECT_EQ(t.status(), "1");
    EXPECT_EQ(t.errors(), "quorvane: the terminal was closed\n");
    EXPECT_FALSE(fs::exists(folder / "successor.txt"));
}

// A class folder named on the command line is played from anywhere, its own MAINMENU first.
TEST_F(TerminalFlowTest, TheQuizzesOfAFolderNamedOnTheCommandLine) {
    write("class/UTILITY.DAT", "Catalogue\nfor tests\n1\nClass quiz,PLANETS.DAT\n0\n");
    write("class/PLANETS.DAT", "PLANET\nSIZE\n1\nJupiter\nlargest\n");
    write("class/MAINMENU", "#!/bin/sh\npwd > successor.txt\n", true);
    // The log named from here is written here, as the environment's would be.
    Terminal t(folder, {.environment = "QUORVANE_LOG=elsewhere.log",
                        .program = std::string(QUORVANE_BINARY) + " --log=class.log class"});
    go_to(t, "menu");
    EXPECT_TRUE(t.wait_for_text("Class quiz"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Out of 1 items"));
    ASSERT_NO_FATAL_FAILURE(score_to_menu(t));
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "0");
    EXPECT_EQ(read_file(folder / "class" / "successor.txt"), (folder / "class").string() + "\n");
    std::string log = read_file(folder / "class.log");
    EXPECT_NE(log.find("\tClass quiz\tPLANETS.DAT\t1\t1\t100\t"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder / "elsewhere.log"));
    EXPECT_FALSE(fs::exists(folder / "class" / "class.log"));
}

// A log never holds the learner: a FIFO is refused at once, and a lock another program holds
// on the log delays nothing, since writers take none; a hang-up still ends the program at once.
TEST_F(TerminalFlowTest, ALogThatCannotAnswerNeverHoldsTheLearner) {
    ASSERT_EQ(mkfifo((folder / "fifo.log").c_str(), 0644), 0);
    {
        Terminal t(folder, {.program = std::string(QUORVANE_BINARY) + " --log=fifo.log"});
        go_to(t, "menu");
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
        t.keys("Escape");
        EXPECT_TRUE(t.wait_for_text("Your result could not be recorded:"));
        t.signal(SIGTERM);
        ASSERT_TRUE(t.ended());
    }
    write("held.log", "");
    int held = open((folder / "held.log").c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(held, F_SETLK, &whole), 0);
    Terminal t(folder, {.program = std::string(QUORVANE_BINARY) + " --log=held.log"});
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Out of"));
    std::string logged = read_file(folder / "held.log");
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;  // header and line
    auto sent = std::chrono::steady_clock::now();
    t.signal(SIGHUP);
    ASSERT_TRUE(t.ended());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1500));
    EXPECT_EQ(t.status(), "129");
    EXPECT_TRUE(sane(t.after()));
    close(held);
}

TEST_F(TerminalFlowTest, FailuresAreOneMessageAfterTheTerminalIsRestored) {
    write("UTILITY.DAT", "Catalogue\nfor tests\n1\nBroken,BROKEN.DAT\n0\n");
    write("BROKEN.DAT", "LEFT\nRIGHT\ntwenty\n");
    Terminal t(folder);
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "1");
    EXPECT_EQ(t.errors(),
              "quorvane: BROKEN.DAT:3: the number of items is not a number: \"twenty\"\n");
    EXPECT_TRUE(sane(t.after()));
    EXPECT_TRUE(screen_restored(t));
}

#ifdef QUORVANE_VALGRIND
TEST_F(TerminalFlowTest, AWholeRunUnderValgrindHasNoErrorAndNoLeak) {
    Terminal t(folder, {.program = std::string(QUORVANE_VALGRIND) +
                                   " --error-exitcode=99 --leak-check=full"
                                   " --errors-for-leak-kinds=definite,indirect"
                                   " --log-file=valgrind.txt " QUORVANE_BINARY});
    go_to(t, "review");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK", 60));
    t.keys("Escape");
    // No successor here: the run ends through the failure path, destructors and all.
    ASSERT_TRUE(t.ended(60));
    EXPECT_EQ(t.status(), "1") << read_file(folder / "valgrind.txt");
    EXPECT_NE(read_file(folder / "valgrind.txt").find("ERROR SUMMARY: 0 errors"), std::string::npos)
        << read_file(folder / "valgrind.txt");
}
#endif

TEST(NoTerminal, StandardInputThatIsNotATerminalIsRefused) {
    std::string out = run(std::string(QUORVANE_BINARY) + " < /dev/null 2>&1; echo \"status $?\"");
    EXPECT_EQ(out, "quorvane: standard input and output must be a terminal\nstatus 2\n");
}

// The help names every format an import reads, and fits a terminal of 80 columns.
TEST(CommandLine, TheHelpListsTheFormatsWithinEightyColumns) {
    std::string help = run(std::string(QUORVANE_BINARY) + " --help");
    for (const char* format :
         {".xlsx .xlsm .ods .fods: a spreadsheet workbook\n",
          ".apkg .colpkg: a flashcard package\n", ".zip: a QTI 2.1 content package\n",
          ".gift: a question bank in GIFT\n", ".xml: a question bank in Moodle XML\n",
          ".json: a JSON list of lists or of objects\n",
          ".csv .tsv .tab .txt .md: a table of text\n"})
        EXPECT_NE(help.find(std::string(26, ' ') + format), std::string::npos) << format;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        if (end == std::string::npos) end = help.size();
        EXPECT_LE(end - start, 80U) << help.substr(start, end - start);
        start = end + 1;
    }
}

TEST(CommandLine, OptionsFollowTheGnuConventions) {
    const std::string samples = QUORVANE_SAMPLES;
    struct Case {
        std::string arguments;
        std::string contains;  // in standard error, and in standard output unless it is full
        int status;
    } cases[] = {
        {"--help", "Usage: quorvane [--log=FILE] [FOLDER]\n", 0},
        {"--hel", "Usage: quorvane [--log=FILE] [FOLDER]\n", 0},
        {"--he", "quorvane: option '--he' is ambiguous; possibilities: '--header' '--help'\n", 2},
        {"--version", "quorvane 0.", 0},
        {"--vers", "\nCopyright (C) 2026 The Quorvane project.\nLicense MIT", 0},
        {"--check " + samples, "", 0},
        {"--check=" + samples, "", 0},
        {"--ch " + samples, "", 0},
        {"--check -- " + samples, "", 0},
        {"--check=/nonexistent", "/nonexistent/UTILITY.DAT: does not exist", 1},
        {"--check /nonexistent", "/nonexistent/UTILITY.DAT: does not exist", 1},
        {"--frobnicate", "quorvane: unrecognized option '--frobnicate'\nTry 'quorvane --help'", 2},
        {"-x", "quorvane: invalid option -- 'x'\n", 2},
        {"--help=x", "quorvane: option '--help' doesn't allow an argument\n", 2},
        {"extra", "quorvane: extra: cannot enter the folder: No such file or directory\n", 1},
        {"/nonexistent extra", "quorvane: unexpected argument 'extra'\n", 2},
        {samples, "quorvane: standard input and output must be a terminal\n", 2},
        {"--csv", "quorvane: --csv goes with --report\n", 2},
        {"--report=/dev/null --csv=rows", "quorvane: --csv takes grid, or nothing\n", 2},
        {"--report=" + samples + "/UTILITY.DAT --csv=grid", "\xEF\xBB\xBFlearner\r\n", 0},
        {"--report=/nonexistent.log", "quorvane: /nonexistent.log: cannot open", 1},
        // Every log named is read: none is dropped for another.
        {"--report=" + samples + "/UTILITY.DAT /nonexistent.log",
         "quorvane: /nonexistent.log: cannot open", 1},
        {"--report=/nonexistent-a.log --report=/nonexistent-b.log",
         "quorvane: /nonexistent-a.log: cannot open", 1},
        {"--report=/dev/null --since=yesterday", "quorvane: --since takes a day, such as 2026-", 2},
        {"--quiz=Planets", "quorvane: --quiz goes with --report\n", 2},
        {"--help more", "quorvane: unexpected argument 'more'\n", 2},
        {"--check a b", "quorvane: unexpected argument 'b'\n", 2},
        {"-- --help", "quorvane: --help: cannot enter the folder: No such file", 1},
        {"--import", "quorvane: option '--import' requires an argument\n", 2},
        {"--title=x --check", "quorvane: --title goes with --import\n", 2},
        {"--check --limit=3", "quorvane: --limit goes with --import\n", 2},
        {"--import=t.csv --limit=0", "quorvane: --limit takes a number of rows, 1 or more\n", 2},
        {"--import=t.csv --separator='a\"b'", "quorvane: --separator takes tab, comma", 2},
        {"--import=/nonexistent.csv",
         "quorvane: /nonexistent.csv: cannot open: No such file or directory\n", 1},
        // A full disk is a failure, as in the GNU tools.
        {"--help 2>&1 >/dev/full", "quorvane: write error: No space left on device\n", 1},
        {"--version 2>&1 >/dev/full", "quorvane: write error: No space left on device\n", 1},
        {"--check " + samples + " 2>&1 >/dev/full",
         "quorvane: write error: No space left on device\n", 1},
    };
    for (const Case& c : cases) {
        std::string redirect = c.arguments.find(">/dev/full") == std::string::npos ? " 2>&1" : "";
        std::string out = run(std::string(QUORVANE_BINARY) + " " + c.arguments + redirect +
                              " < /dev/null; echo \"status $?\"");
        EXPECT_NE(out.find(c.contains), std::string::npos) << c.arguments << ":\n" << out;
        EXPECT_TRUE(out.ends_with("status " + std::to_string(c.status) + "\n"))
            << c.arguments << ":\n"
            << out;
    }
}
