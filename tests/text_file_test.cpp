/*
 * Drives the text reader through tables of small files: each case writes a file, opens it and runs
 * a list of reads in order against the one file that open_text leaves current. The reads take no
 * file argument, so every open_text that succeeds is paired with a close_text before the next
 * case. Good input is compared value by value, bad input by the full text of the Failure it
 * throws, and files that cannot be opened by message and exit status.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support.h"

using namespace quorvane;

using TextFileTest = HeadlessTest;

namespace {

// The kinds of read a case can ask for; run_step turns each into a call on the open file.
enum Read { LINE, FIELD, NUMBER };

struct Step {
    Read read;
    std::string expected;  // for numbers, the number as print_number shows it
};

struct GoodCase {
    const char* name;
    // A std::string, not a C string, so that a case can hold a nul byte: std::string("a\0b\n", 4)
    // keeps all four bytes, where a bare literal would end after "a".
    std::string content;
    std::vector<Step> steps;
};

// Brings the three reads to one type, text, so a table can mix them. Numbers pass through
// number_text, which puts a space or a minus sign in front and a space behind: 7 becomes " 7 " and
// -3 becomes "-3 ".
std::string run_step(Read read) {
    switch (read) {
        case LINE:
            return read_line();
        case FIELD:
            return read_field();
        case NUMBER:
            return number_text(read_number());
    }
    return "";
}

}  // namespace

TEST_F(TextFileTest, ReadsLinesFieldsAndNumbers) {
    const GoodCase cases[] = {
        {"lf and crlf line ends",
         "one\r\ntwo\nthree",
         {{LINE, "one"}, {LINE, "two"}, {LINE, "three"}}},
        {"byte-order mark is not text",
         "\xEF\xBB\xBFHeading\nx\n",
         {{LINE, "Heading"}, {LINE, "x"}}},
        {"ctrl+z ends the file",
         "a\nb\n\x1A"
         "garbage",
         {{LINE, "a"}, {LINE, "b"}}},
        {"a line keeps commas, quotes and spaces", "  \"a\", b  \n", {{LINE, "  \"a\", b  "}}},
        {"empty lines are lines", "\n\nx\n", {{LINE, ""}, {LINE, ""}, {LINE, "x"}}},
        {"two fields on a line", "Capitals,CAPS.DAT\n", {{FIELD, "Capitals"}, {FIELD, "CAPS.DAT"}}},
        {"two fields on two lines",
         "Capitals\r\nCAPS.DAT\r\n",
         {{FIELD, "Capitals"}, {FIELD, "CAPS.DAT"}}},
        {"quoted field with a comma",
         "\"Words, French\",W.DAT\n",
         {{FIELD, "Words, French"}, {FIELD, "W.DAT"}}},
        {"spaces around fields", "   Title   ,  F.DAT  \n", {{FIELD, "Title"}, {FIELD, "F.DAT"}}},
        {"empty lines before an item", "\n\n  7\n", {{NUMBER, " 7 "}}},
        {"numbers",
         "12\n-3, 2.5\n+4\n1e3\n",
         {{NUMBER, " 12 "},
          {NUMBER, "-3 "},
          {NUMBER, " 2.5 "},
          {NUMBER, " 4 "},
          {NUMBER, " 1000 "}}},
        {"number then line",
         "3\nprompt, with comma\n",
         {{NUMBER, " 3 "}, {LINE, "prompt, with comma"}}},
        {"nul bytes stay in the text", std::string("a\0b\n", 4), {{LINE, std::string("a\0b", 3)}}},
    };
    for (const GoodCase& c : cases) {
        write_file("good.txt", c.content);
        open_text("good.txt");
        // Each step starts where the last one stopped, so order matters: in "number then line" the
        // NUMBER must use up the end of its line, or the LINE after it would come back empty.
        for (const Step& step : c.steps) EXPECT_EQ(run_step(step.read), step.expected) << c.name;
        close_text();
    }
}

TEST_F(TextFileTest, BadInputStopsWithFileLineAndProblem) {
    struct BadCase {
        const char* name;
        std::string content;
        std::vector<Read> reads;
        std::string message;
    } cases[] = {
        {"read past the end",
         "one\ntwo\n",
         {LINE, LINE, LINE},
         "bad.txt:3: the file ends before a line"},
        {"empty file", "", {LINE}, "bad.txt:1: the file ends before a line"},
        {"field past the end",
         "a,b\n\n",
         {FIELD, FIELD, FIELD},
         "bad.txt:3: the file ends before a field"},
        {"not a number",
         "x\nseven\n",
         {LINE, NUMBER},
         "bad.txt:2: a number is not a number: \"seven\""},
        {"half a number", "12abc\n", {NUMBER}, "bad.txt:1: a number is not a number: \"12abc\""},
        {"hex is no number", "0x10\n", {NUMBER}, "bad.txt:1: a number is not a number: \"0x10\""},
        {"infinity", "inf\n", {NUMBER}, "bad.txt:1: a number is not a number: \"inf\""},
        {"too large for single precision",
         "1e40\n",
         {NUMBER},
         "bad.txt:1: a number is too large: 1e40"},
        {"control bytes are escaped",
         "\x1B[2J\n",
         {NUMBER},
         "bad.txt:1: a number is not a number: \"\\x1b[2J\""},
        {"no closing quote",
         "\n\"Title, F.DAT\n",
         {FIELD},
         "bad.txt:2: a field has no closing quote"},
    };
    for (const BadCase& c : cases) {
        write_file("bad.txt", c.content);
        open_text("bad.txt");
        try {
            // Results are dropped, as only the last read should throw; an earlier one that threw
            // would show in the message compared below.
            for (Read read : c.reads) run_step(read);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message) << c.name;
        }
        // Reached whether or not a read threw, since the catch ends the failure; the next case
        // reuses the same file name.
        close_text();
    }
}

TEST_F(TextFileTest, FilesThatCannotBeReadAreNamedWithTheReason) {
    std::filesystem::create_directory("FOLDER.DAT");
    // 1 << 20 is 1048576 bytes, exactly 1 MiB, so this file is one byte over the limit.
    write_file("huge.dat", std::string((1 << 20) + 1, 'x'));
    write_file("locked.dat", "x\n");
    // Must follow the write, as mode 0 takes away write permission too.
    chmod("locked.dat", 0);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"MISSING.DAT", "MISSING.DAT: cannot open: No such file or directory"},
        {"FOLDER.DAT", "FOLDER.DAT: cannot open: it is a folder, not a file"},
        {"huge.dat", "huge.dat: is larger than 1 MiB; it cannot be a quiz or catalogue"},
        {"locked.dat", "locked.dat: cannot open: Permission denied"},
    };
    for (const Case& c : cases) {
        // Permissions do not stop root from reading.
        if (c.name == std::string("locked.dat") && geteuid() == 0) continue;
        try {
            open_text(c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
            EXPECT_EQ(failure.exit_status, 1);
        }
    }
}
