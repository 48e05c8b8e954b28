/*
 * Writes damaged, oddly encoded or oddly named files and loads them through load_quiz, expecting
 * either a quiz or a Failure with exactly the given text. The first test also runs check_folder
 * over the same quiz, so that loader and checker cannot drift apart. The second keeps the content
 * plain and varies the name passed to the loader.
 */
#include <filesystem>

#include "authoring/check.h"
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

using HostileFilesTest = HeadlessTest;

// Each file gives the sound result or one message naming the file, the line and the problem.
TEST_F(HostileFilesTest, QuizFilesGiveAResultOrOneClearFailure) {
    // Strings holding NUL bytes give their length, or they would end at the first NUL. Literals
    // are split where the next character would join the escape before it: \0 followed by 1 would
    // read as \01.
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
        {"only line ends", std::string(5000, '\n'),
         "QUIZ.DAT:5001: the file ends before the number of items"},
        {"a lone carriage return is text", "L\rR\nX\n1\np\na\n", ""},
        {"code page 437 that starts as a UTF-16 mark would", "\xFF\xFEL\nR\n1\np\na\n", ""},
        {"UTF-16 without a mark",
         std::string("L\0\n\0R\0\n\0"
                     "1\0\n\0p\0\n\0a\0\n\0",
                     20),
         "QUIZ.DAT: is UTF-16 (little-endian), which the program cannot read; save it as UTF-8"},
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
        // The checker refuses exactly what the program refuses.
        write_file("UTILITY.DAT", "x\ny\n1\nQuiz,QUIZ.DAT\n0\n");
        std::vector<std::string> errors;
        for (const Problem& problem : check_folder(".").problems) {
            // Problems of another severity do not count as a refusal. Each error is rebuilt as a
            // Failure so that its text has the same form as the loader's.
            if (problem.severity == Severity::error)
                errors.push_back(Failure(problem.file, problem.line, problem.text).what());
        }
        // The whole list is compared: a refused quiz must give one error and no second, a loaded
        // one none.
        EXPECT_EQ(errors, c.message.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.message});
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
            // The answer from inner/UP.DAT shows that each form of the path reached that file.
            EXPECT_EQ(quiz.item(1).answer, "there");
        } catch (const Failure& failure) {
            // Control bytes in a name must arrive spelled out: byte 1B as the four characters
            // \x1b.
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}
