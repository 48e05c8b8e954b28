// End to end in a real terminal: the keys as terminals send them: replies and sequences, Esc, stray
// bytes, keys typed ahead, the keyboard protocol.
#include "terminal_harness.h"

using TerminalKeysTest = TerminalTest;

// What terminals send of their own accord (colour and title replies, status strings, keys of
// the newer keyboard protocols) is consumed whole: the spaces inside them pick nothing up.
TEST_F(TerminalKeysTest, RepliesAndLongSequencesAreNeverTypedKeys) {
    Terminal t(folder);
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    std::string board = t.screen();
    auto hex = [](const std::string& bytes) {
        std::string out;
        char two[4];
        for (unsigned char byte : bytes) {
            std::snprintf(two, sizeof two, " %02x", byte);
            out += two;
        }
        return out;
    };
    for (const std::string& reply :
         {std::string("\x1b]11;rgb:0000/0000/0000\x1b\\"), std::string("\x1b]lmy title\x07"),
          std::string("\x1bP1$r0 q\x1b\\"), std::string("\x1b_a b\x1b\\"),
          "\x1b[" + std::string(36, '1') + ";5u", std::string("\x1b[?62;22c")}) {
        t.tmux("send-keys -H" + hex(reply));
    }
    t.keys("Down");
    EXPECT_TRUE(t.wait_for("the highlight on the second answer",
                           [&](const std::string&) { return t.query("#{cursor_y}") == "3"; }));
    EXPECT_EQ(t.screen(), board);
    interrupt(t);
}

// A slow link may bring an arrow's bytes apart; ESCDELAY says how long to wait for them.
TEST_F(TerminalKeysTest, EscDelayIsHonoured) {
    struct Case {
        const char* environment;
        bool arrow;  // the pieces make an arrow, rather than Esc and two characters
    } cases[] = {{"ESCDELAY=1500", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        Terminal t(folder, {.environment = c.environment});
        go_to(t, "menu");
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
        t.keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t.tmux("send-keys -l '[B'");
        if (c.arrow) {
            EXPECT_TRUE(t.wait_for("the highlight on the second answer", [&](const std::string&) {
                return t.query("#{cursor_y}") == "3";
            }));
            EXPECT_NE(t.screen().find("SPACE=PICK UP"), std::string::npos);
        } else {
            // Esc scored the board, and the two characters took the screens after it.
            EXPECT_TRUE(t.wait_for("the board ended", [](const std::string& s) {
                return s.find("SPACE=PICK UP") == std::string::npos;
            }));
        }
        interrupt(t);
    }
}

// Bytes that are no key the screen uses are ignored like any such key: the board goes on.
TEST_F(TerminalKeysTest, StrayBytesAreIgnored) {
    for (const char* bytes : {"ff", "e9 e8", "c3", "80"}) {
        SCOPED_TRACE(bytes);
        Terminal t(folder);
        go_to(t, "menu");
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
        t.tmux(std::string("send-keys -H ") + bytes);
        t.keys("Down Space");
        ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
        interrupt(t);
        EXPECT_EQ(t.errors(), "");
    }
}

// Keys that arrive together (a held key, a paste, a slow link) are all acted on before the
// screen goes out: a hundred arrows cost a few times what one costs, not a hundred times.
TEST_F(TerminalKeysTest, KeysTypedAheadAreDrawnOnce) {
    Terminal t(folder);
    go_to(t, "menu");
    ASSERT_TRUE(wait_for_highlight(t, 1));
    const fs::path sent = folder / "sent.bytes";
    t.tmux("pipe-pane -o " + shell_quote("cat >> " + shell_quote(sent.string())));
    // What the pane has passed on, once it has stopped growing.
    auto settled_size = [&] {
        std::uintmax_t size = 0;
        for (int still = 0; still < 4;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::error_code error;
            std::uintmax_t now = fs::exists(sent) ? fs::file_size(sent, error) : 0;
            still = now == size ? still + 1 : 0;
            size = now;
        }
        return size;
    };
    std::uintmax_t before = settled_size();
    t.keys("Down");
    ASSERT_TRUE(wait_for_highlight(t, 2));
    std::uintmax_t one = settled_size() - before;
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += " Down";
    t.keys(hundred);
    ASSERT_TRUE(wait_for_highlight(t, 3));
    std::uintmax_t burst = settled_size() - before - one;
    t.tmux("pipe-pane");
    EXPECT_GT(one, 0u);
    EXPECT_LE(burst, 4 * one) << "one Down sent " << one << " bytes, a hundred " << burst;
    t.keys("Escape");
    ASSERT_TRUE(t.ended());
}

// Where the terminal speaks the keyboard protocol, Esc is a sequence of its own and needs no
// wait (here the wait would be 5 s); the mode is pushed on the program's screen and popped on
// every way out; Ctrl+C, Ctrl+Z and Ctrl+\, which then come as sequences too, take the
// program's own paths.
TEST_F(TerminalKeysTest, WhereTheTerminalSpeaksTheKeyboardProtocolEscNeedsNoWait) {
    const std::string push = "\x1b[>1u", pop = "\x1b[<u";
    struct Case {
        const char* name;
        std::string key;  // at the menu
        std::string ending;
    } cases[] = {
        {"Esc", "\x1b[27u", "exit 1"},  // no successor in the folder
        {"Ctrl+C", "\x1b[99;5u", "signal 2"},
        {"Ctrl+\\", "\x1b[92;5u", "signal 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolTerminal t(folder, true, "5000");
        ASSERT_TRUE(t.read_until("Press"));
        ASSERT_TRUE(t.read_until(push));
        t.send("x");
        ASSERT_TRUE(t.read_until("QUIZZES"));
        std::size_t before = t.size();
        auto sent = std::chrono::steady_clock::now();
        t.send(c.key);
        if (c.key == "\x1b[27u") {
            ASSERT_TRUE(t.read_until("GOODBYE", 5, before));
            EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
        }
        EXPECT_EQ(t.ending(), c.ending);
        EXPECT_EQ(t.count(push), 1);
        EXPECT_EQ(t.count(pop), 1) << "the mode is popped on the way out";
    }

    // Ctrl+Z gives the terminal back (here nobody stops the program: its group is orphaned)
    // and takes it again: popped, and pushed again.
    ProtocolTerminal t(folder, true, "5000");
    ASSERT_TRUE(t.read_until(push));
    t.send("x");
    ASSERT_TRUE(t.read_until("QUIZZES"));
    std::size_t before = t.size();
    t.send("\x1b[122;5u");
    ASSERT_TRUE(t.read_until(push, 5, before));
    EXPECT_EQ(t.count(pop), 1);
    // Stopped and continued from outside, the mode it pushed is popped before it goes on again.
    kill(t.pid(), SIGSTOP);
    kill(t.pid(), SIGCONT);
    ASSERT_TRUE(t.read_until(push, 5, t.size()));
    EXPECT_EQ(t.count(pop), 2);
    t.send("\x1b[27u");
    EXPECT_EQ(t.ending(), "exit 1");
    EXPECT_EQ(t.count(push), t.count(pop));
}

// A terminal that does not speak it gets nothing pushed, and Esc is the byte it always was.
TEST_F(TerminalKeysTest, WhereTheTerminalDoesNotSpeakItEscIsTheByte) {
    ProtocolTerminal t(folder, false);
    ASSERT_TRUE(t.read_until("Press"));
    t.send("x");
    ASSERT_TRUE(t.read_until("QUIZZES"));
    t.send("\x1b");
    ASSERT_TRUE(t.read_until("GOODBYE"));
    EXPECT_EQ(t.ending(), "exit 1");
    EXPECT_EQ(t.count("\x1b[>1u"), 0);
    EXPECT_EQ(t.count("\x1b[<u"), 0);
}
