// The class's log as a learner's program meets it: a FIFO or a device in its place, a lock held
// for ever, a full disk, a line that an earlier writer left cut short.
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Holds the log's lock, as a writer that never lets go would.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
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
            held.release();  // the parent's lock, not this writer's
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
