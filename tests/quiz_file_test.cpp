/*
 * Writes small quiz files, loads them with load_quiz and checks the fields or the exact failure
 * text, then loads each quiz that the sample catalogue lists. One test switches the process-wide
 * locale and LOCPATH, and sets them again before it compares the message.
 */
#include <bit>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

using QuizFileTest = HeadlessTest;

TEST_F(QuizFileTest, ReadsHeadingsAndWholeItemLines) {
    // The CRLF endings must vanish, while commas, quotes and leading spaces stay, since an item
    // line is taken whole.
    write_file("NOVELS.DAT",
               "NOVEL\r\nAUTHOR\r\n3\r\nWar and Peace\r\nTolstoy, Leo\r\n  \"Emma\"\r\n"
               "Austen, Jane\r\nDracula\r\nStoker, Bram\r\n");
    Quiz quiz;
    load_quiz("NOVELS.DAT", quiz);
    EXPECT_EQ(quiz.heading_left, "NOVEL");
    EXPECT_EQ(quiz.heading_right, "AUTHOR");
    ASSERT_EQ(quiz.item_count, 3);
    EXPECT_EQ(quiz.item(1).answer, "Tolstoy, Leo");
    EXPECT_EQ(quiz.item(2).prompt, "  \"Emma\"");
    EXPECT_EQ(quiz.item(3).prompt, "Dracula");
    EXPECT_EQ(quiz.item(3).answer, "Stoker, Bram");
}

TEST_F(QuizFileTest, BadQuizFilesStopWithFileLineAndProblem) {
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {"L\nR\n0\n", "Q.DAT:3: the quiz has 0 items; it must have 1 to 20"},
        {"L\nR\n21\n", "Q.DAT:3: the quiz has 21 items; it must have 1 to 20"},
        {"L\nR\n-5\n", "Q.DAT:3: the quiz has -5 items; it must have 1 to 20"},
        {"L\nR\n3.5\n", "Q.DAT:3: the quiz has 3.5 items; it must have 1 to 20"},
        {"L\nR\n1e30\n", "Q.DAT:3: the quiz has 1E+30 items; it must have 1 to 20"},
        {"L\nR\nthree\n", "Q.DAT:3: the number of items is not a number: \"three\""},
        {"L\nR\n3\np1\na1\np2\na2\np3\n", "Q.DAT:9: the file ends before the answer of item 3"},
        {"L\n", "Q.DAT:2: the file ends before the right heading"},
    };
    for (const Case& c : cases) {
        write_file("Q.DAT", c.content);
        Quiz quiz;
        try {
            load_quiz("Q.DAT", quiz);
            // Without this, a bad file that loaded would pass the test, as nothing else notices
            // that no failure was thrown.
            ADD_FAILURE() << "loaded: " << c.content;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}

// Under a locale whose decimal mark is a comma, "2.5" is still two and a half, and refused.
TEST_F(QuizFileTest, NumbersReadTheSameInEveryLocale) {
    // The locale is made here from the system's sources, since a machine may have none but C.
    std::filesystem::path locales = std::filesystem::current_path() / "locales";
    std::filesystem::create_directory(locales);
    // In this program's byte order, which an emulated one (s390x under qemu) need not share with
    // the localedef that makes it.
    std::string order =
        std::endian::native == std::endian::big ? "--big-endian" : "--little-endian";
    std::string make = "localedef " + order + " -i de_DE -f UTF-8 '" +
                       (locales / "de_DE.UTF-8").string() + "' > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make a German locale here";
    const char* given = std::getenv("LOCPATH");
    std::optional<std::string> old_path;
    // The value is copied because the setenv below may invalidate the pointer from getenv. An
    // empty optional means that LOCPATH was not set.
    if (given != nullptr) old_path = given;
    // This must come before setlocale, which looks in LOCPATH for the locale just made.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // Four item lines suit a count of 2, so a read that stopped at the point would load the file
    // and leave the message empty.
    write_file("Q.DAT", "L\nR\n2.5\na\nb\nc\nd\n");
    Quiz quiz;
    std::string message;
    try {
        load_quiz("Q.DAT", quiz);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    if (old_path) {
        setenv("LOCPATH", old_path->c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(message, "Q.DAT:3: the quiz has 2.5 items; it must have 1 to 20");
}

TEST_F(QuizFileTest, TheSampleFolderLoadsAndFitsTheScreens) {
    // The catalogue's files are opened by relative name, so the sample folder has to be the
    // working directory first.
    std::filesystem::current_path(QUORVANE_SAMPLES);
    Catalogue catalogue;
    load_catalogue(catalogue);
    EXPECT_GE(catalogue.count, 6);
    auto width = [](const std::string& text) { return glyphs_of(text).size(); };
    std::set<int> sizes;
    for (int i = 1; i <= catalogue.count; ++i) {
        // A title has columns 10 to 40 of the menu row, 31 in all, and a longer one would be cut.
        EXPECT_LE(width(catalogue.entry(i).title), 31u) << catalogue.entry(i).title;
        Quiz quiz;
        load_quiz(catalogue.entry(i).file_name, quiz);
        sizes.insert(quiz.item_count);
        EXPECT_LE(width(quiz.heading_left), 20u) << catalogue.entry(i).file_name;
        EXPECT_LE(width(quiz.heading_right), 20u) << catalogue.entry(i).file_name;
        for (int k = 1; k <= quiz.item_count; ++k) {
            EXPECT_LE(width(quiz.item(k).prompt), 20u) << quiz.item(k).prompt;
            EXPECT_LE(width(quiz.item(k).answer), 19u) << quiz.item(k).answer;
        }
    }
    // The set is ordered, so its ends are the smallest and largest quiz; 20 is the most that
    // load_quiz accepts.
    EXPECT_EQ(*sizes.begin(), 5);
    EXPECT_EQ(*sizes.rbegin(), 20);
}
