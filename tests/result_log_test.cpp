// The class's log as a learner's program meets it: a FIFO or a device in its place, a lock held
// for ever, a full disk, a line that an earlier writer left cut short.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.h"
#include "classroom/report.h"
#include "console/signals.h"
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

const std::string LINE_A =
    "2026-12-19T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t1\t33\t12\tUranus";
const std::string LINE_B = "2026-12-19T08:05:00+00:00\tbo\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t";

// Holds the log's lock, as a writer that never lets go would: a process of its own, since a lock
// goes with the process that took it.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        holder_ = fork();
        if (holder_ == 0) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0) _exit(1);
            ssize_t ignored = write(ready[1], "l", 1);
            (void)ignored;
            for (;;) pause();
        }
        close(ready[1]);
        char locked = 0;
        EXPECT_EQ(read(ready[0], &locked, 1), 1);
        close(ready[0]);
    }
    ~HeldLock() { release(); }
    void release() {
        if (holder_ <= 0) return;
        kill(holder_, SIGKILL);
        waitpid(holder_, nullptr, 0);
        holder_ = -1;
    }

  private:
    pid_t holder_ = -1;
};

class ResultLogTest : public HeadlessTest {
  protected:
    void TearDown() override {
        use_result_log("");
        HeadlessTest::TearDown();
    }
};

}  // namespace

// Whatever stands at the log's name, the learner is told at once: no open waits for a reader.
TEST_F(ResultLogTest, AFifoOrADeviceIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo("fifo.log", 0644), 0);
    for (const char* path : {"fifo.log", "/dev/null"}) {
        SCOPED_TRACE(path);
        std::string ending = run_child([&] {
            use_result_log(path);
            return append_to_log(RESULT_HEADER, LINE_A) ==
                           std::string(path) + ": not a regular file"
                       ? 0
                       : 1;
        });
        EXPECT_EQ(ending, "exit 0");
    }
}

// A lock nobody lets go of, as a stuck program or a mount that does not answer would hold the
// write: the result is given up after a bound, and a stop signal ends the program at once, with
// the writer it started ended too.
TEST_F(ResultLogTest, AWaitOnTheLogIsBoundedAndASignalEndsIt) {
    write_file("class.log", "");
    HeldLock held("class.log");
    std::string ending = run_child(
        [] {
            use_result_log("class.log");
            std::string problem = append_to_log(RESULT_HEADER, LINE_A);
            return problem.starts_with("class.log: cannot write: no answer within") ? 0 : 1;
        },
        10);
    EXPECT_EQ(ending, "exit 0");

    auto started = std::chrono::steady_clock::now();
    ending = run_child(
        [] {
            catch_signals();
            use_result_log("class.log");
            try {
                append_to_log(RESULT_HEADER, LINE_A);
            } catch (const Interrupted& interrupted) {
                return 40 + interrupted.signal_number;
            }
            return 1;
        },
        10,
        [](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGTERM);
        });
    EXPECT_EQ(ending, "exit " + std::to_string(40 + SIGTERM));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    // No writer of theirs is left to write once the lock is free.
    held.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(contents("class.log"), "");
}

// Writers that wait long for the lock, all ready to write the moment it is free, still write the
// header once between them.
TEST_F(ResultLogTest, TheHeaderIsWrittenOnceWhateverTheLockWait) {
    constexpr int WRITERS = 40;
    write_file("class.log", "");
    HeldLock held("class.log");
    std::vector<pid_t> writers;
    for (int k = 0; k < WRITERS; ++k) {
        pid_t pid = fork();
        if (pid == 0) {
            use_result_log("class.log");
            _exit(append_to_log(RESULT_HEADER, LINE_A).empty() ? 0 : 1);
        }
        writers.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Nobody writes past the lock: the look at whether the log is new and the write are one step.
    EXPECT_EQ(contents("class.log"), "");
    held.release();
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string expected = std::string(RESULT_HEADER) + "\n";
    for (int k = 0; k < WRITERS; ++k) expected += LINE_A + "\n";
    EXPECT_EQ(contents("class.log"), expected);
}

// A part of a line that an earlier writer left (killed, or a disk that filled) is ended before the
// next line, whatever it ends in; the report names it and counts the line after it.
TEST_F(ResultLogTest, ALineCutShortIsEndedBeforeTheNext) {
    use_result_log("class.log");
    for (const std::string cut : {"2026-12-19T07:59:00+00:00\tcy\tPla", "2026-12-19T07:59:00\\"}) {
        SCOPED_TRACE(cut);
        write_file("class.log", std::string(RESULT_HEADER) + "\n" + cut);
        EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), "");
        EXPECT_EQ(contents("class.log"),
                  std::string(RESULT_HEADER) + "\n" + cut + "\n" + LINE_A + "\n");
        ClassReport report = read_class_log(contents("class.log"), "class.log");
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_TRUE(report.problems[0].starts_with("class.log:2: left out: the line was cut short"))
            << report.problems[0];
        ASSERT_EQ(report.quizzes.size(), 1u);
        EXPECT_EQ(report.quizzes[0].attempts, 1);
    }
}

// A line that can be written only in part, as on a full disk (here a limit on file size), is
// taken back, so that the log holds only whole lines; the learner is told.
TEST_F(ResultLogTest, ALineWrittenInPartIsTakenBack) {
    const std::string before = std::string(RESULT_HEADER) + "\n" + LINE_B + "\n";
    write_file("class.log", before);
    std::string ending = run_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit room{before.size() + 10, before.size() + 10};
        if (setrlimit(RLIMIT_FSIZE, &room) != 0) return 2;
        use_result_log("class.log");
        return append_to_log(RESULT_HEADER, LINE_A) == "class.log: cannot write: File too large"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(ending, "exit 0");
    EXPECT_EQ(contents("class.log"), before);
    use_result_log("class.log");
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), "");
    EXPECT_EQ(contents("class.log"), before + LINE_A + "\n");
}

// Set-group-ID, the program takes the log from the option that names it before it reads the rest
// of its command line: the same one that the whole command line will take.
TEST(HeldLogOption, IsTheLastLogOptionBeforeTheOperands) {
    struct Case {
        std::vector<std::string> arguments;
        const char* name;
    } cases[] = {
        {{"--log=4b.log"}, "4b.log"},
        {{"--log", "4b.log", "/srv/class"}, "4b.log"},
        {{"--log=a.log", "--title=x", "--log=b.log"}, "b.log"},
        {{"--", "--log=a.log"}, nullptr},
        {{"--log"}, nullptr},
        {{"/srv/class"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("quorvane")};
        for (const std::string& argument : c.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        const char* name = log_option(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(name == nullptr ? "(none)" : std::string(name),
                  c.name == nullptr ? "(none)" : c.name)
            << testing::PrintToString(c.arguments);
    }
}

// Only a file of its own already in the class's folder is opened: nothing is made there, no name
// leads out of it, and a link, a FIFO or a second name of another file is refused at once.
TEST_F(ResultLogTest, AHeldLogIsAFileOfItsOwnInTheClassFolder) {
    std::filesystem::create_directory("logs");
    write_file("logs/4b.log", "");
    write_file("secret", "");
    ASSERT_EQ(symlink("../secret", "logs/link.log"), 0);
    ASSERT_EQ(link("secret", "logs/hard.log"), 0);
    ASSERT_EQ(mkfifo("logs/fifo.log", 0660), 0);
    struct Case {
        const char* name;
        const char* problem;  // "" where it is opened
    } cases[] = {
        {"4b.log", ""},
        {"missing.log", "logs/missing.log: no such log"},
        {"link.log", "logs/link.log: a link, not a log of its own"},
        {"hard.log", "logs/hard.log: has another name too"},
        {"fifo.log", "logs/fifo.log: not a regular file"},
        {"..", "--log=..: a class's log is named by its name alone, in logs"},
        {"", "--log=: a class's log is named by its name alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ending = run_child([&] {
            HeldLog log = open_held_log("logs", c.name);
            if (!log.problem.starts_with(c.problem)) return 1;
            return log.file.valid() == (*c.problem == '\0') ? 0 : 2;
        });
        EXPECT_EQ(ending, "exit 0");
    }
    EXPECT_FALSE(std::filesystem::exists("logs/missing.log"));
    EXPECT_EQ(contents("secret"), "");
}

// The lines go to the file opened at the start, never to whatever has its name later: the
// program cannot open it again, nor make one, once the group is given up.
TEST_F(ResultLogTest, AHeldLogIsWrittenThroughTheFileOpenedAtTheStart) {
    std::filesystem::create_directory("logs");
    write_file("logs/4b.log", "");
    use_held_log(open_held_log("logs", "4b.log"));
    EXPECT_TRUE(holding_log());
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), "");
    std::filesystem::rename("logs/4b.log", "logs/moved.log");
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_B), "");
    EXPECT_FALSE(std::filesystem::exists("logs/4b.log"));
    EXPECT_EQ(contents("logs/moved.log"),
              std::string(RESULT_HEADER) + "\n" + LINE_A + "\n" + LINE_B + "\n");
    // A log that could not be held is what the learner is told, at every board.
    use_held_log(open_held_log("logs", "missing.log"));
    for (int board = 0; board < 2; ++board)
        EXPECT_TRUE(
            append_to_log(RESULT_HEADER, LINE_A).starts_with("logs/missing.log: no such log"));
    EXPECT_FALSE(std::filesystem::exists("logs/missing.log"));
}

// A quiz the learner could have written or made (its folder, its catalogue or its file are
// theirs, or writable by them) is marked in the held log's line, with the folder it came from.
TEST_F(ResultLogTest, AQuizTheLearnerCouldWriteIsMarked) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to play as an account that owns nothing here";
    std::filesystem::create_directory("class");
    write_file("class/UTILITY.DAT", "");
    write_file("class/PLANETS.DAT", "");
    write_file("class/OWN.DAT", "");
    // Theirs though not writable now: they could make it so, and back, at any moment.
    ASSERT_EQ(chown("class/OWN.DAT", 65534, 65534), 0);
    std::filesystem::permissions("class/OWN.DAT", std::filesystem::perms(0444));
    std::filesystem::permissions("class", std::filesystem::perms(0755));
    std::filesystem::create_directory("mine");
    ASSERT_EQ(chown("mine", 65534, 65534), 0);
    std::filesystem::permissions("mine", std::filesystem::perms(0555));
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        const char* folder;
        const char* file;
        std::string logged;
    } cases[] = {
        {"class", "PLANETS.DAT", "PLANETS.DAT"},
        {"class", "OWN.DAT", "OWN.DAT (learner-writable " + here + "/class)"},
        {"mine", "PLANETS.DAT", "PLANETS.DAT (learner-writable " + here + "/mine)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        std::string ending = run_child([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0 || chdir(c.folder) != 0) return 2;
            return logged_file(c.file, "UTILITY.DAT") == c.logged ? 0 : 1;
        });
        EXPECT_EQ(ending, "exit 0");
    }
}
