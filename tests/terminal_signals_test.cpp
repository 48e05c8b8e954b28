// End to end in a real terminal: signals on every screen: stop signals, suspending, crashes and the
// ones the caller set.
#include "terminal_harness.h"

using TerminalSignalsTest = TerminalTest;

TEST_F(TerminalSignalsTest, StopSignalsOnEveryScreenRestoreTheTerminalAndStartNothing) {
    write_successor();
    struct Signal {
        const char* name;
        int number;  // sent with kill, but SIGINT as Ctrl+C typed
        const char* status;
    } signals[] = {
        {"ctrl+c", SIGINT, "130"}, {"sigterm", SIGTERM, "143"}, {"sighup", SIGHUP, "129"}};
    for (const char* screen : {"title", "menu", "carrying", "review"}) {
        for (const Signal& signal : signals) {
            SCOPED_TRACE(std::string(signal.name) + " at the " + screen);
            Terminal t(folder);
            go_to(t, screen);
            if (signal.number == SIGINT) {
                t.keys("C-c");
            } else {
                t.signal(signal.number);
            }
            ASSERT_TRUE(t.ended());
            EXPECT_EQ(t.status(), signal.status);
            // Ended by the signal itself, so that a shell loop around the program stops too.
            EXPECT_EQ(t.ending(), "signal " + std::to_string(signal.number));
            EXPECT_TRUE(sane(t.after()));
            EXPECT_FALSE(fs::exists(folder / "successor.txt"));
            EXPECT_TRUE(screen_restored(t));
        }
    }
}

// A stop signal that lands while the next screen is drawn, just before the wait for a key, ends
// the program at once rather than after one more key. The moment is hit about one time in five.
TEST_F(TerminalSignalsTest, AStopSignalJustBeforeAWaitIsNotMissed) {
    for (int attempt = 1; attempt <= 30; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Terminal t(folder);
        ASSERT_TRUE(t.wait_for_text("Press any key to continue."));
        int pid = t.pid();
        ASSERT_GT(pid, 1);
        t.key_then_signal("x", SIGTERM);
        ASSERT_TRUE(t.ended(5));
        EXPECT_EQ(t.status(), "143");
    }
}

// Ctrl+C right behind keys empties the input queue the wait had found bytes in: the read after
// it must not block, or no signal could end the program. The moment is hit now and then.
TEST_F(TerminalSignalsTest, CtrlCRightBehindKeysEndsTheProgramEveryTime) {
    for (int attempt = 1; attempt <= 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Terminal t(folder);
        go_to(t, "menu");
        t.keys("Down Down Up C-c");
        ASSERT_TRUE(t.ended(5));
        EXPECT_EQ(t.ending(), "signal 2");
    }
}

// Output stopped (Ctrl+S, a stalled link): the program waits for the terminal, yet a signal
// still ends it at once, with the terminal's modes restored.
TEST_F(TerminalSignalsTest, ASignalEndsTheProgramWhileItsOutputIsStopped) {
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        Terminal t(folder);
        go_to(t, "carrying");
        t.keys("C-s");
        t.keys("Down");
        // Time for the program to come to the write that cannot go; without it the signal
        // would only come sooner.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        t.signal(number);
        ASSERT_TRUE(t.ended(2));
        EXPECT_EQ(t.ending(), "signal " + std::to_string(number));
        EXPECT_TRUE(sane(t.after())) << t.after();
        t.keys("C-q");
    }
}

// Stopped by someone else, the shell takes the terminal back as it likes it; continued, the
// program takes it again and shows its screen whole.
TEST_F(TerminalSignalsTest, StoppedFromOutsideAndContinuedTheProgramTakesTheTerminalAgain) {
    Terminal t(folder, {.interactive_shell = true});
    ASSERT_TRUE(t.wait_for_text("$"));
    t.type_program_line();
    go_to(t, "menu");
    ASSERT_TRUE(wait_for_highlight(t, 1));
    kill(-getpgid(t.pid()), SIGSTOP);
    ASSERT_TRUE(t.wait_for_text("Stopped"));
    t.type_fg();
    ASSERT_TRUE(t.wait_for("the menu whole again", [](const std::string& s) {
        return s.find("QUIZZES ON THIS DISK") != std::string::npos &&
               s.find("Stopped") == std::string::npos && s.find("fg") == std::string::npos;
    }));
    t.keys("Down");
    EXPECT_TRUE(wait_for_highlight(t, 2));
    EXPECT_EQ(t.screen().find("^[O"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "1");  // no successor in the folder
}

TEST_F(TerminalSignalsTest, ACrashStillLeavesTheTerminalSane) {
    Terminal t(folder);
    go_to(t, "carrying");
    t.signal(SIGABRT);
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "134");
    EXPECT_TRUE(sane(t.after())) << t.after();
    EXPECT_TRUE(screen_restored(t));
}

// Signals whose default ends the program restore the terminal first, then end it that way.
TEST_F(TerminalSignalsTest, EndingSignalsRestoreTheTerminalFirst) {
    struct Signal {
        const char* name;
        int number;
    } signals[] = {{"SIGQUIT", SIGQUIT},
                   {"SIGUSR1", SIGUSR1},
                   {"SIGALRM", SIGALRM},
                   {"SIGPIPE", SIGPIPE},
                   {"SIGXCPU", SIGXCPU}};
    for (const Signal& signal : signals) {
        SCOPED_TRACE(signal.name);
        Terminal t(folder);
        go_to(t, "carrying");
        t.signal(signal.number);
        ASSERT_TRUE(t.ended());
        EXPECT_EQ(t.status(), std::to_string(128 + signal.number));
        EXPECT_TRUE(sane(t.after())) << t.after();
        EXPECT_TRUE(screen_restored(t));
    }
}

// A signal the caller ignored stays ignored while the program runs, and the successor gets the
// signal mask and ignored signals the program was given, by a successor that resets nothing.
TEST_F(TerminalSignalsTest, TheCallersSignalsAreKeptAndHandedOn) {
    fs::copy_file(SHOW_SIGNALS, folder / "MAINMENU");
    write("ignoring.sh", std::string("#!/bin/sh\ntrap '' USR1\nexec ") + QUORVANE_BINARY + "\n",
          true);
    for (const char* program : {QUORVANE_BINARY, "./ignoring.sh"}) {
        SCOPED_TRACE(program);
        fs::remove(folder / "signals.txt");
        Terminal t(folder, {.program = program});
        go_to(t, "menu");
        std::string status = read_file("/proc/" + std::to_string(t.pid()) + "/status");
        std::size_t at = status.find("SigIgn:");
        ASSERT_NE(at, std::string::npos);
        std::string ignored = status.substr(at, status.find('\n', at) - at);
        bool usr1 = std::stoull(ignored.substr(8), nullptr, 16) & (1ull << (SIGUSR1 - 1));
        EXPECT_EQ(usr1, program != std::string(QUORVANE_BINARY)) << ignored;
        if (usr1) {
            t.signal(SIGUSR1);
            t.keys("Down");
            ASSERT_TRUE(wait_for_highlight(t, 2));
            EXPECT_EQ(t.query("#{alternate_on}"), "1");
        }
        t.keys("Escape");
        ASSERT_TRUE(t.ended());
        EXPECT_EQ(t.status(), "0");
        std::string handed = read_file(folder / "signals.txt");
        EXPECT_EQ(handed, "SigBlk:\t0000000000000000\n" + ignored + "\n");
    }
}

TEST_F(TerminalSignalsTest, CtrlZSuspendsAndFgRedrawsWithTheKeysStillWorking) {
    write_successor();
    Terminal t(folder, {.interactive_shell = true});
    ASSERT_TRUE(t.wait_for_text("$"));
    t.type_program_line();
    ASSERT_TRUE(t.wait_for_text("Press any key"));
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.keys("C-z");
    ASSERT_TRUE(t.wait_for_text("Stopped"));
    EXPECT_EQ(t.screen().find("QUIZZES ON THIS DISK"), std::string::npos);
    t.type_fg();
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    ASSERT_TRUE(wait_for_highlight(t, 1));
    t.keys("Down");
    EXPECT_TRUE(wait_for_highlight(t, 2));
    // Ctrl+C would end the whole shell line, so the program leaves by its own way out.
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "0");
    EXPECT_TRUE(sane(read_file(folder / "successor.txt")));
}
