/*
 * Writes quiz folders to disk, runs the checker over them and compares its findings with the exact
 * lines expected. The folders are put together from catalogue_naming, GOOD_QUIZ and
 * write_successor, so that a case reports what it spoils and nothing else. check_folder returns
 * the problems themselves; run_check prints them with a summary and returns the exit status. The
 * corpus test holds the checker to the loaders load_catalogue and load_quiz, so an error reworded
 * on one side has to be reworded on the other.
 */
#include "authoring/check.h"

#include <fstream>
#include <iterator>
#include <map>

#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

using CheckTest = HeadlessTest;

namespace {

// A successor as learners need it: one they can run.
void write_successor(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\n", file);
    std::fclose(file);
    // fopen creates the file without execute permission, and the checker warns of a MAINMENU that
    // cannot be run.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The advice that follows "the file ends before ..." for catalogues and quizzes alike.
const std::string TOO_SHORT =
    "the file has fewer lines than its numbers ask for: add what is missing, or lower the number";

const std::string GOOD_QUIZ = "LEFT\nRIGHT\n2\nprompt one\nanswer one\nprompt two\nanswer two\n";

std::string catalogue_naming(const std::string& entries, int count = 1) {
    return "Catalogue\nfor tests\n" + std::to_string(count) + "\n" + entries + "0\n";
}

// The text in UTF-16, with or without its byte-order mark.
std::string utf16(const std::string& text, bool big_endian, bool mark) {
    std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : text) {
        // Each character gains a zero byte, which is right for ASCII only: 'L' becomes 00 4C
        // big-endian and 4C 00 little-endian. The braces make a string of these two characters;
        // parentheses would take the first as a length.
        out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

// Keeps the order of the report, so the comparisons below check the order of the problems as well.
std::vector<std::string> lines_of(const CheckReport& report) {
    std::vector<std::string> out;
    for (const Problem& problem : report.problems) out.push_back(problem.text_line());
    return out;
}

}  // namespace

TEST_F(CheckTest, EveryProblemIsReportedOnceWithItsFileAndLine) {
    const std::string one_quiz = catalogue_naming("One,Q.DAT\n");
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> expected;
    } cases[] = {
        {"no catalogue",
         {},
         {"UTILITY.DAT: does not exist; the program reads its catalogue from it, so write one "
          "(see the manual page) or run the program in the quiz folder"}},
        {"counts out of range or not whole",
         {{"UTILITY.DAT", "a\nb\n13\n"}},
         {"UTILITY.DAT:3: the catalogue lists 13 quizzes; it must list 1 to 12; count the entries "
          "again, or split them over two folders"}},
        {"a count that is no number",
         {{"UTILITY.DAT", "a\nb\nsome\n"}},
         {"UTILITY.DAT:3: the number of quizzes is not a number: \"some\"; write it in digits, "
          "such as 12"}},
        {"too few lines",
         {{"UTILITY.DAT", "a\nb\n2\nOne,Q.DAT\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:5: the file ends before the title of quiz 2; " + TOO_SHORT}},
        {"extra lines",
         {{"UTILITY.DAT", one_quiz + "\nTwo,R.DAT\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:7: warning: extra text after the closing number; the program never reads "
          "it, so remove it or count it among the quizzes"}},
        {"a title with an unquoted comma",
         {{"UTILITY.DAT", catalogue_naming("Capitals, Europe,CAPS.DAT\nRivers,R.DAT\n", 2)},
          {"CAPS.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:4: holds more than a title and a file name; a title holding a comma must "
          "be put in double quotes"}},
        {"titles too wide, repeated, and out of line order",
         {{"UTILITY.DAT",
           catalogue_naming("A title that is far too long for it,Q.DAT\nTwo\n\nQ.DAT\nTwo,Q.DAT\n",
                            3)},
          {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:4: warning: title is 35 columns wide; the menu shows 31, so shorten it",
          "UTILITY.DAT:8: note: the title \"Two\" stands on line 5 too; give each quiz a title of "
          "its own"}},
        {"an empty file name",
         {{"UTILITY.DAT", catalogue_naming("One,\"\"\n")}},
         {"UTILITY.DAT:4: warning: the file name of quiz 1 is empty, so the quiz cannot be "
          "opened; put its file name after its title"}},
        {"a missing quiz",
         {{"UTILITY.DAT", catalogue_naming("One\nNONE.DAT\n")}},
         {"NONE.DAT: cannot open: No such file or directory; correct the name, or add the file"}},
        {"a name in another letter case",
         {{"UTILITY.DAT", catalogue_naming("States,STATES.DAT\n")}, {"states.dat", GOOD_QUIZ}},
         {"STATES.DAT: cannot open: No such file or directory; states.dat differs only in letter "
          "case, and names are read exactly; rename the file, or correct the name"}},
        {"a folder named",
         {{"UTILITY.DAT", catalogue_naming("Sub,sub\n")}, {"sub/", ""}},
         {"sub: cannot open: it is a folder, not a file; name a file, not a folder"}},
        {"bytes that show otherwise",
         {{"UTILITY.DAT", one_quiz},
          {"Q.DAT",
           "\xEF\xBB\xBFLEFT\nRIGHT\n2\nprompt\tone\nanswer \x07one\ncaf\x82\nanswer\r two\n"}},
         {"Q.DAT:1: note: starts with a byte-order mark, which the program skips; nothing to do",
          "Q.DAT:4: warning: holds a tab, which shows as a circle; use spaces",
          "Q.DAT:5: warning: holds the control character 0x07, which shows as a symbol; remove it",
          "Q.DAT:6: warning: is not UTF-8 (perhaps Latin-1 or Windows-1252), so it shows as code "
          "page 437; save the file as UTF-8",
          "Q.DAT:7: warning: holds a carriage return that does not end the line; remove it"}},
        {"UTF-16 with a mark, little-endian",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", utf16(GOOD_QUIZ, false, true)}},
         {"Q.DAT: is UTF-16 (little-endian), which the program cannot read; save it as UTF-8"}},
        {"UTF-16 without a mark, big-endian",
         {{"UTILITY.DAT", utf16(one_quiz, true, false)}},
         {"UTILITY.DAT: is UTF-16 (big-endian), which the program cannot read; save it as UTF-8"}},
        {"lines ended by a carriage return alone",
         {{"UTILITY.DAT", "a\rb\r1\rOne,Q.DAT\r0\r"}},
         {"UTILITY.DAT:1: warning: its lines end with a carriage return alone, which the program "
          "does not take as a line end; save it with LF or CR LF line ends",
          "UTILITY.DAT:2: the file ends before its second line; " + TOO_SHORT}},
        {"a quiz with too many items",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", "L\nR\n21\n"}},
         {"Q.DAT:3: the quiz has 21 items; it must have 1 to 20; count the items again, or split "
          "them over two quizzes"}},
        {"a quiz that ends early",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", "L\nR\n2\np\na\np2\n"}},
         {"Q.DAT:7: the file ends before the answer of item 2; " + TOO_SHORT}},
        {"a quiz with extra lines",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", GOOD_QUIZ + "\nstray\n"}},
         {"Q.DAT:9: warning: extra text after the last answer; the program never reads it, so "
          "remove it or count it among the items"}},
        {"texts too wide",
         {{"UTILITY.DAT", one_quiz},
          {"Q.DAT",
           "A LEFT HEADING TOO LONG\nA RIGHT ONE TOO LONG!\n1\n"
           "A prompt longer than 20\nAn answer of twenty c\n"}},
         {"Q.DAT:1: warning: left heading is 23 columns wide; the board shows 20, so shorten it",
          "Q.DAT:2: warning: right heading is 21 columns wide; the board shows 20, so shorten it",
          "Q.DAT:4: warning: prompt is 23 columns wide; the board shows 20, so shorten it",
          "Q.DAT:5: warning: answer is 21 columns wide; the board shows 19, so shorten it"}},
        {"a count lower than the entries, one to a line",
         {{"UTILITY.DAT", "a\nb\n1\nSpain,Q.DAT\nFrance,Q.DAT\n0\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:3: the number of quizzes is 1, but 2 entries follow it; make it 2"}},
        {"a count lower than the entries, on two lines each",
         {{"UTILITY.DAT", "a\nb\n2\nSpain\nQ.DAT\nFrance\nQ.DAT\nPeru\nQ.DAT\n0\n"},
          {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:3: the number of quizzes is 2, but 3 entries follow it; make it 3"}},
        {"a title and file name parted by a tab",
         {{"UTILITY.DAT", "a\nb\n2\nSpain\tQ.DAT\nFrance,Q.DAT\n0\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:4: holds a tab between the title and the file name; separate the title and "
          "the file name with a comma"}},
        {"a tab in a title the catalogue reads past",
         {{"UTILITY.DAT", "a\nb\n1\nOne\tmore,Q.DAT\n0\n"}, {"Q.DAT", GOOD_QUIZ}},
         {"UTILITY.DAT:4: warning: holds a tab, which shows as a circle; if it parts the title "
          "from the file name, separate the title and the file name with a comma"}},
        {"both headings on one line, parted by a tab",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", "COUNTRY\tCAPITAL\n1\nSpain\nMadrid\n"}},
         {"Q.DAT:1: holds both headings, parted by a tab; put each heading on its own line"}},
        {"a tab in a heading the quiz reads past",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", "LEFT\tSIDE\nRIGHT\n1\np\na\n"}},
         {"Q.DAT:1: warning: holds a tab, which shows as a circle; use spaces"}},
        {"duplicates",
         {{"UTILITY.DAT", one_quiz}, {"Q.DAT", "L\nR\n3\nCow\ncalf\nWhale\ncalf\nCow\nmoo\n"}},
         {"Q.DAT:7: note: the answer \"calf\" stands on line 5 too; the two are interchangeable "
          "when scored, so nothing to do if that is meant",
          "Q.DAT:8: warning: the prompt \"Cow\" stands on line 4 too; the learner cannot tell the "
          "two apart, so reword one"}},
    };
    for (const Case& c : cases) {
        // The index in the table names the folder, so no case sees the files of another.
        std::filesystem::path folder = std::string("case-") + std::to_string(&c - cases);
        std::filesystem::create_directory(folder);
        // Present in each folder, even the one without a catalogue, so that no expected list needs
        // the warning about a missing MAINMENU.
        write_successor((folder / "MAINMENU").string());
        for (const auto& [name, content] : c.files) {
            // A name with a slash at its end stands for a folder, as "sub/" does in the case where
            // the catalogue names a folder as a quiz.
            if (name.ends_with('/')) {
                std::filesystem::create_directory(folder / name);
            } else {
                write_file((folder / name).string(), content);
            }
        }
        std::vector<std::string> expected;
        // The report puts the folder before the file name: Q.DAT:1 in the first folder would read
        // case-0/Q.DAT:1. For the folder "." in the later tests nothing is put before it.
        for (const std::string& line : c.expected) expected.push_back(folder.string() + "/" + line);
        // Whole lists are compared, so a surplus problem fails too. In the case of the unquoted
        // comma R.DAT does not exist, yet only the catalogue's error is expected.
        EXPECT_EQ(lines_of(check_folder(folder.string())), expected) << c.name;
    }
}

TEST_F(CheckTest, TheSummaryCountsEachKindAndOnlyErrorsSetTheStatus) {
    write_successor("MAINMENU");
    write_file("UTILITY.DAT", catalogue_naming("One,Q.DAT\nTwo,R.DAT\n", 2));
    write_file("Q.DAT", "L\nR\n2\na\nsame\nb\nsame\nmore\n");
    std::FILE* out = std::tmpfile();
    // One error is enough for status 1, whatever else is found.
    EXPECT_EQ(run_check(".", out), 1);
    // A stream just written to must be repositioned before it is read, and the text is wanted from
    // its start.
    std::rewind(out);
    char text[1024] = {};
    // One byte less than the buffer, so the text stays ended by a zero; the comparison uses the
    // length read.
    std::size_t got = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, got),
              "Q.DAT:7: note: the answer \"same\" stands on line 5 too; the two are "
              "interchangeable when scored, so nothing to do if that is meant\n"
              "Q.DAT:8: warning: extra text after the last answer; the program never reads it, "
              "so remove it or count it among the items\n"
              "R.DAT: cannot open: No such file or directory; correct the name, or add the file\n"
              ".: 1 error, 1 warning and 1 note in 3 files\n");
}

TEST_F(CheckTest, WarningsAndNotesAloneLeaveTheStatusAtZero) {
    write_successor("MAINMENU");
    write_file("UTILITY.DAT", catalogue_naming("One,Q.DAT\n"));
    // The prompt is 23 columns wide where the board shows 20, a warning, and the answer "same"
    // stands twice, a note.
    write_file("Q.DAT", "LEFT\nRIGHT\n2\nA prompt longer than 20\nsame\nb\nsame\n");
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(run_check(".", out), 0);
    std::fclose(out);
    // Shows that there was a warning to overlook; without it, status 0 could mean that the checker
    // had found nothing.
    EXPECT_EQ(check_folder(".").count(Severity::warning), 1);
}

// The checker's errors for a file are exactly the program's refusal of it, in the same words.
TEST_F(CheckTest, TheCheckerRefusesWhatTheProgramRefusesOverTheFuzzCorpus) {
    int inputs = 0;
    for (const char* set : {"corpus", "regressions"}) {
        for (const char* kind : {"catalogue", "quiz"}) {
            // Four folders in all, a catalogue and a quiz one in each set. The iterator throws if
            // one is missing, which fails the test.
            std::filesystem::path folder = std::filesystem::path(QUORVANE_FUZZ_DIR) / set / kind;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().filename().string().starts_with(".")) continue;
                SCOPED_TRACE(entry.path().string());
                // Binary, because the inputs may hold any bytes and the line ends are part of what
                // is tested.
                std::ifstream in(entry.path(), std::ios::binary);
                // The inner parentheses keep this from being read as the declaration of a
                // function.
                std::string bytes((std::istreambuf_iterator<char>(in)), {});
                bool catalogue = std::string(kind) == "catalogue";
                std::string file = catalogue ? "UTILITY.DAT" : "QUIZ.DAT";
                write_file(file, bytes);
                // A quiz is checked only when the catalogue names it, so a quiz input needs a
                // valid catalogue beside it.
                if (!catalogue) write_file("UTILITY.DAT", catalogue_naming("Quiz,QUIZ.DAT\n"));
                std::vector<std::string> refusal;
                // Declared outside the try because the loop after it looks at the entries. A load
                // that fails leaves it as it was constructed, and so does a quiz input.
                Catalogue read_catalogue;
                // A loader stops at its first Failure, so the list holds one message at most, and
                // the checker may give no second error for the same file.
                try {
                    Quiz read_quiz;
                    catalogue ? load_catalogue(read_catalogue) : load_quiz(file, read_quiz);
                } catch (const Failure& failure) {
                    refusal.push_back(failure.what());
                }
                // A catalogue that names itself as a quiz is read again as one, under its name.
                bool names_itself = false;
                for (int i = 1; i <= read_catalogue.count; ++i)
                    names_itself = names_itself || read_catalogue.entry(i).file_name == file;
                // Read as a quiz, the catalogue could bring errors under its own name that
                // load_catalogue never meets, so it is neither compared nor counted.
                if (names_itself) continue;
                std::vector<std::string> errors;
                // The message is built again from file, line and text, without the advice that
                // text_line adds: the program stops at "it must list 1 to 12", where the checker
                // goes on with "count the entries again". Problems in other files, such as a quiz
                // that a fuzzed catalogue names and nobody wrote, are passed over.
                for (const Problem& problem : check_folder(".").problems) {
                    if (problem.file == file && problem.severity == Severity::error)
                        errors.push_back(Failure(problem.file, problem.line, problem.text).what());
                }
                EXPECT_EQ(errors, refusal);
                ++inputs;
            }
        }
    }
    // Empty folders would let the loops pass without comparing a thing; this fails if they hold
    // too few inputs.
    EXPECT_GT(inputs, 4);
}

TEST_F(CheckTest, TheSampleFolderIsClean) {
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(run_check(QUORVANE_SAMPLES, out), 0);
    std::fclose(out);
    // Status 0 still allows warnings, so each problem is looked at too: the samples may give rise
    // to notes but nothing more serious.
    for (const Problem& problem : check_folder(QUORVANE_SAMPLES).problems) {
        EXPECT_EQ(problem.severity, Severity::note) << problem.text_line();
    }
}

// Learners who leave start MAINMENU: without one here or on PATH they would meet an error.
TEST_F(CheckTest, AMissingSuccessorIsWarnedOf) {
    write_file("UTILITY.DAT", catalogue_naming("One,Q.DAT\n"));
    write_file("Q.DAT", GOOD_QUIZ);
    // Copied into a string at once, since setenv may invalidate the pointer that getenv returned.
    std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::filesystem::create_directory("bin");
    // PATH is cut down to one empty folder, so a MAINMENU installed on the machine cannot hide the
    // warning. The path is absolute and so does not depend on the current folder.
    setenv("PATH", (std::filesystem::current_path() / "bin").c_str(), 1);
    EXPECT_EQ(lines_of(check_folder(".")),
              std::vector<std::string>{
                  "MAINMENU: warning: is missing here and on PATH, so learners who leave will see "
                  "an error; copy the sample MAINMENU into the folder, or write one (see the "
                  "manual page)"});
    // One on PATH will do, though the quiz folder itself has none.
    write_file("bin/MAINMENU", "#!/bin/sh\n");
    std::filesystem::permissions("bin/MAINMENU", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(lines_of(check_folder(".")), std::vector<std::string>{});
    // Taken away again, so that the next findings depend on the one in the quiz folder alone.
    std::filesystem::remove("bin/MAINMENU");
    // One here that only reads, as a class folder's chmod 640 * leaves it.
    write_file("MAINMENU", "#!/bin/sh\n");
    // Replaces the permissions with 640: the file is there but has no execute bit, which brings a
    // different warning from a missing one.
    std::filesystem::permissions("MAINMENU", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read);
    EXPECT_EQ(lines_of(check_folder(".")),
              std::vector<std::string>{"MAINMENU: warning: cannot be run, so learners who leave "
                                       "will see an error; make it runnable: chmod 755 MAINMENU "
                                       "(or 750 for the class's group)"});
    // Adds to the permissions and keeps the rest, so 640 becomes 740; the owner's execute bit is
    // enough to end the warning.
    std::filesystem::permissions("MAINMENU", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(lines_of(check_folder(".")), std::vector<std::string>{});
    // PATH belongs to the whole process, and later tests would inherit the cut-down one. A failed
    // EXPECT does not leave the test, so this line is still reached.
    setenv("PATH", saved.c_str(), 1);
}
