// The class's log as a learner's program meets it: a FIFO or a device in its place, a lock held
// for ever, a writer stopped or killed, a full disk, a line that an earlier writer left cut
// short; and which quizzes its lines mark as the learner's own.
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

// A lock on the log, held for ever (what a learner's stopped or orphaned writer once held),
// delays nobody: the writers take none.
TEST_F(ResultLogTest, NoLockOnTheLogDelaysALine) {
    write_file("class.log", "");
    HeldLock held("class.log");
    auto started = std::chrono::steady_clock::now();
    use_result_log("class.log");
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(contents("class.log"), std::string(RESULT_HEADER) + "\n" + LINE_A + "\n");
}

// A writer that does not answer (stopped, as its own learner could stop it, or held by a disk
// that does not answer) costs its learner that result after a bound, said as such, and holds
// nobody else; a stop signal meanwhile ends the program at once, and the writer with it.
TEST_F(ResultLogTest, AWriterThatDoesNotAnswerIsBoundedAndHoldsNobody) {
    write_file("class.log", "");
    auto started = std::chrono::steady_clock::now();
    std::string ending = run_child(
        [] {
            use_result_log("class.log");
            before_log_write([] { raise(SIGSTOP); });
            WhyNot problem = append_to_log(RESULT_HEADER, LINE_A);
            return problem && problem->starts_with(
                                  "class.log: cannot write: no answer within 2 seconds")
                       ? 0
                       : 1;
        },
        10,
        [](pid_t) {
            // Another learner finishes while the first one's writer is stopped.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            use_result_log("class.log");
            EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_B), std::nullopt);
            EXPECT_EQ(contents("class.log"), std::string(RESULT_HEADER) + "\n" + LINE_B + "\n");
        });
    EXPECT_EQ(ending, "exit 0");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));

    started = std::chrono::steady_clock::now();
    ending = run_child(
        [] {
            catch_signals();
            use_result_log("class.log");
            before_log_write([] { raise(SIGSTOP); });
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
    // Neither stopped writer is left to write later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(contents("class.log"), std::string(RESULT_HEADER) + "\n" + LINE_B + "\n");
}

// A writer killed before it said its line went in has recorded nothing, and its learner is told.
TEST_F(ResultLogTest, AWriterKilledPartWayIsNeverTakenForARecordedLine) {
    write_file("class.log", "");
    std::string ending = run_child([] {
        use_result_log("class.log");
        before_log_write([] { raise(SIGKILL); });
        WhyNot problem = append_to_log(RESULT_HEADER, LINE_A);
        return problem ==
                       "class.log: cannot write: the program writing it ended before it was "
                       "written"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(ending, "exit 0");
    EXPECT_EQ(contents("class.log"), "");
}

// A part of a line that a writer left (killed between two pages of its write, or a disk that
// filled) stays as it is, since others may have written after it; the record written next
// begins on its line, and the report names the part and counts the record.
TEST_F(ResultLogTest, ALineCutShortLeavesTheNextRecordCounted) {
    use_result_log("class.log");
    for (const std::string cut : {"2026-12-19T07:59:00+00:00\tcy\tPla", "2026-12-19T07:59:00\\"}) {
        SCOPED_TRACE(cut);
        write_file("class.log", std::string(RESULT_HEADER) + "\n" + cut);
        EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), std::nullopt);
        EXPECT_EQ(contents("class.log"), std::string(RESULT_HEADER) + "\n" + cut + LINE_A + "\n");
        ClassReport report = read_class_log(contents("class.log"), "class.log");
        ASSERT_EQ(report.quizzes.size(), 1u);
        EXPECT_EQ(report.quizzes[0].attempts, 1);
        ASSERT_EQ(report.quizzes[0].learners.size(), 1u);
        EXPECT_EQ(report.quizzes[0].learners[0].learner, "ann");
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_TRUE(report.problems[0].starts_with("class.log:2: left out: its first " +
                                                   std::to_string(cut.size()) + " bytes"))
            << report.problems[0];
    }
}

// A line that can be written only in part, as on a full disk (here a limit on file size), is
// said to its learner and left: taking it back could take another learner's line with it.
TEST_F(ResultLogTest, ALineWrittenInPartIsSaidAndTheNextStillCounts) {
    const std::string before = std::string(RESULT_HEADER) + "\n" + LINE_B + "\n";
    write_file("class.log", before);
    std::string ending = run_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit room{before.size() + 10, before.size() + 10};
        if (setrlimit(RLIMIT_FSIZE, &room) != 0) return 2;
        use_result_log("class.log");
        return append_to_log(RESULT_HEADER, LINE_A) ==
                       "class.log: cannot write: only part of the line went in (the disk may be "
                       "full)"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(ending, "exit 0");
    EXPECT_EQ(contents("class.log"), before + LINE_A.substr(0, 10));
    use_result_log("class.log");
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), std::nullopt);
    ClassReport report = read_class_log(contents("class.log"), "class.log");
    ASSERT_EQ(report.quizzes.size(), 1u);
    EXPECT_EQ(report.quizzes[0].attempts, 2);
    ASSERT_EQ(report.quizzes[0].learners.size(), 2u);
    EXPECT_EQ(report.quizzes[0].learners[1].learner, "ann");
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_TRUE(report.problems[0].starts_with("class.log:3: left out: its first 10 bytes"))
        << report.problems[0];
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
            if (!log.problem.value_or("").starts_with(c.problem)) return 1;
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
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_A), std::nullopt);
    std::filesystem::rename("logs/4b.log", "logs/moved.log");
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE_B), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists("logs/4b.log"));
    EXPECT_EQ(contents("logs/moved.log"),
              std::string(RESULT_HEADER) + "\n" + LINE_A + "\n" + LINE_B + "\n");
    // A log that could not be held is what the learner is told, at every board.
    use_held_log(open_held_log("logs", "missing.log"));
    for (int board = 0; board < 2; ++board)
        EXPECT_TRUE(append_to_log(RESULT_HEADER, LINE_A)
                        .value_or("")
                        .starts_with("logs/missing.log: no such log"));
    EXPECT_FALSE(std::filesystem::exists("logs/missing.log"));
}

// A quiz is the class's own only where none but root and the log's owner could have written
// its folder, its catalogue or its file; what cannot be told is marked too.
TEST(QuizSourceMark, OnlyWhatTheLogsOwnerAloneCouldWriteIsUnmarked) {
    constexpr unsigned TEACHER = 1001, LEARNER = 1002;
    const FileStanding teachers{true, TEACHER, 0644};
    struct Case {
        FileStanding standing;
        bool vouched;
    } cases[] = {
        {teachers, true},
        {{true, 0, 0755}, true},
        {{true, TEACHER, 0700}, true},
        {{true, LEARNER, 0444}, false},  // theirs: they may make it writable at any moment
        {{true, TEACHER, 0664}, false},  // the group (or an ACL's entries) may write
        {{true, TEACHER, 0646}, false},
        {{true, 0, 01777}, false},
        {{false, TEACHER, 0644}, false},  // could not be told
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standing.owner << " " << std::oct << c.standing.mode);
        EXPECT_EQ(vouched_for(c.standing, TEACHER), c.vouched);
        // Any one of the three marks the quiz.
        for (int which = 0; which < 3; ++which) {
            QuizSource source{teachers, teachers, teachers, "/srv/class"};
            (which == 0 ? source.folder : which == 1 ? source.catalogue : source.quiz) = c.standing;
            EXPECT_EQ(vouched_for(source.folder, TEACHER) &&
                          vouched_for(source.catalogue, TEACHER) &&
                          vouched_for(source.quiz, TEACHER),
                      c.vouched);
        }
    }
}

// The mark names the folder as it was when the quiz was read; the class's own folder, entered
// through a link, is still the class's.
TEST_F(ResultLogTest, TheMarkIsTakenFromTheFilesAsTheyWereRead) {
    std::filesystem::create_directory("logs");
    write_file("logs/4b.log", "");
    use_held_log(open_held_log("logs", "4b.log"));
    ASSERT_TRUE(holding_log());
    std::filesystem::create_directory("class");
    write_file("class/UTILITY.DAT", "");
    write_file("class/PLANETS.DAT", "");
    std::filesystem::permissions("class", std::filesystem::perms(0755));
    std::filesystem::permissions("class/UTILITY.DAT", std::filesystem::perms(0644));
    std::filesystem::permissions("class/PLANETS.DAT", std::filesystem::perms(0644));
    std::filesystem::create_directory_symlink("class", "linked");
    const std::string here = std::filesystem::current_path().string();
    auto source_in = [](const char* folder) {
        std::filesystem::current_path(folder);
        FileStanding catalogue{};
        FileStanding quiz{};
        read_file_bytes("UTILITY.DAT", "a catalogue", 1, &catalogue);
        read_file_bytes("PLANETS.DAT", "a quiz", 1, &quiz);
        QuizSource source = quiz_source(catalogue, quiz);
        std::filesystem::current_path("..");
        return source;
    };
    EXPECT_EQ(logged_file("PLANETS.DAT", source_in("class")), "PLANETS.DAT");
    EXPECT_EQ(logged_file("PLANETS.DAT", source_in("linked")), "PLANETS.DAT");
    // Opened up after it was read: the line says what was read.
    QuizSource read = source_in("class");
    std::filesystem::permissions("class", std::filesystem::perms(0777));
    EXPECT_EQ(logged_file("PLANETS.DAT", read), "PLANETS.DAT");
    EXPECT_EQ(logged_file("PLANETS.DAT", source_in("class")),
              "PLANETS.DAT (learner-writable " + here + "/class)");
    // A folder that cannot be told (here gone since) is marked.
    std::filesystem::permissions("class", std::filesystem::perms(0755));
    QuizSource unknown = source_in("class");
    unknown.folder = FileStanding{};
    EXPECT_EQ(logged_file("PLANETS.DAT", unknown),
              "PLANETS.DAT (learner-writable " + here + "/class)");
    // Without a held log nothing is taken, and nothing marked.
    use_result_log("");
    EXPECT_FALSE(source_in("class").folder.known);
}
