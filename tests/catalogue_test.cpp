#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

using CatalogueTest = HeadlessTest;

TEST_F(CatalogueTest, ReadsEntriesOnOneLineOrTwo) {
    // The heading lines may hold anything, the space before the 3 is skipped, quotes keep the
    // comma inside a title, and -42 serves as well as 0 for the closing number.
    write_file("UTILITY.DAT",
               "\x1B[2J anything at all\r\n,,,\r\n 3\r\nCapitals,CAPS.DAT\r\n"
               "\"Words, French\",\"W.DAT\"\r\nPlanets\r\nplanets.dat\r\n-42\r\n");
    Catalogue catalogue;
    load_catalogue(catalogue);
    ASSERT_EQ(catalogue.count, 3);
    EXPECT_EQ(catalogue.entry(1).title, "Capitals");
    EXPECT_EQ(catalogue.entry(1).file_name, "CAPS.DAT");
    EXPECT_EQ(catalogue.entry(2).title, "Words, French");
    EXPECT_EQ(catalogue.entry(2).file_name, "W.DAT");
    EXPECT_EQ(catalogue.entry(3).title, "Planets");
    EXPECT_EQ(catalogue.entry(3).file_name, "planets.dat");
}

TEST_F(CatalogueTest, BadCataloguesStopAndLeaveTheOldOneAlone) {
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {"a\nb\n0\n0\n", "UTILITY.DAT:3: the catalogue lists 0 quizzes; it must list 1 to 12"},
        {"a\nb\n13\n", "UTILITY.DAT:3: the catalogue lists 13 quizzes; it must list 1 to 12"},
        {"a\nb\n2.5\n", "UTILITY.DAT:3: the catalogue lists 2.5 quizzes; it must list 1 to 12"},
        {"a\nb\n2\nOne,1.DAT\nTwo\n",
         "UTILITY.DAT:6: the file ends before the file name of quiz 2"},
        {"a\nb\n1\nOne,1.DAT\n", "UTILITY.DAT:5: the file ends before the closing number"},
        {"a\nb\n1\nOne,1.DAT\nend\n", "UTILITY.DAT:5: the closing number is not a number: \"end\""},
        {"a\nb\n", "UTILITY.DAT:3: the file ends before the number of quizzes"},
        {"a\nb\n1e30\n", "UTILITY.DAT:3: the catalogue lists 1E+30 quizzes; it must list 1 to 12"},
        {"x\ny\n1\n\"Quiz,QUIZ.DAT\n0\n",
         "UTILITY.DAT:4: the title of quiz 1 has no closing quote"},
        {std::string("\xFF\xFE\0\0\x01\x02,\x03", 8),
         "UTILITY.DAT: is UTF-16 (little-endian), which the program cannot read; save it as "
         "UTF-8"},
    };
    for (const Case& c : cases) {
        write_file("UTILITY.DAT", c.content);
        Catalogue catalogue;
        // An old entry to lose: a loader that filled the catalogue as it read would change it
        // before failing.
        catalogue.count = 1;
        catalogue.entry(1) = {"Old", "OLD.DAT"};
        try {
            load_catalogue(catalogue);
            ADD_FAILURE() << "loaded: " << c.content;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
        EXPECT_EQ(catalogue.count, 1);
        EXPECT_EQ(catalogue.entry(1).title, "Old");
    }
}

TEST_F(CatalogueTest, AMissingCatalogueIsNamed) {
    Catalogue catalogue;
    try {
        load_catalogue(catalogue);
        ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "UTILITY.DAT: cannot open: No such file or directory");
    }
}
