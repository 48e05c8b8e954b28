#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "classroom/report.h"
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
        // Nothing a terminal would act on reaches a teacher's `cat` or `tail -f` of the log.
        {"\x1b[2Jgone", "\\x1b[2Jgone"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\xc2\\x9b2J"},
        {"turned \xe2\x80\xae", "turned \\xe2\\x80\\xae"},
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
        {"caf\xc3\xa9 \\x41", "caf\xc3\xa9 \\\\x41"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_field(c.text), c.field) << c.text;
        result.title = c.text;
        result.missed = {c.text};
        std::string line = result_line(result);
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.text;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << c.text;
        EXPECT_EQ(
            std::count_if(line.begin(), line.end(),
                          [](unsigned char b) { return b != '\t' && (b < 0x20 || b == 0x7f); }),
            0)
            << c.text;
        // The report gets back the very text, and reads the old lines' escapes as before.
        ClassReport report = read_class_log(std::string(RESULT_HEADER) + "\n" + line, "log");
        ASSERT_EQ(report.quizzes.size(), 1u) << c.text;
        EXPECT_EQ(report.quizzes[0].title, c.text);
        ASSERT_EQ(report.quizzes[0].most_missed.size(), 1u) << c.text;
        EXPECT_EQ(report.quizzes[0].most_missed[0].prompt, c.text);
    }
}

// However large a quiz file's texts (a title of a million backslashes, prompts of half a
// megabyte), a board's line is a few kilobytes: each field cut, and marked so, between whole
// characters and escapes.
TEST_F(ResultsTest, ALineHasABoundedSizeWhateverTheQuizHolds) {
    BoardResult result{"2026-12-19T09:30:00+01:00",
                       "ann",
                       std::string(1000000, '\\'),
                       "PLANETS.DAT",
                       20,
                       0,
                       0,
                       42,
                       {}};
    for (int k = 0; k < 20; ++k)
        result.missed.push_back(k % 2 == 0 ? std::string(500000, '\x1b')
                                           : std::string(200000, 'x') + "\xe2\x82\xac");
    std::string line = result_line(result);
    EXPECT_LT(line.size(), MOST_LINE_BYTES);
    ClassReport report = read_class_log(std::string(RESULT_HEADER) + "\n" + line, "log");
    ASSERT_EQ(report.quizzes.size(), 1u);
    ASSERT_TRUE(report.problems.empty()) << report.problems[0];
    const std::string& title = report.quizzes[0].title;
    EXPECT_TRUE(title.ends_with(CUT_MARK)) << title;
    EXPECT_EQ(title.find_first_not_of('\\'), title.size() - CUT_MARK.size()) << title;
    ASSERT_EQ(report.quizzes[0].most_missed.size(), 2u);
    for (const MissedItem& missed : report.quizzes[0].most_missed) {
        EXPECT_TRUE(missed.prompt.ends_with(CUT_MARK)) << missed.prompt;
        EXPECT_EQ(missed.times, 1);  // a prompt ten times over, missed on one board
    }
    // A cut never splits a character or an escape.
    EXPECT_EQ(log_field("ab\xe2\x82\xac\xe2\x82\xac", 7), "ab...");
    EXPECT_EQ(log_field("ab\xe2\x82\xac", 5), "ab\xe2\x82\xac");
    EXPECT_EQ(log_field("\x1b\x1b\x1b", 8), "\\x1b...");
}

// The board's line holds the title as the menu shows it and each prompt as the board does,
// with the mark where the screen cut them.
TEST_F(ResultsTest, TheLineHoldsTheTextsAsTheirScreensShowThem) {
    Quiz quiz;
    quiz.item_count = 2;
    quiz.item(1) = {std::string(25, 'p') + "\xc3\xa9", "a", "b"};
    quiz.item(2) = {
        "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97"
        "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2",
        "c", "d"};
    BoardResult result =
        board_result(quiz, std::string(31, 't') + "\xc3\xa9t\xc3\xa9", "Q.DAT", {}, 1000);
    EXPECT_EQ(result.title, std::string(31, 't') + "...");
    ASSERT_EQ(result.missed.size(), 2u);
    EXPECT_EQ(result.missed[0], std::string(20, 'p') + "...");
    // Ten wide characters fill the board's twenty columns; the eleventh is cut.
    EXPECT_EQ(result.missed[1], quiz.item(2).prompt.substr(0, 30) + "...");
    quiz.item(1).prompt = std::string(20, 'q');
    EXPECT_EQ(board_result(quiz, "Short", "Q.DAT", {}, 1000).missed[0], std::string(20, 'q'));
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

TEST_F(ResultsTest, ALogThatCannotBeWrittenIsSaidAtEveryBoardAndTheTurnGoesOn) {
    const std::string name = "a-folder-where-the-log-was-to-be";
    std::filesystem::create_directory(name);
    use_result_log(name);
    seed_random(1);
    // The notice takes a key each time: no board that went unrecorded ends as a recorded one.
    for (int turn = 1; turn <= 2; ++turn) {
        std::vector<std::string> keys = {keys::ENTER, keys::ESC, "x"};
        for (const char* key : {"x", "\r", "\r", "\r"}) keys.push_back(key);
        ScriptedDevice& d = script(keys);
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
        EXPECT_TRUE(told) << turn;
    }
}

// Learners finishing at once: every line arrives whole, a header first.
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
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) > 0) {
            }
            std::string line = "line " + std::to_string(k) + " " + padding;
            _exit(append_to_log(RESULT_HEADER, line) ? 1 : 0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines = lines_of(contents("class.log"));
    EXPECT_EQ(lines[0], RESULT_HEADER);
    // No lock decides who is first: writers that all found the log new each write the header,
    // which the report takes as a header wherever it stands.
    std::erase(lines, RESULT_HEADER);
    ASSERT_EQ(lines.size(), 200u);
    std::vector<bool> seen(200, false);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::stringstream in(lines[k]);
        std::string word, tail;
        int number = -1;
        in >> word >> number >> tail;
        ASSERT_TRUE(word == "line" && number >= 0 && number < 200 && tail == padding) << lines[k];
        seen[number] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 200);
}
