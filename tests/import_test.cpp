#include "checker/import.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "checker/check.h"
#include "presenter/presenter.h"
#include "support.h"

using ImportTest = HeadlessTest;

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every file in the folder but the table, with its content.
std::map<std::string, std::string> folder_files(const std::string& table) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name != table) files[name] = read_text(entry.path());
    }
    return files;
}

std::string utf16le_with_mark(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

std::string rows(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "p" + std::to_string(i) + ",a" + std::to_string(i) + "\n";
    return out;
}

std::string quiz_of(int first, int last) {
    std::string out = "PROMPT\nANSWER\n" + std::to_string(last - first + 1) + "\n";
    for (int i = first; i <= last; ++i)
        out += "p" + std::to_string(i) + "\na" + std::to_string(i) + "\n";
    return out;
}

std::string twelve_entries() {
    std::string out = "Mine\nTitle, file name\n12\n";
    for (int i = 1; i <= 12; ++i) out += "Quiz " + std::to_string(i) + ",Q.DAT\n";
    return out + "0\n";
}

}  // namespace

TEST_F(ImportTest, TablesBecomeQuizFilesAndCatalogueEntries) {
    struct Case {
        const char* name;
        std::string table;  // the file name
        std::string content;
        std::function<void(ImportOptions&)> options;
        std::map<std::string, std::string> before;  // files in the folder already
        std::map<std::string, std::string> after;   // every file but the table; empty: as before
        std::string failure;                        // empty: the import succeeds
        std::vector<std::string> problems;
    } cases[] = {
        {"tab-separated, the first row naming the columns",
         "capitals.tsv",
         "Country\tCapital\nFrance\tParis\n\n  Peru \t Lima\n",
         [](ImportOptions& o) { o.header = true; },
         {},
         {{"CAPITALS.DAT", "Country\nCapital\n2\nFrance\nParis\nPeru\nLima\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\ncapitals,CAPITALS.DAT\n0\n"}},
         "",
         {}},
        {"comma-separated with quotes, doubled quotes and line ends in a field",
         "words.csv",
         "\"a, b\",\"the \"\"first\"\"\"\r\n\"two\r\nlines\",plain\r\n",
         [](ImportOptions& o) {
             o.title = "Words, odd ones";
             o.left = "WORD";
             o.right = "MEANING";
         },
         {},
         {{"WORDS.DAT", "WORD\nMEANING\n2\na, b\nthe \"first\"\ntwo lines\nplain\n"},
          {"UTILITY.DAT",
           "Quorvane catalogue\nTitle, file name\n1\n\"Words, odd ones\",WORDS.DAT\n0\n"}},
         "",
         {}},
        {"a quote inside an unquoted field is text, as study-set exports write it",
         "bio.txt",
         "TV size\ta 32\" screen\nosmosis\twater\nenzyme\tcatalyst\n",
         [](ImportOptions&) {},
         {},
         {{"BIO.DAT",
           "PROMPT\nANSWER\n3\nTV size\na 32\" screen\nosmosis\nwater\nenzyme\ncatalyst\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\nbio,BIO.DAT\n0\n"}},
         "",
         {}},
        {"a spreadsheet's CSV with CR alone at each line's end, and a measurement",
         "mac.csv",
         "Uno,One\r12\" ruler,measuring\r\"Tres\"\"\r3\",Three\r",
         [](ImportOptions&) {},
         {},
         {{"MAC.DAT", "PROMPT\nANSWER\n3\nUno\nOne\n12\" ruler\nmeasuring\nTres\" 3\nThree\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\nmac,MAC.DAT\n0\n"}},
         "",
         {}},
        {"a flashcard export with header lines and HTML",
         "deck.txt",
         "#separator:tab\n#html:true\n#columns:Front\tBack\tTags\n"
         "<b>chat</b>\tcat&nbsp;&amp;<br>kitten\tanimals\nun&#233;\tone\n",
         [](ImportOptions&) {},
         {},
         {{"DECK.DAT", "Front\nBack\n2\nchat\ncat\u00A0& kitten\nun\u00E9\none\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\ndeck,DECK.DAT\n0\n"}},
         "",
         {}},
        {"UTF-16 with a byte-order mark",
         "wide.csv",
         utf16le_with_mark("one,un\r\ntwo,deux\r\n"),
         [](ImportOptions&) {},
         {},
         {{"WIDE.DAT", "PROMPT\nANSWER\n2\none\nun\ntwo\ndeux\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\nwide,WIDE.DAT\n0\n"}},
         "",
         {}},
        {"45 rows make three even quizzes after the entries there were",
         "many.csv",
         rows(45),
         [](ImportOptions& o) { o.title = "Many"; },
         {{"UTILITY.DAT", "Mine\nkept\n1\n\" Old, one\",OLD.DAT\n7\n"}},
         {{"MANY-1.DAT", quiz_of(1, 15)},
          {"MANY-2.DAT", quiz_of(16, 30)},
          {"MANY-3.DAT", quiz_of(31, 45)},
          {"UTILITY.DAT",
           "Mine\nkept\n4\n\" Old, one\",OLD.DAT\nMany 1/3,MANY-1.DAT\nMany 2/3,MANY-2.DAT\n"
           "Many 3/3,MANY-3.DAT\n0\n"}},
         "",
         {}},
        {"rows it cannot use and texts too wide are reported",
         "odd.csv",
         "lonely\n,no prompt\nno answer,\nA prompt longer than twenty,ok\nfine,good\n",
         [](ImportOptions&) {},
         {},
         {{"ODD.DAT", "PROMPT\nANSWER\n2\nA prompt longer than twenty\nok\nfine\ngood\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\nodd,ODD.DAT\n0\n"}},
         "",
         {"odd.csv:1: warning: has one column; a row needs a prompt and then an answer, so it is "
          "left out",
          "odd.csv:2: warning: has an empty prompt, so it is left out",
          "odd.csv:3: warning: has an empty answer, so it is left out",
          "odd.csv:4: warning: prompt is 27 characters; the board shows 20, so shorten it"}},
        {"control bytes in a field are dropped, tabs become spaces",
         "bytes.csv",
         std::string("o\0n\x07"
                     "e,\"un\tdeux\"\n",
                     14),
         [](ImportOptions&) {},
         {},
         {{"BYTES.DAT", "PROMPT\nANSWER\n1\none\nun deux\n"},
          {"UTILITY.DAT", "Quorvane catalogue\nTitle, file name\n1\nbytes,BYTES.DAT\n0\n"}},
         "",
         {}},
        {"a 13th entry is refused",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"UTILITY.DAT", twelve_entries()}},
         {},
         "UTILITY.DAT: would list 13 quizzes, and a catalogue lists at most 12; nothing was "
         "written. Import into another folder, or shorten the table",
         {}},
        {"an existing quiz file is refused",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"ONE.DAT", "mine\n"}},
         {},
         "ONE.DAT: exists already; nothing was written. Give --force to replace it, or import "
         "into another folder",
         {}},
        {"with --force it is replaced, and its entry keeps its place",
         "one.csv",
         "a,b\n",
         [](ImportOptions& o) {
             o.force = true;
             o.title = "New title";
         },
         {{"ONE.DAT", "mine\n"}, {"UTILITY.DAT", "c\nd\n2\nFirst,ONE.DAT\nSecond,TWO.DAT\n0\n"}},
         {{"ONE.DAT", "PROMPT\nANSWER\n1\na\nb\n"},
          {"UTILITY.DAT", "c\nd\n2\nNew title,ONE.DAT\nSecond,TWO.DAT\n0\n"}},
         "",
         {}},
        {"a table with no usable row is refused",
         "empty.csv",
         "\n only,\n\n",
         [](ImportOptions&) {},
         {},
         {},
         "empty.csv: holds no row with a prompt and an answer; nothing was written",
         {"empty.csv:2: warning: has an empty answer, so it is left out"}},
        {"a catalogue the program refuses is left alone",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"UTILITY.DAT", "c\nd\nmany\n"}},
         {},
         "UTILITY.DAT:3: the number of quizzes is not a number: \"many\"; mend the catalogue "
         "first, as nothing was written",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
        for (const auto& [name, content] : c.before) write_file(name, content);
        write_file(c.table, c.content);
        ImportOptions options;
        options.table = c.table;
        c.options(options);
        std::vector<std::string> problems;
        try {
            ImportResult result = import_table(options);
            EXPECT_EQ(c.failure, "");
            for (const Problem& problem : result.problems) problems.push_back(problem.text_line());
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(), c.failure);
        }
        if (!c.failure.empty()) {
            EXPECT_EQ(folder_files(c.table), c.before) << "nothing is written";
            continue;
        }
        EXPECT_EQ(problems, c.problems);
        EXPECT_EQ(folder_files(c.table), c.after);
        // What it leaves, the program plays and the checker passes.
        Catalogue catalogue;
        load_catalogue(catalogue);
        for (int i = 1; i <= catalogue.count; ++i) {
            const std::string& name = catalogue.entry(i).file_name;
            if (!fs::exists(name)) continue;  // an entry the folder had before
            Quiz quiz;
            load_quiz(name, quiz);
        }
        if (c.before.empty()) {
            EXPECT_EQ(check_folder(".").count(Severity::error), 0);
        }
    }
}

// The quiz file fits under the limit and the catalogue does not: neither may be left.
TEST_F(ImportTest, AFailedWriteLeavesTheFolderAsItWas) {
    write_file("t.csv", "a,b\n");
    ImportOptions options;
    options.table = "t.csv";
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 40;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        import_table(options);
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "UTILITY.DAT: cannot write: File too large; nothing was written");
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(folder_files("t.csv"), (std::map<std::string, std::string>{}));
}

// The second quiz file cannot take its name: the first, new to the folder, goes again.
TEST_F(ImportTest, AFailedRenameTakesBackTheFilesItMade) {
    write_file("many.csv", rows(45));
    fs::create_directories("MANY-2.DAT/inside");
    ImportOptions options;
    options.table = "many.csv";
    options.force = true;
    try {
        import_table(options);
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "MANY-2.DAT: cannot write: Is a directory; nothing was written");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MANY-2.DAT", "many.csv"}));
}

// A class folder that learners read through its group: what an import writes stays theirs to
// read, whatever the importer's own group and umask.
TEST_F(ImportTest, WrittenFilesKeepTheOwnerGroupAndModeOfTheFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files to another owner and group";
    const uid_t teacher = 1;  // daemon: any owner but the importer
    const gid_t group = 100;  // users
    fs::create_directory("class");
    ASSERT_EQ(chown("class", 0, group), 0);
    fs::permissions("class", fs::perms(0750));
    write_file("class/UTILITY.DAT", "Catalogue\nfor tests\n1\nOld,OLD.DAT\n0\n");
    write_file("class/OLD.DAT", "L\nR\n1\na\nb\n");
    ASSERT_EQ(chown("class/UTILITY.DAT", teacher, group), 0);
    fs::permissions("class/UTILITY.DAT", fs::perms(0640));
    write_file("t.csv", "a,b\nc,d\n");
    ImportOptions options;
    options.table = "t.csv";
    options.folder = "class";
    mode_t previous = umask(077);
    import_table(options);
    umask(previous);
    struct Case {
        const char* file;
        uid_t owner;
    } cases[] = {{"class/UTILITY.DAT", teacher}, {"class/T.DAT", 0}};
    for (const Case& c : cases) {
        struct stat info {};
        ASSERT_EQ(stat(c.file, &info), 0) << c.file;
        EXPECT_EQ(info.st_uid, c.owner) << c.file;
        EXPECT_EQ(info.st_gid, group) << c.file;
        EXPECT_EQ(info.st_mode & 07777, 0640u) << c.file;
    }
}

// Learners who leave start MAINMENU: an import into a folder without one says so.
TEST_F(ImportTest, TheReportSaysWhenTheFolderHasNoSuccessor) {
    write_file("t.csv", "a,b\n");
    for (bool successor : {false, true}) {
        if (successor) write_file("MAINMENU", "#!/bin/sh\n");
        ImportOptions options;
        options.table = "t.csv";
        options.force = true;
        std::FILE* out = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        EXPECT_EQ(run_import(options, out, errors), 0);
        std::rewind(out);
        char text[1024] = {};
        std::string report(text, std::fread(text, 1, sizeof text - 1, out));
        std::fclose(out);
        std::fclose(errors);
        std::string note =
            ".: note: has no MAINMENU, which learners who leave start; copy the sample MAINMENU "
            "in, or write one (see the manual page)\n";
        EXPECT_EQ(report, "T.DAT: 1 item\nUTILITY.DAT: written\n" + (successor ? "" : note));
    }
}

// What stands in the folder under any name the import might use is never followed or opened:
// a link to another file, or a FIFO, at the names temporary files once had.
TEST_F(ImportTest, PlantedLinksAndFifosAreNeverFollowed) {
    write_file("t.csv", "a,b\n");
    write_file("victim", "keep me");
    for (const char* name : {"UTILITY.DAT", "T.DAT"}) {
        std::string planted = std::string(".") + name + ".import-" + std::to_string(getpid());
        fs::create_symlink("victim", planted);
    }
    ASSERT_EQ(mkfifo(".T.DAT.import-XXXXXX", 0600), 0);
    ImportOptions options;
    options.table = "t.csv";
    import_table(options);
    EXPECT_EQ(read_text("victim"), "keep me");
    for (const char* name : {"UTILITY.DAT", "T.DAT"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    }
    // The planted names are left as they were, and nothing of the import's is left beside them.
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) hidden.push_back(name);
    }
    EXPECT_EQ(hidden.size(), 3u);
}
