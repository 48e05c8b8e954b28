#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "presenter/presenter.h"
#include "support.h"

using HostileFilesTest = HeadlessTest;

namespace {

const std::string CATALOGUE = "x\ny\n1\nQuiz,QUIZ.DAT\n0\n";

}  // namespace

// Each file gives the sound result or one message naming the file, the line and the problem.
TEST_F(HostileFilesTest, QuizFilesGiveAResultOrOneClearFailure) {
    struct Case {
        const char* name;
        std::string content;
        std::string message;  // empty: the quiz loads
    } cases[] = {
        {"a 10 MB single line", std::string(10 << 20, 'x'),
         "QUIZ.DAT: is larger than 1 MiB; it cannot be a quiz or catalogue"},
        {"binary bytes",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                     20),
         "QUIZ.DAT:2: the file ends before the right heading"},
        {"nul bytes inside lines", std::string("L\0R\nR\n1\np\0q\na\0b\n", 16), ""},
        {"count 1e30", "L\nR\n1e30\n",
         "QUIZ.DAT:3: the quiz has 1E+30 items; it must have 1 to 20"},
        {"count -5", "L\nR\n-5\n", "QUIZ.DAT:3: the quiz has -5 items; it must have 1 to 20"},
        {"count 3.5", "L\nR\n3.5\n", "QUIZ.DAT:3: the quiz has 3.5 items; it must have 1 to 20"},
        {"only line ends", std::string(5000, '\n'),
         "QUIZ.DAT:5001: the file ends before the number of items"},
        {"a lone carriage return is text", "L\rR\nX\n1\np\na\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("QUIZ.DAT", c.content);
        Quiz quiz;
        try {
            load_quiz("QUIZ.DAT", quiz);
            EXPECT_EQ(c.message, "") << "loaded";
            EXPECT_EQ(quiz.item_count, 1);
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}

TEST_F(HostileFilesTest, NamesInTheCatalogueAreOpenedAsNamed) {
    std::filesystem::create_directories("inner");
    write_file("inner/UP.DAT", "L\nR\n1\nup\nthere\n");
    std::string absolute = (std::filesystem::current_path() / "inner" / "UP.DAT").string();
    struct Case {
        const char* name;
        std::string file_name;
        std::string message;  // empty: the quiz loads
    } cases[] = {
        {"a relative path", "inner/UP.DAT", ""},
        {"a path with ..", "inner/../inner/UP.DAT", ""},
        {"an absolute path", absolute, ""},
        {"a folder", "inner", "inner: cannot open: it is a folder, not a file"},
        {"the catalogue itself", "UTILITY.DAT",
         "UTILITY.DAT:3: the quiz has 0 items; it must have 1 to 20"},
        {"a control sequence in the name", "\x1B]2;pwned\x07",
         "\\x1b]2;pwned\\x07: cannot open: No such file or directory"},
    };
    write_file("UTILITY.DAT", "x\ny\n0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quiz quiz;
        try {
            load_quiz(c.file_name, quiz);
            EXPECT_EQ(c.message, "") << "loaded";
            EXPECT_EQ(quiz.item(1).answer, "there");
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}

TEST_F(HostileFilesTest, CataloguesGiveAResultOrOneClearFailure) {
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    } cases[] = {
        {"a quoted title with no closing quote", "x\ny\n1\n\"Quiz,QUIZ.DAT\n0\n",
         "UTILITY.DAT:4: the title of quiz 1 has no closing quote"},
        {"a count of 1e30", "x\ny\n1e30\n",
         "UTILITY.DAT:3: the catalogue lists 1E+30 quizzes; it must list 1 to 12"},
        {"binary bytes", std::string("\xFF\xFE\0\0\x01\x02,\x03", 8),
         "UTILITY.DAT:2: the file ends before its second line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("UTILITY.DAT", c.content);
        Catalogue catalogue;
        try {
            load_catalogue(catalogue);
            ADD_FAILURE() << "loaded";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}

TEST_F(HostileFilesTest, AFileThatCannotBeReadIsNamedWithTheReason) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    write_file("QUIZ.DAT", CATALOGUE);
    chmod("QUIZ.DAT", 0);
    Quiz quiz;
    try {
        load_quiz("QUIZ.DAT", quiz);
        ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "QUIZ.DAT: cannot open: Permission denied");
    }
}
