#include "checker/check.h"

#include <map>

#include "support.h"

using CheckTest = HeadlessTest;

namespace {

const std::string GOOD_QUIZ = "LEFT\nRIGHT\n2\nprompt one\nanswer one\nprompt two\nanswer two\n";

std::string catalogue_naming(const std::string& entries, int count = 1) {
    return "Catalogue\nfor tests\n" + std::to_string(count) + "\n" + entries + "0\n";
}

std::vector<std::string> lines_of(const CheckReport& report) {
    std::vector<std::string> out;
    for (const Problem& problem : report.problems) out.push_back(problem.text_line());
    return out;
}

}  // namespace

TEST_F(CheckTest, EveryProblemIsReportedOnceWithItsFileAndLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> expected;
    } cases[] = {
        {"no catalogue",
         {},
         {"UTILITY.DAT: does not exist; the program reads its catalogue from it"}},
        {"too many quizzes",
         {{"UTILITY.DAT", "a\nb\n13\n"}},
         {"UTILITY.DAT:3: the number of quizzes is 13; it must be 1 to 12"}},
        {"no quizzes",
         {{"UTILITY.DAT", "a\nb\n0\n0\n"}},
         {"UTILITY.DAT:3: the number of quizzes is 0; it must be 1 to 12"}},
        {"a count that is not whole",
         {{"UTILITY.DAT", "a\nb\n1.5\n"}},
         {"UTILITY.DAT:3: the number of quizzes is not a whole number: 1.5"}},
        {"a count that is no number",
         {{"UTILITY.DAT", "a\nb\nsome\n"}},
         {"UTILITY.DAT:3: the number of quizzes is not a number: \"some\""}},
        {"too few lines",
         {{"UTILITY.DAT", "a\nb\n2\nOne,Q.DAT\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:5: the file ends before the title of quiz 2"}},
        {"extra lines",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n") + "\nTwo,R.DAT\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:7: extra text after the closing number; the program never reads it"}},
        {"a title too wide",
         {{"UTILITY.DAT", catalogue_naming("A title that is far too long for it,Q.DAT\n")},
          {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:4: title is 35 characters; the menu shows 31"}},
        {"a missing quiz",
         {{"UTILITY.DAT", catalogue_naming("One\nNONE.DAT\n")}},
         {"UTILITY.DAT:5: the quiz file NONE.DAT does not exist"}},
        {"a name in another letter case",
         {{"UTILITY.DAT", catalogue_naming("States,STATES.DAT\n")}, {"states.dat", GOOD_QUIZ}},
         {"UTILITY.DAT:4: the quiz file STATES.DAT does not exist; states.dat differs only in "
          "letter case, and names are read exactly"}},
        {"bytes that show otherwise",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n")},
          {"Q.DAT",
           "\xEF\xBB\xBFLEFT\nRIGHT\n2\nprompt\tone\nanswer \x07one\ncaf\x82\nanswer two\n"}},
         {"Q.DAT:1: starts with a byte-order mark; save it as UTF-8 without one",
          "Q.DAT:4: holds a tab, which shows as a circle; use spaces",
          "Q.DAT:5: holds the control character 0x07",
          "Q.DAT:6: is not UTF-8; it shows as code page 437"}},
        {"a quiz with too many items",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n")}, {"Q.DAT", "L\nR\n21\n"}},
         {"Q.DAT:3: the number of items is 21; it must be 1 to 20"}},
        {"a quiz that ends early",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n")}, {"Q.DAT", "L\nR\n2\np\na\np2\n"}},
         {"Q.DAT:7: the file ends before the answer of item 2"}},
        {"a quiz with extra lines",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n")}, {"Q.DAT", GOOD_QUIZ + "\nstray\n"}},
         {"Q.DAT:9: extra text after the last answer; the program never reads it"}},
        {"texts too wide",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n")},
          {"Q.DAT",
           "A LEFT HEADING TOO LONG\nA RIGHT ONE TOO LONG!\n1\n"
           "A prompt longer than 20\nAn answer of twenty c\n"}},
         {"Q.DAT:1: left heading is 23 characters; the board shows 20",
          "Q.DAT:2: right heading is 21 characters; the board shows 20",
          "Q.DAT:4: prompt is 23 characters; the board shows 20",
          "Q.DAT:5: answer is 21 characters; the board shows 19"}},
        {"duplicates",
         {{"UTILITY.DAT", catalogue_naming("One,Q.DAT\n")},
          {"Q.DAT", "L\nR\n3\nCow\ncalf\nWhale\ncalf\nCow\nmoo\n"}},
         {"Q.DAT:7: note: the answer \"calf\" stands on line 5 too; the two are interchangeable "
          "when scored",
          "Q.DAT:8: the prompt \"Cow\" stands on line 4 too"}},
    };
    for (const Case& c : cases) {
        std::filesystem::path folder = std::string("case-") + std::to_string(&c - cases);
        std::filesystem::create_directory(folder);
        for (const auto& [name, content] : c.files) write_file((folder / name).string(), content);
        std::vector<std::string> expected;
        for (const std::string& line : c.expected) expected.push_back(folder.string() + "/" + line);
        EXPECT_EQ(lines_of(check_folder(folder.string())), expected) << c.name;
    }
}

TEST_F(CheckTest, TheSummaryCountsProblemsNotesAndFilesAndSetsTheStatus) {
    write_file("UTILITY.DAT", catalogue_naming("One,Q.DAT\nTwo,R.DAT\n", 2));
    write_file("Q.DAT", "L\nR\n2\na\nsame\nb\nsame\n");
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(run_check(".", out), 1);
    std::rewind(out);
    char text[1024] = {};
    std::size_t got = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, got),
              "UTILITY.DAT:5: the quiz file R.DAT does not exist\n"
              "Q.DAT:7: note: the answer \"same\" stands on line 5 too; the two are "
              "interchangeable when scored\n"
              ".: 1 problem and 1 note in 2 files\n");
}

TEST_F(CheckTest, TheSampleFolderIsClean) {
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(run_check(QUORVANE_SAMPLES, out), 0);
    std::fclose(out);
    for (const Problem& problem : check_folder(QUORVANE_SAMPLES).problems) {
        EXPECT_TRUE(problem.note) << problem.text_line();
    }
}
