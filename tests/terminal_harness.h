// The end-to-end harness: the built program in a real terminal, a private tmux server per test,
// the screen read back by polling for what is expected. Around the program, its parent records
// its pid and whether it exited or was ended by a signal, and the shell its exit status and the
// terminal settings it left, since tmux's own pane status can lag behind. The test owns the
// server and every process in it, and ends only those.
#pragma once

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

inline std::string shell_quote(const std::string& text) {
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

inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string chomp(std::string text) {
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
inline std::vector<std::vector<Styled>> parse_styled(const std::string& dump) {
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
inline bool poll_until(const std::function<bool()>& done, int seconds = 15) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Alive and not yet reaped: a zombie has ended already.
inline bool running(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Whether any process of the group is alive and not yet reaped.
inline bool group_running(int group) {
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
inline int highlighted_entry(const Terminal& t) {
    auto rows = t.styled();
    for (int entry = 1; entry <= 12 && 4 + entry < static_cast<int>(rows.size()); ++entry) {
        const auto& r = rows.at(4 + entry);
        if (r.size() > 29 && r[29].bg == 248) return entry;
    }
    return 0;
}

inline ::testing::AssertionResult wait_for_highlight(const Terminal& t, int entry) {
    return t.wait_for("menu entry " + std::to_string(entry) + " highlighted",
                      [&](const std::string&) { return highlighted_entry(t) == entry; });
}

// Walks the program to one of its screens: "title", "menu", "carrying" or "review".
inline void go_to(const Terminal& t, const std::string& screen) {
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
inline ::testing::AssertionResult screen_restored(const Terminal& t) {
    if (poll_until([&] { return t.query("#{alternate_on} #{cursor_flag}") == "0 1"; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << t.query("alternate screen #{alternate_on}, cursor shown #{cursor_flag}");
}

// From the score back to the menu, through the list of missed items when there is one; `review`
// checks that list while it stands.
inline void score_to_menu(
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
inline void interrupt(const Terminal& t) {
    t.keys("C-c");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.status(), "130");
    EXPECT_EQ(t.ending(), "signal 2");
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
