// The built program in a real terminal: each test runs it in a private tmux server and reads the
// screen back, polling for what it expects.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One character of a coloured capture: colours as the terminal was told them (-1 default).
struct Styled {
    std::string text;
    int fg = -1;
    int bg = -1;
};

// Parses `capture-pane -e` output as one stream, since colour state runs across lines.
std::vector<std::vector<Styled>> parse_styled(const std::string& dump) {
    std::vector<std::vector<Styled>> rows(1);
    int fg = -1, bg = -1;
    for (std::size_t i = 0; i < dump.size();) {
        if (dump[i] == '\x1b' && i + 1 < dump.size() && dump[i + 1] == '[') {
            std::size_t end = dump.find('m', i);
            std::vector<int> params;
            std::stringstream list(dump.substr(i + 2, end - i - 2));
            std::string p;
            while (std::getline(list, p, ';')) params.push_back(p.empty() ? 0 : std::stoi(p));
            if (params.empty()) params.push_back(0);
            for (std::size_t k = 0; k < params.size(); ++k) {
                int v = params[k];
                if (v == 0)
                    fg = bg = -1;
                else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                    (v == 38 ? fg : bg) = params[k + 2];
                    k += 2;
                } else if (v >= 30 && v <= 37)
                    fg = v - 30;
                else if (v >= 40 && v <= 47)
                    bg = v - 40;
                else if (v >= 90 && v <= 97)
                    fg = v - 90 + 8;
                else if (v >= 100 && v <= 107)
                    bg = v - 100 + 8;
                else if (v == 39)
                    fg = -1;
                else if (v == 49)
                    bg = -1;
            }
            i = end + 1;
        } else if (dump[i] == '\n') {
            rows.emplace_back();
            ++i;
        } else {
            std::size_t length = 1;
            auto byte = static_cast<unsigned char>(dump[i]);
            if (byte >= 0xF0)
                length = 4;
            else if (byte >= 0xE0)
                length = 3;
            else if (byte >= 0xC0)
                length = 2;
            rows.back().push_back(Styled{dump.substr(i, length), fg, bg});
            i += length;
        }
    }
    return rows;
}

// Polls until `done` holds; a generous deadline, never a fixed sleep.
bool poll_until(const std::function<bool()>& done, int seconds = 15) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Terminal {
  public:
    Terminal(const fs::path& folder, const std::string& command, int columns = 80, int rows = 24,
             const std::string& term = "xterm-256color", const std::string& lang = "C.UTF-8")
        : socket_("quorvane-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        std::string inner =
            "cd " + shell_quote(folder.string()) + " && exec env TERM=" + term + " LANG=" + lang +
            " LC_ALL= ASAN_OPTIONS=log_path=" + shell_quote((folder / "asan").string()) +
            " sh -c " + shell_quote(command);
        tmux("start-server \\; set-option -g remain-on-exit on \\; new-session -d -x " +
             std::to_string(columns) + " -y " + std::to_string(rows) + " " + shell_quote(inner));
    }
    ~Terminal() { tmux("kill-server"); }

    std::string tmux(const std::string& arguments) const {
        return run("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1");
    }
    void keys(const std::string& names) const { tmux("send-keys " + names); }
    std::string screen() const { return tmux("capture-pane -p"); }
    std::vector<std::vector<Styled>> styled() const {
        return parse_styled(tmux("capture-pane -p -e -N"));
    }
    std::string query(const std::string& format) const {
        std::string out = tmux("display-message -p " + shell_quote(format));
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool dead() const { return query("#{pane_dead}") == "1"; }

    bool wait_for(const std::function<bool(const std::string&)>& test, int seconds = 15) const {
        return poll_until([&] { return test(screen()); }, seconds);
    }
    bool wait_for_text(const std::string& text, int seconds = 15) const {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; },
                        seconds);
    }
    bool wait_until_dead(int seconds = 15) const {
        return poll_until([&] { return dead(); }, seconds);
    }

  private:
    std::string socket_;
};

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quorvane-tty-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        write("UTILITY.DAT",
              "Catalogue\nfor tests\n3\nPlanets,PLANETS.DAT\nSecond,NONE.DAT\nThird,NONE.DAT\n0\n");
        write("PLANETS.DAT", "PLANET\nSIZE\n3\nJupiter\nlargest\nSaturn\nsecond\nUranus\nthird\n");
    }
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("asan")) {
                ADD_FAILURE() << "sanitizer report:\n" << read_file(entry.path());
            }
        }
        fs::remove_all(folder);
    }

    void write(const std::string& name, const std::string& content, bool executable = false) {
        std::ofstream(folder / name, std::ios::binary) << content;
        if (executable) fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
    }

    // A successor that records the terminal settings it was handed.
    void write_successor() { write("MAINMENU", "#!/bin/sh\nstty -a > successor.txt\n", true); }

    // Runs the program; the shell around it records its exit status and the terminal after it.
    static std::string wrapped() {
        return "trap : INT; sh -c 'echo $$ > pid; exec " + std::string(QUORVANE_BINARY) +
               " 2> stderr.txt'; echo $? > status.txt; stty -a > after.txt";
    }

    static bool sane(const std::string& stty) {
        return stty.find(" icanon") != std::string::npos &&
               stty.find("-icanon") == std::string::npos &&
               stty.find(" echo ") != std::string::npos && stty.find("-echo ") == std::string::npos;
    }

    std::string status() const {
        std::string s = read_file(folder / "status.txt");
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    bool wait_for_file(const std::string& name, int seconds = 15) const {
        return poll_until(
            [&] { return fs::exists(folder / name) && fs::file_size(folder / name) > 0; }, seconds);
    }

    fs::path folder;
};

// The highlighted menu row: the entry whose first cell shows on white (256-colour 248).
int highlighted_entry(const Terminal& t) {
    auto rows = t.styled();
    for (int entry = 1; entry <= 3; ++entry) {
        const auto& r = rows.at(4 + entry);
        if (r.size() > 29 && r[29].bg == 248) return entry;
    }
    return 0;
}

// Walks the program to one of its screens: "title", "menu", "carrying" or "review".
void go_to(const Terminal& t, const std::string& screen) {
    ASSERT_TRUE(t.wait_for_text("Press any key")) << screen;
    if (screen == "title") return;
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK")) << screen;
    if (screen == "menu") return;
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP")) << screen;
    if (screen == "review") {
        // Leave the first answer wrong, so that there is something to review.
        if (t.screen().find("Jupiter             largest") != std::string::npos) {
            t.keys("Space Down Space");
            ASSERT_TRUE(t.wait_for([](const std::string& s) {
                return s.find("Jupiter             largest") == std::string::npos &&
                       s.find("SPACE=PICK UP") != std::string::npos;
            }));
        }
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for_text("Out of 3 items")) << t.screen();
        t.keys("x");
        ASSERT_TRUE(t.wait_for_text("Press RETURN to see them.")) << t.screen();
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("PRESS RETURN WHEN READY")) << t.screen();
        return;
    }
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER")) << screen;
}

}  // namespace

TEST_F(TerminalTest, TitleMenuKeysAndHandOffToASaneSuccessor) {
    write_successor();
    Terminal t(folder, std::string(QUORVANE_BINARY) + " 2> stderr.txt");
    ASSERT_TRUE(t.wait_for_text("Press any key to continue.")) << t.screen();
    auto title = t.styled();
    // tmux leaves runs of erased cells out of its dump, so the banner is checked on its text row.
    for (int c = 26; c < 52; ++c) EXPECT_EQ(title.at(2).at(c).bg, 248) << c;
    EXPECT_EQ(title.at(2).at(25).bg, 16);
    EXPECT_EQ(title.at(2).at(35).text, "Q");
    EXPECT_EQ(title.at(2).at(35).fg, 16);
    EXPECT_EQ(title.at(6).at(28).fg, 207);   // light magenta
    EXPECT_EQ(title.at(17).at(19).fg, 87);   // light cyan
    EXPECT_EQ(title.at(20).at(26).fg, 231);  // bright white

    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK")) << t.screen();
    // The heading comes first in the stream: wait for the rest of the screen too.
    EXPECT_TRUE(t.wait_for([&](const std::string&) { return highlighted_entry(t) == 1; }));
    struct Step {
        const char* key;
        int entry;
    } steps[] = {{"Down", 2}, {"S-F8", 3}, {"Down", 1}, {"Up", 3}, {"Up", 2}};
    for (const Step& step : steps) {
        t.keys(step.key);
        ASSERT_TRUE(t.wait_for([&](const std::string&) {
            return highlighted_entry(t) == step.entry;
        })) << step.key;
    }
    t.keys("Escape");
    ASSERT_TRUE(t.wait_until_dead()) << t.screen();
    EXPECT_EQ(t.query("#{pane_dead_status}"), "0");
    EXPECT_EQ(t.query("#{alternate_on}"), "0");
    EXPECT_TRUE(sane(read_file(folder / "successor.txt"))) << read_file(folder / "successor.txt");
    EXPECT_EQ(read_file(folder / "stderr.txt"), "");
}

TEST_F(TerminalTest, OneWholeTurnThroughTheRealTerminal) {
    write_successor();
    Terminal t(folder, std::string(QUORVANE_BINARY) + " 2> stderr.txt");
    ASSERT_TRUE(t.wait_for_text("Press any key to continue."));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("ARROWS=UP/DOWN, SPACE=PICK UP")) << t.screen();
    EXPECT_NE(t.screen().find("PLANET              SIZE"), std::string::npos) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
    t.keys("Escape Down Space");  // Esc does nothing while carrying
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Out of 3 items, you matched")) << t.screen();
    EXPECT_TRUE(t.wait_for_text("correctly; you earned a score of")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for([](const std::string& s) {
        return s.find("Here are the items you missed.") != std::string::npos ||
               s.find("QUIZZES ON THIS DISK") != std::string::npos;
    }));
    if (t.screen().find("Here are the items you missed.") != std::string::npos) {
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("PRESS RETURN WHEN READY")) << t.screen();
        EXPECT_NE(t.screen().find("PLANET              SIZE"), std::string::npos);
        t.keys("Enter");
    }
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK")) << t.screen();
    EXPECT_TRUE(t.wait_for([&](const std::string&) { return highlighted_entry(t) == 1; }));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("GOODBYE"));
    ASSERT_TRUE(t.wait_until_dead());
    EXPECT_EQ(t.query("#{pane_dead_status}"), "0");
}

TEST_F(TerminalTest, AMissingSuccessorIsNamedWithExitStatusOne) {
    Terminal t(folder, "PATH=/usr/bin:/bin; " + wrapped());
    go_to(t, "menu");
    t.keys("Escape");
    ASSERT_TRUE(wait_for_file("after.txt"));
    EXPECT_EQ(status(), "1");
    EXPECT_EQ(read_file(folder / "stderr.txt"),
              "quorvane: cannot start MAINMENU: No such file or directory\n");
    EXPECT_TRUE(sane(read_file(folder / "after.txt")));
}

TEST_F(TerminalTest, StopSignalsOnEveryScreenRestoreTheTerminalAndStartNothing) {
    write_successor();
    struct Signal {
        const char* name;
        const char* kill;  // sent with kill, or nullptr for Ctrl+C typed
        const char* status;
    } signals[] = {
        {"ctrl+c", nullptr, "130"}, {"sigterm", "TERM", "143"}, {"sighup", "HUP", "129"}};
    for (const char* screen : {"title", "menu", "carrying", "review"}) {
        for (const Signal& signal : signals) {
            SCOPED_TRACE(std::string(signal.name) + " at the " + screen);
            for (const char* name : {"after.txt", "pid", "status.txt"}) fs::remove(folder / name);
            Terminal t(folder, wrapped());
            go_to(t, screen);
            ASSERT_TRUE(wait_for_file("pid"));
            std::string pid = read_file(folder / "pid");
            pid.erase(pid.find_last_not_of("\n") + 1);
            if (signal.kill == nullptr) {
                t.keys("C-c");
            } else {
                run(std::string("kill -") + signal.kill + " " + pid);
            }
            ASSERT_TRUE(wait_for_file("after.txt"));
            EXPECT_EQ(status(), signal.status);
            EXPECT_TRUE(sane(read_file(folder / "after.txt")));
            EXPECT_FALSE(fs::exists(folder / "successor.txt"));
            EXPECT_EQ(t.query("#{alternate_on}"), "0");
            EXPECT_NE(std::system(("kill -0 " + pid + " 2>/dev/null").c_str()), 0)
                << "the program is still running";
        }
    }
}

TEST_F(TerminalTest, ACrashStillLeavesTheTerminalSane) {
    Terminal t(folder, wrapped());
    go_to(t, "carrying");
    ASSERT_TRUE(wait_for_file("pid"));
    run("kill -ABRT " + read_file(folder / "pid"));
    ASSERT_TRUE(wait_for_file("after.txt"));
    EXPECT_EQ(status(), "134");
    EXPECT_TRUE(sane(read_file(folder / "after.txt"))) << read_file(folder / "after.txt");
    EXPECT_EQ(t.query("#{alternate_on}"), "0");
}

TEST_F(TerminalTest, ResizingTooSmallAndBackRedrawsTheBoardWithTheAnswerStillCarried) {
    Terminal t(folder, wrapped());
    go_to(t, "carrying");
    t.keys("Down");
    ASSERT_TRUE(t.wait_for(
        [](const std::string& s) { return s.find("DROP ANSWER") != std::string::npos; }));
    std::string before = t.screen();
    auto carried = t.styled().at(3);  // slot 2, where the answer is carried now
    t.tmux("resize-window -x 30 -y 12");
    ASSERT_TRUE(t.wait_for_text("at least 40")) << t.screen();
    t.keys("Up");  // not acted on while the screen cannot be shown
    t.tmux("resize-window -x 80 -y 24");
    ASSERT_TRUE(t.wait_for_text("DROP ANSWER")) << t.screen();
    EXPECT_EQ(t.screen(), before);
    EXPECT_EQ(t.styled().at(3).at(40).fg, 227);  // still the yellow of a carried answer
    EXPECT_EQ(carried.at(40).fg, 227);
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    t.keys("C-c");
    ASSERT_TRUE(wait_for_file("after.txt"));
}

TEST_F(TerminalTest, EveryKindOfTerminalIsUsable) {
    struct Case {
        const char* term;
        const char* highlight;  // what marks the highlighted answer in the dump
    } cases[] = {
        {"xterm-256color", "48;5;248m"}, {"xterm", "47m"}, {"linux", "47m"}, {"vt100", "7m"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        fs::remove(folder / "after.txt");
        Terminal t(folder, wrapped(), 80, 24, c.term);
        go_to(t, "menu");
        t.keys("Down Up Enter");
        ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP")) << t.screen();
        EXPECT_NE(t.screen().find("PLANET              SIZE"), std::string::npos) << t.screen();
        std::string dump = t.tmux("capture-pane -p -e");
        std::string slot_1 = dump.substr(0, dump.find("\n", dump.find("Jupiter")));
        slot_1 = slot_1.substr(slot_1.rfind("\n") + 1);
        EXPECT_NE(slot_1.find(c.highlight), std::string::npos) << slot_1;
        t.keys("Space");
        ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
        t.keys("Down Space Escape");
        ASSERT_TRUE(t.wait_for_text("Out of 3 items")) << t.screen();
        t.keys("C-c");
        ASSERT_TRUE(wait_for_file("after.txt"));
        EXPECT_TRUE(sane(read_file(folder / "after.txt")));
    }
}

TEST_F(TerminalTest, ALocaleWithoutUtf8FallsBackToAscii) {
    write("UTILITY.DAT",
          "Catalogue\nfor tests\n1\nFran\xC3\xA7"
          "ais,FR.DAT\n0\n");
    write("FR.DAT",
          "FRAN\xC3\x87"
          "AIS\nENGLISH\n1\nle ch\xC3\xA2teau\nthe castle\n");
    Terminal t(folder, wrapped(), 80, 24, "xterm-256color", "C");
    go_to(t, "menu");
    EXPECT_TRUE(t.wait_for_text("Francais")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("FRANCAIS            ENGLISH")) << t.screen();
    EXPECT_TRUE(t.wait_for_text("le chateau")) << t.screen();
    t.keys("C-c");
    ASSERT_TRUE(wait_for_file("after.txt"));
}

TEST_F(TerminalTest, ATooSmallTerminalSaysWhatItNeedsAndCarriesOnWhenItGrows) {
    Terminal t(folder, wrapped(), 60, 20);
    ASSERT_TRUE(t.wait_for_text("needs a terminal of at least 80 columns by 24 rows"))
        << t.screen();
    t.tmux("resize-window -x 80 -y 24");
    ASSERT_TRUE(t.wait_for_text("Press any key to continue.")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.tmux("resize-window -x 30 -y 24");
    ASSERT_TRUE(t.wait_for_text("at least 40")) << t.screen();
    t.tmux("resize-window -x 50 -y 30");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK")) << t.screen();
    EXPECT_TRUE(t.wait_for_text("Planets")) << t.screen();
    t.keys("C-c");
    ASSERT_TRUE(wait_for_file("after.txt"));
}

TEST_F(TerminalTest, CtrlZSuspendsAndFgRedrawsWithTheKeysStillWorking) {
    Terminal t(folder, "PS1='$ ' exec bash --norc --noprofile -i");
    ASSERT_TRUE(t.wait_for_text("$"));
    t.tmux("send-keys -l " + shell_quote(std::string(QUORVANE_BINARY) + " 2> stderr.txt"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("Press any key"));
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    t.keys("C-z");
    ASSERT_TRUE(t.wait_for_text("Stopped")) << t.screen();
    EXPECT_EQ(t.screen().find("QUIZZES ON THIS DISK"), std::string::npos);
    t.tmux("send-keys -l fg");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK")) << t.screen();
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return highlighted_entry(t) == 1; }));
    t.keys("Down");
    EXPECT_TRUE(t.wait_for([&](const std::string&) { return highlighted_entry(t) == 2; }))
        << t.screen();
}

TEST_F(TerminalTest, FailuresAreOneMessageAfterTheTerminalIsRestored) {
    write("UTILITY.DAT", "Catalogue\nfor tests\n1\nBroken,BROKEN.DAT\n0\n");
    write("BROKEN.DAT", "LEFT\nRIGHT\ntwenty\n");
    Terminal t(folder, wrapped());
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(wait_for_file("after.txt"));
    EXPECT_EQ(status(), "1");
    EXPECT_EQ(read_file(folder / "stderr.txt"),
              "quorvane: BROKEN.DAT:3: the number of items is not a number: \"twenty\"\n");
    EXPECT_TRUE(sane(read_file(folder / "after.txt")));
    EXPECT_EQ(t.query("#{alternate_on}"), "0");
}

#ifdef QUORVANE_VALGRIND
TEST_F(TerminalTest, AWholeRunUnderValgrindHasNoErrorAndNoLeak) {
    Terminal t(folder, std::string(QUORVANE_VALGRIND) +
                           " --error-exitcode=99 --leak-check=full"
                           " --errors-for-leak-kinds=definite,indirect --log-file=valgrind.txt " +
                           QUORVANE_BINARY + " 2> stderr.txt");
    go_to(t, "review");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK", 60)) << t.screen();
    t.keys("Escape");
    // No successor here: the run ends through the failure path, destructors and all.
    ASSERT_TRUE(t.wait_until_dead(60));
    EXPECT_EQ(t.query("#{pane_dead_status}"), "1") << read_file(folder / "valgrind.txt");
    EXPECT_NE(read_file(folder / "valgrind.txt").find("ERROR SUMMARY: 0 errors"), std::string::npos)
        << read_file(folder / "valgrind.txt");
}
#endif

TEST(NoTerminal, StandardInputThatIsNotATerminalIsRefused) {
    std::string out = run(std::string(QUORVANE_BINARY) + " < /dev/null 2>&1; echo \"status $?\"");
    EXPECT_EQ(out, "quorvane: standard input and output must be a terminal\nstatus 2\n");
}

TEST(CommandLine, HelpVersionCheckAndUsageErrors) {
    struct Case {
        std::string arguments;
        std::string starts_with;  // of standard output and error together
        int status;
    } cases[] = {
        {"--help", "Usage: quorvane [--check [FOLDER]]\n", 0},
        {"--version", "quorvane 0.", 0},
        {"--check " + std::string(QUORVANE_SAMPLES), "", 0},
        {"--check /nonexistent", "/nonexistent/UTILITY.DAT: does not exist", 1},
        {"--frobnicate", "quorvane: unrecognized option '--frobnicate'\nTry 'quorvane --help'", 2},
        {"extra", "quorvane: unexpected argument 'extra'\n", 2},
        {"--help more", "quorvane: unexpected argument 'more'\n", 2},
    };
    for (const Case& c : cases) {
        std::string out = run(std::string(QUORVANE_BINARY) + " " + c.arguments +
                              " < /dev/null 2>&1; echo \"status $?\"");
        EXPECT_TRUE(out.starts_with(c.starts_with)) << c.arguments << ":\n" << out;
        EXPECT_TRUE(out.ends_with("status " + std::to_string(c.status) + "\n"))
            << c.arguments << ":\n"
            << out;
    }
}
