// The built program in a real terminal: each test runs it in a private tmux server and reads the
// screen back, polling for what it expects. Around the program, its parent records its pid and
// whether it exited or was ended by a signal, and the shell its exit status and the terminal
// settings it left, since tmux's own pane status can lag behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

std::string chomp(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

constexpr int RGB = 0x1000000;

// One character of a coloured capture: colours as the terminal was told them (-1 default).
struct Styled {
    std::string text;
    int fg = -1;
    int bg = -1;
    bool bold = false;
};

// Parses `capture-pane -e` output as one stream, since colour state runs across lines.
std::vector<std::vector<Styled>> parse_styled(const std::string& dump) {
    std::vector<std::vector<Styled>> rows(1);
    int fg = -1, bg = -1;
    bool bold = false;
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
                if (v == 0) {
                    fg = bg = -1;
                    bold = false;
                } else if (v == 1) {
                    bold = true;
                } else if (v == 22) {
                    bold = false;
                } else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                    (v == 38 ? fg : bg) = params[k + 2];
                    k += 2;
                } else if ((v == 38 || v == 48) && k + 4 < params.size() && params[k + 1] == 2) {
                    // Direct colour, kept apart from the indexed ones.
                    (v == 38 ? fg : bg) =
                        RGB | params[k + 2] << 16 | params[k + 3] << 8 | params[k + 4];
                    k += 4;
                } else if (v >= 30 && v <= 37) {
                    fg = v - 30;
                } else if (v >= 40 && v <= 47) {
                    bg = v - 40;
                } else if (v >= 90 && v <= 97) {
                    fg = v - 90 + 8;
                } else if (v >= 100 && v <= 107) {
                    bg = v - 100 + 8;
                } else if (v == 39) {
                    fg = -1;
                } else if (v == 49) {
                    bg = -1;
                }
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
            rows.back().push_back(Styled{dump.substr(i, length), fg, bg, bold});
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
    return done();
}

// Alive and not yet reaped: a zombie has ended already.
bool running(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Whether any process of the group is alive and not yet reaped.
bool group_running(int group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, parent, process_group;
        fields >> state >> parent >> process_group;
        if (state != "Z" && process_group == std::to_string(group)) return true;
    }
    return false;
}

struct Launch {
    int columns = 80;
    int rows = 24;
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";
    std::string environment;  // more assignments for the program, e.g. "PATH=/bin"
    std::string program = QUORVANE_BINARY;
    bool interactive_shell = false;  // the test types the program's command line itself
    bool own_session = false;        // no controlling terminal, so no hang-up signal either
};

class Terminal {
    static inline int started = 0;

  public:
    Terminal(const fs::path& folder, const Launch& launch = {})
        : folder_(folder),
          launch_(launch),
          // A server of its own each time: one still shutting down must not take a new session.
          // Its socket stands in the temporary folder, where the suite looks for litter.
          socket_(fs::temp_directory_path() /
                  ("quorvane-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++started))) {
        for (const char* name : {"pid", "shell.pid", "status.txt", "ending.txt", "after.txt",
                                 "successor.txt", "stderr.txt"})
            fs::remove(folder_ / name);
        // The shell leads the process group of all it starts, which the test ends at its end.
        std::string shell = "echo $$ > shell.pid; " +
                            (launch.interactive_shell
                                 ? std::string("PS1='$ ' exec bash --norc --noprofile -i")
                                 : "trap : INT; " + program_line() + "; " + after_line() +
                                       // A dead pane's cursor is tmux's own: keep this one alive.
                                       "; exec sleep 600");
        std::string inner =
            "cd " + shell_quote(folder.string()) + " && exec env TERM=" + launch.term +
            " LANG=" + launch.lang +
            " LC_ALL= ASAN_OPTIONS=log_path=" + shell_quote((folder / "asan").string()) + " " +
            launch.environment + (launch.own_session ? " setsid -w" : "") + " sh -c " +
            shell_quote(shell);
        tmux("start-server \\; set-option -g remain-on-exit on \\; new-session -d -x " +
             std::to_string(launch.columns) + " -y " + std::to_string(launch.rows) + " " +
             shell_quote(inner));
    }

    // A test that did not end its program fails here, and the program is ended by force.
    ~Terminal() {
        std::string pid_text = chomp(read_file(folder_ / "pid"));
        if (!pid_text.empty()) {
            int pid = std::stoi(pid_text);
            if (running(pid)) {
                std::string command = read_file("/proc/" + pid_text + "/cmdline");
                std::replace(command.begin(), command.end(), '\0', ' ');
                ADD_FAILURE() << "the program (pid " << pid << ": " << command
                              << ") still runs after the test";
                kill(pid, SIGKILL);
                poll_until([&] { return !running(pid); });
            }
        }
        tmux("kill-server");
        // A shell in a session of its own outlives its server: the group goes with the test.
        std::string shell_text = chomp(read_file(folder_ / "shell.pid"));
        if (!shell_text.empty()) {
            pid_t group = std::stoi(shell_text);
            if (group > 1 && kill(-group, SIGKILL) == 0)
                poll_until([&] { return !group_running(group); });
        }
        fs::remove(socket_);
    }

    // Starts the program from the shell of a Launch with interactive_shell set.
    void type_program_line() const {
        tmux("send-keys -l " + shell_quote(program_line()));
        keys("Enter");
    }
    // The shell line that brings the program back, and records how it ended.
    void type_fg() const {
        tmux("send-keys -l " + shell_quote("fg; " + after_line()));
        keys("Enter");
    }

    std::string tmux(const std::string& arguments) const {
        return run("tmux -S " + shell_quote(socket_.string()) + " -f /dev/null " + arguments +
                   " 2>&1");
    }
    void keys(const std::string& names) const { tmux("send-keys " + names); }
    std::string screen() const { return tmux("capture-pane -p"); }
    std::vector<std::vector<Styled>> styled() const {
        return parse_styled(tmux("capture-pane -p -e -N"));
    }
    std::string query(const std::string& format) const {
        return chomp(tmux("display-message -p " + shell_quote(format)));
    }

    ::testing::AssertionResult wait_for(const std::string& what,
                                        const std::function<bool(const std::string&)>& test,
                                        int seconds = 15) const {
        std::string last;
        if (poll_until([&] { return test(last = screen()); }, seconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "waited " << seconds << " s for " << what << "; the last screen:\n"
               << last;
    }
    ::testing::AssertionResult wait_for_text(const std::string& text, int seconds = 15) const {
        return wait_for(
            "\"" + text + "\"",
            [&](const std::string& s) { return s.find(text) != std::string::npos; }, seconds);
    }

    // The program's pid, once its shell has written it.
    int pid() const {
        EXPECT_TRUE(poll_until([&] { return read_file(folder_ / "pid").ends_with("\n"); }))
            << "the program never started";
        std::string text = chomp(read_file(folder_ / "pid"));
        return text.empty() ? 0 : std::stoi(text);
    }
    // Sends a key and, as soon as tmux has passed it on, a signal: tmux runs without a shell
    // in between, so that the signal lands while the program is still busy with the key.
    void key_then_signal(const std::string& key, int number) const {
        int target = pid();
        ASSERT_GT(target, 1) << "no pid to signal";
        std::vector<std::string> words = {"tmux",      "-S", socket_.string(), "-f", "/dev/null",
                                          "send-keys", key};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t client = 0;
        ASSERT_EQ(posix_spawnp(&client, "tmux", nullptr, nullptr, argv.data(), environ), 0);
        int ignored = 0;
        waitpid(client, &ignored, 0);
        kill(target, number);
    }
    // Sends the program a signal; never to a process group, whatever went wrong before.
    void signal(int number) const {
        int target = pid();
        ASSERT_GT(target, 1) << "no pid to signal";
        kill(target, number);
    }

    // Waits until the program has ended and its shell has recorded the terminal after it.
    ::testing::AssertionResult ended(int seconds = 15) const {
        if (poll_until(
                [&] { return read_file(folder_ / "after.txt").find("speed") != std::string::npos; },
                seconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "waited " << seconds << " s for the program to end; the last screen:\n"
               << screen();
    }
    // For a program whose terminal is gone: its shell records the status but no settings.
    ::testing::AssertionResult ended_without_terminal(int seconds = 15) const {
        if (poll_until([&] { return read_file(folder_ / "status.txt").ends_with("\n"); }, seconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited " << seconds << " s for the program to end";
    }
    std::string status() const { return chomp(read_file(folder_ / "status.txt")); }
    // How the program ended as its parent saw it: "exit N" or "signal N".
    std::string ending() const { return chomp(read_file(folder_ / "ending.txt")); }
    std::string after() const { return read_file(folder_ / "after.txt"); }
    std::string errors() const { return read_file(folder_ / "stderr.txt"); }

  private:
    std::string program_line() const {
        return "sh -c " + shell_quote(std::string("exec ") + REPORT_ENDING + " pid ending.txt " +
                                      launch_.program + " 2> stderr.txt");
    }
    static std::string after_line() { return "echo $? > status.txt; stty -a > after.txt"; }

    fs::path folder_;
    Launch launch_;
    fs::path socket_;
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
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << content;
        if (executable) fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
    }

    // A successor that records the terminal settings it was handed.
    void write_successor(const std::string& name = "MAINMENU") {
        write(name, "#!/bin/sh\nstty -a > successor.txt\n", true);
    }

    static bool sane(const std::string& stty) {
        return stty.find(" icanon") != std::string::npos &&
               stty.find("-icanon") == std::string::npos &&
               stty.find(" echo ") != std::string::npos && stty.find("-echo ") == std::string::npos;
    }

    fs::path folder;
};

// The highlighted menu row: the entry whose first cell shows on white (256-colour 248).
int highlighted_entry(const Terminal& t) {
    auto rows = t.styled();
    for (int entry = 1; entry <= 12 && 4 + entry < static_cast<int>(rows.size()); ++entry) {
        const auto& r = rows.at(4 + entry);
        if (r.size() > 29 && r[29].bg == 248) return entry;
    }
    return 0;
}

::testing::AssertionResult wait_for_highlight(const Terminal& t, int entry) {
    return t.wait_for("menu entry " + std::to_string(entry) + " highlighted",
                      [&](const std::string&) { return highlighted_entry(t) == entry; });
}

// Walks the program to one of its screens: "title", "menu", "carrying" or "review".
void go_to(const Terminal& t, const std::string& screen) {
    SCOPED_TRACE("going to the " + screen);
    ASSERT_TRUE(t.wait_for_text("Press any key"));
    if (screen == "title") return;
    t.keys("x");
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
    if (screen == "menu") return;
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    if (screen == "review") {
        // Leave the first answer wrong, so that there is something to review.
        if (t.screen().find("Jupiter             largest") != std::string::npos) {
            t.keys("Space Down Space");
            ASSERT_TRUE(t.wait_for("the first answer moved away", [](const std::string& s) {
                return s.find("Jupiter             largest") == std::string::npos &&
                       s.find("SPACE=PICK UP") != std::string::npos;
            }));
        }
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for_text("Out of 3 items"));
        t.keys("x");
        ASSERT_TRUE(t.wait_for_text("Press RETURN to see them."));
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("PRESS RETURN WHEN READY"));
        return;
    }
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_text("SPACE = DROP ANSWER"));
}

// Off the alternate screen with the cursor shown; tmux may take a moment to read the last bytes
// the program sent.
::testing::AssertionResult screen_restored(const Terminal& t) {
    if (poll_until([&] { return t.query("#{alternate_on} #{cursor_flag}") == "0 1"; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << t.query("alternate screen #{alternate_on}, cursor shown #{cursor_flag}");
}

// From the score back to the menu, through the list of missed items when there is one; `review`
// checks that list while it stands.
void score_to_menu(
    const Terminal& t, const std::function<void()>& review = [] {}) {
    t.keys("x");
    ASSERT_TRUE(t.wait_for("the list of missed items or the menu", [](const std::string& s) {
        return s.find("Here are the items you missed.") != std::string::npos ||
               s.find("QUIZZES ON THIS DISK") != std::string::npos;
    }));
    if (t.screen().find("Here are the items you missed.") != std::string::npos) {
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text("PRESS RETURN WHEN READY"));
        review();
        t.keys("Enter");
    }
    ASSERT_TRUE(t.wait_for_text("QUIZZES ON THIS DISK"));
}

// Ends the program with Ctrl+C and waits for it.
void interrupt(const Terminal& t) {
    t.keys("C-c");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "130");
    EXPECT_EQ(t.ending(), "signal 2");
}

}  // namespace

TEST_F(TerminalTest, TitleMenuKeysAndHandOffToASaneSuccessor) {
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

TEST_F(TerminalTest, OneWholeTurnThroughTheRealTerminal) {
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

TEST_F(TerminalTest, AnImportedTableIsPlayed) {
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

TEST_F(TerminalTest, TheSuccessorIsLookedForHereThenOnPath) {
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

TEST_F(TerminalTest, StopSignalsOnEveryScreenRestoreTheTerminalAndStartNothing) {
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
TEST_F(TerminalTest, AStopSignalJustBeforeAWaitIsNotMissed) {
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
TEST_F(TerminalTest, CtrlCRightBehindKeysEndsTheProgramEveryTime) {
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
TEST_F(TerminalTest, ASignalEndsTheProgramWhileItsOutputIsStopped) {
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

// Another program sharing the terminal sets it non-blocking mid-run; output that cannot be
// taken at once is then a wait, not a closed terminal.
TEST_F(TerminalTest, ATerminalMadeNonBlockingMidRunStillWaitsForOutput) {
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

// Stopped by someone else, the shell takes the terminal back as it likes it; continued, the
// program takes it again and shows its screen whole.
TEST_F(TerminalTest, StoppedFromOutsideAndContinuedTheProgramTakesTheTerminalAgain) {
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

// What terminals send of their own accord (colour and title replies, status strings, keys of
// the newer keyboard protocols) is consumed whole: the spaces inside them pick nothing up.
TEST_F(TerminalTest, RepliesAndLongSequencesAreNeverTypedKeys) {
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
TEST_F(TerminalTest, EscDelayIsHonoured) {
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

TEST_F(TerminalTest, ACrashStillLeavesTheTerminalSane) {
    Terminal t(folder);
    go_to(t, "carrying");
    t.signal(SIGABRT);
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "134");
    EXPECT_TRUE(sane(t.after())) << t.after();
    EXPECT_TRUE(screen_restored(t));
}

// Signals whose default ends the program restore the terminal first, then end it that way.
TEST_F(TerminalTest, EndingSignalsRestoreTheTerminalFirst) {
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
TEST_F(TerminalTest, TheCallersSignalsAreKeptAndHandedOn) {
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

// Bytes that are no key the screen uses are ignored like any such key: the board goes on.
TEST_F(TerminalTest, StrayBytesAreIgnored) {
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

TEST_F(TerminalTest, ATerminalLeftNonBlockingWorksAndIsLeftAsFound) {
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

// Keys typed while the farewell stands were meant for this program: the successor sees none.
TEST_F(TerminalTest, KeysTypedDuringTheFarewellDoNotReachTheSuccessor) {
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
TEST_F(TerminalTest, ATerminalGoneByTheFarewellGetsNoSuccessor) {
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

// The terminal's own size counts, whatever LINES and COLUMNS say, and so do its resizes.
TEST_F(TerminalTest, TheTerminalsRealSizeWinsOverLinesAndColumns) {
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

TEST_F(TerminalTest, ResizingTooSmallAndBackRedrawsTheBoardWithTheAnswerStillCarried) {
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

TEST_F(TerminalTest, EveryKindOfTerminalIsUsable) {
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
TEST_F(TerminalTest, TheHiddenCursorFollowsTheFocus) {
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
TEST_F(TerminalTest, WideAndNarrowAnswersSwapCleanly) {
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

TEST_F(TerminalTest, ALocaleWithoutUtf8FallsBackToAscii) {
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
TEST_F(TerminalTest, ALocaleOrTerminalTheServerLacksStillServes) {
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

// A class folder named on the command line is played from anywhere, its own MAINMENU first.
TEST_F(TerminalTest, TheQuizzesOfAFolderNamedOnTheCommandLine) {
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

// A log that cannot answer never holds the learner: a FIFO is refused at once, and while the
// log's lock is held by another program, a hang-up ends the program at once.
TEST_F(TerminalTest, ALogThatCannotAnswerNeverHoldsTheLearner) {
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
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Terminal t(folder, {.program = std::string(QUORVANE_BINARY) + " --log=held.log"});
    go_to(t, "menu");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("SPACE=PICK UP"));
    t.keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto sent = std::chrono::steady_clock::now();
    t.signal(SIGHUP);
    ASSERT_TRUE(t.ended());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1500));
    EXPECT_EQ(t.status(), "129");
    EXPECT_TRUE(sane(t.after()));
    close(held);
}

TEST_F(TerminalTest, ATooSmallTerminalSaysWhatItNeedsAndCarriesOnWhenItGrows) {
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

TEST_F(TerminalTest, CtrlZSuspendsAndFgRedrawsWithTheKeysStillWorking) {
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

TEST_F(TerminalTest, FailuresAreOneMessageAfterTheTerminalIsRestored) {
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
TEST_F(TerminalTest, AWholeRunUnderValgrindHasNoErrorAndNoLeak) {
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
        {"--report=/nonexistent.log", "quorvane: /nonexistent.log: cannot open", 1},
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

// Keys that arrive together (a held key, a paste, a slow link) are all acted on before the
// screen goes out: a hundred arrows cost a few times what one costs, not a hundred times.
TEST_F(TerminalTest, KeysTypedAheadAreDrawnOnce) {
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

// A terminal of the test's own on a pseudo-terminal, which answers the program's query about the
// keyboard protocol as a terminal that speaks it does, or, not speaking it, answers only the
// device attributes, as every terminal does.
class ProtocolTerminal {
  public:
    ProtocolTerminal(const fs::path& folder, bool speaks, const char* escape_delay = nullptr)
        : speaks_(speaks) {
        winsize size{24, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            rlimit no_core{0, 0};  // Ctrl+\ ends it as SIGQUIT does, without a core file here
            setrlimit(RLIMIT_CORE, &no_core);
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            if (escape_delay != nullptr) setenv("ESCDELAY", escape_delay, 1);
            execl(QUORVANE_BINARY, QUORVANE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~ProtocolTerminal() {
        if (pid_ > 0 && ending_.empty()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    void send(const std::string& bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads what the program sends, answering its questions, until `text` has come (counted
    // from `from`) or `seconds` have passed.
    bool read_until(const std::string& text, double seconds = 5, std::size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{master_, POLLIN, 0};
            poll(&ready, 1, 10);
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
            if (got <= 0 && (ready.revents & POLLHUP) != 0) return false;
            answer();
        }
        return true;
    }
    // How the program ended, as its parent sees it; "running" after `seconds`.
    std::string ending(double seconds = 5) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return "running";
            read_until("\x01never", 0.02);  // keep the output flowing
        }
        read_until("\x01never", 0.05);
        ending_ = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                      : "exit " + std::to_string(WEXITSTATUS(status));
        return ending_;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (std::size_t at = output_.find(text); at != std::string::npos;
             at = output_.find(text, at + 1))
            ++n;
        return n;
    }
    std::size_t size() const { return output_.size(); }
    pid_t pid() const { return pid_; }

  private:
    void answer() {
        for (std::size_t at;
             (at = output_.find("\x1b[?u\x1b[c", answered_)) != std::string::npos;) {
            answered_ = at + 1;
            send((speaks_ ? std::string("\x1b[?0u") : "") + "\x1b[?62;22c");
        }
    }

    bool speaks_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
    std::size_t answered_ = 0;
    std::string ending_;
};

// Where the terminal speaks the keyboard protocol, Esc is a sequence of its own and needs no
// wait (here the wait would be 5 s); the mode is pushed on the program's screen and popped on
// every way out; Ctrl+C, Ctrl+Z and Ctrl+\, which then come as sequences too, take the
// program's own paths.
TEST_F(TerminalTest, WhereTheTerminalSpeaksTheKeyboardProtocolEscNeedsNoWait) {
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
TEST_F(TerminalTest, WhereTheTerminalDoesNotSpeakItEscIsTheByte) {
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
