/*
 * Plays whole quiz turns on scripted keys and reads the class log back, to check how a finished
 * board becomes one tab-separated line and how lines from many writers share one file. The fixture
 * writes a catalogue and a three-item quiz into the working folder, so a turn runs from menu to
 * score with no other input. The log's name is set through a free function and not held by the
 * fixture, so each test that appends names its log first, and TearDown sets it again before the
 * base class cleans up.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines. A last line
// without a newline counts too, so a count of lines alone does not show that the text ends whole.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ResultsTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        write_file("UTILITY.DAT", "Catalogue\nfor tests\n1\nPlanets\t1,PLANETS.DAT\n0\n");
        write_file("PLANETS.DAT",
                   "PLANET\nSIZE\n3\nJupiter\nlargest\nSaturn\nsecond\nUranus\nthird\n");
        // The row texts checked below depend on this width, since messages are broken to fit it.
        set_width(40);
        set_color(15, 0);
    }
    void TearDown() override {
        use_result_log("");
        HeadlessTest::TearDown();
    }
};

}  // namespace

TEST_F(ResultsTest, ALineHoldsEveryFieldAndNoTextCanBreakIt) {
    BoardResult result{"2026-12-19T09:30:00+01:00", "ann", "Planets", "PLANETS.DAT", 3, 1, 33, 42,
                       {"Jupiter", "Uranus"}};
    EXPECT_EQ(result_line(result),
              "2026-12-19T09:30:00+01:00\tann\tPlanets\tPLANETS.DAT\t3\t1\t33\t42\tJupiter|Uranus");
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"tab\there", "tab\\there"},
        {"two\nlines", "two\\nlines"},
        {"cr\rlf", "cr\\rlf"},
        {"back\\slash", "back\\\\slash"},
        {"a|b", "a\\|b"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_field(c.text), c.field) << c.text;
        result.title = c.text;
        result.missed = {c.text};
        // The text stands in two fields at once, the title and the missed list. A raw tab let
        // through in both would give 10 tabs in place of the 8 that part nine fields.
        std::string line = result_line(result);
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.text;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << c.text;
    }
}

TEST_F(ResultsTest, EachFinishedBoardAppendsOneLineAfterTheHeader) {
    use_result_log("class.log");
    seed_random(1);
    for (int turn = 1; turn <= 2; ++turn) {
        script({keys::ENTER, keys::ESC, "x", keys::ENTER, keys::ENTER, keys::ENTER});
        MenuMemory memory;
        Quiz quiz;
        EXPECT_EQ(play_turn(memory, quiz), TurnEnd::done);
    }
    // Two turns make three lines, as the header is written for the first append only.
    std::vector<std::string> lines = lines_of(contents("class.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], RESULT_HEADER);
    for (int k = 1; k <= 2; ++k) {
        std::vector<std::string> fields;
        std::stringstream in(lines[k]);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        // getline yields no field after a final tab, so a board with nothing missed gives 8 fields
        // and any other gives 9.
        ASSERT_GE(fields.size(), 8u) << lines[k];
        EXPECT_EQ(fields[0].size(), 25u) << fields[0];  // 2026-12-19T09:30:00+01:00
        EXPECT_EQ(fields[1], learner_name());
        // The catalogue's title has a real tab before the 1. It is logged as a backslash and a t,
        // or it would shift each later field by one.
        EXPECT_EQ(fields[2], "Planets\\t1");
        EXPECT_EQ(fields[3], "PLANETS.DAT");
        EXPECT_EQ(fields[4], "3");
        // The number matched is read from the line, so the checks hold however the board came out.
        // With 1 matched, the score must be that of 2 misses in 3, which is 33, and the last field
        // must hold two names with one bar between them.
        int matched = std::stoi(fields[5]);
        EXPECT_EQ(fields[6], std::to_string(score_percent(3 - matched, 3)));
        EXPECT_EQ(fields.size() == 9 ? std::count(fields[8].begin(), fields[8].end(), '|') + 1 : 0,
                  3 - matched);
    }
}

TEST_F(ResultsTest, ALogThatCannotBeWrittenIsSaidOnceAndTheTurnGoesOn) {
    const std::string name = "a-folder-where-the-log-was-to-be";
    std::filesystem::create_directory(name);
    use_result_log(name);
    seed_random(1);
    // The notice takes a key the first time only.
    for (int turn = 1; turn <= 2; ++turn) {
        // A name before :: is looked up among scopes only, so keys::ENTER still works inside the
        // vector that is itself called keys.
        std::vector<std::string> keys = {keys::ENTER, keys::ESC};
        if (turn == 1) keys.push_back("x");
        for (const char* key : {"x", "\r", "\r", "\r"}) keys.push_back(key);
        ScriptedDevice& d = script(keys);
        // Both objects are new in each turn, so the fact that the notice was shown has to be kept
        // outside them.
        MenuMemory memory;
        Quiz quiz;
        EXPECT_EQ(play_turn(memory, quiz), TurnEnd::done);
        bool told = false;
        for (const Screen& s : d.screens_at_keys) {
            if (row(8, s) != "Your result could not be recorded:") continue;
            told = true;
            // All of it, broken between words to fit.
            EXPECT_EQ(row(10, s), name + ": not a");
            EXPECT_EQ(row(11, s), "regular file");
        }
        EXPECT_EQ(told, turn == 1) << turn;
    }
}

// Learners finishing at once: every line arrives whole, after one header.
TEST_F(ResultsTest, TwoHundredWritersAtOnceLoseAndInterleaveNothing) {
    use_result_log("class.log");
    std::string padding(300, 'x');
    std::vector<pid_t> children;
    // All start together when the gate closes.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    for (int k = 0; k < 200; ++k) {
        pid_t pid = fork();
        if (pid == 0) {
            // A read on the pipe ends only when no process holds the write end. Each child must
            // drop its inherited copy, or the children would wait for one another for ever.
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) > 0) {
            }
            std::string line = "line " + std::to_string(k) + " " + padding;
            // _exit ends the child without running the rest of the test or its teardown; the exit
            // status alone carries the outcome to the parent.
            _exit(append_to_log(RESULT_HEADER, line).empty() ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // Nothing is ever written to the pipe: this close, after the last fork, is what lets the reads
    // return 0.
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines = lines_of(contents("class.log"));
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines[0], RESULT_HEADER);
    std::vector<bool> seen(200, false);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::stringstream in(lines[k]);
        std::string word, tail;
        int number = -1;
        in >> word >> number >> tail;
        // A line torn or mixed with another fails here, by its first word, its number or the
        // length of its padding.
        ASSERT_TRUE(word == "line" && number >= 0 && number < 200 && tail == padding) << lines[k];
        seen[number] = true;
    }
    // With 200 lines after the header, 200 different numbers mean that none was lost and none
    // written twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 200);
}
