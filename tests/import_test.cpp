#include "authoring/import.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <set>

#include "authoring/check.h"
#include "authoring/importing.h"
#include "child.h"
#include "presenter/presenter.h"
#include "support.h"

using ImportTest = HeadlessTest;

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every file in the folder but the table and the record of imports, with its content.
std::map<std::string, std::string> folder_files(const std::string& table,
                                                const fs::path& folder = ".") {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != table && name != ".quorvane-imports") files[name] = read_text(entry.path());
    }
    return files;
}

// As "Unicode text" is saved: UTF-16 with its mark, in either byte order.
std::string utf16(std::u16string_view text, bool big_endian = false) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

std::string catalogue_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out =
        "Quorvane catalogue\nTitle, file name\n" + std::to_string(entries.size()) + "\n";
    for (const auto& [title, file] : entries) out += title + "," + file + "\n";
    return out + "0\n";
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

// One row per kind of table, written byte for byte as the tool named writes it; each with the
// quiz files and catalogue it must give, what the report must say, and how many rows it reads.
TEST_F(ImportTest, TablesAsTheirToolsWriteThem) {
    struct Case {
        const char* name;
        std::string table;  // the file name
        std::string content;
        std::function<void(ImportOptions&)> options;
        std::map<std::string, std::string> before;  // files in the folder already
        std::map<std::string, std::string> after;   // every file but the table; empty: as before
        std::string failure;                        // empty: the import succeeds
        std::vector<std::string> problems;
        int rows_read = 0;
    } cases[] = {
        {"tab-separated, the first row naming the columns",
         "capitals.tsv",
         "Country\tCapital\nFrance\tParis\n\n  Peru \t Lima\n",
         [](ImportOptions& o) { o.header = true; },
         {},
         {{"CAPITALS.DAT", "Country\nCapital\n2\nFrance\nParis\nPeru\nLima\n"},
          {"UTILITY.DAT", catalogue_of({{"capitals", "CAPITALS.DAT"}})}},
         "",
         {},
         2},
        {"a spreadsheet's CSV UTF-8: a mark, CRLF, quotes where a field needs them",
         "words.csv",
         "\xEF\xBB\xBF\"a, b\",\"the \"\"first\"\"\"\r\n\"two\r\nlines\",plain\r\n",
         [](ImportOptions& o) {
             o.title = "Words, odd ones";
             o.left = "WORD";
             o.right = "MEANING";
         },
         {},
         {{"WORDS.DAT", "WORD\nMEANING\n2\na, b\nthe \"first\"\ntwo lines\nplain\n"},
          {"UTILITY.DAT", catalogue_of({{"\"Words, odd ones\"", "WORDS.DAT"}})}},
         "",
         {},
         2},
        {"a spreadsheet's plain CSV, in Windows-1252",
         "fr.csv",
         "caf\xE9,coffee\r\n\xDC"
         "bung,exercise\r\nStra\xDF"
         "e,street\r\n\x93"
         "Bonjour\x94 \x96 hi,greeting\r\n",
         [](ImportOptions&) {},
         {},
         {{"FR.DAT",
           "PROMPT\nANSWER\n4\ncaf\u00E9\ncoffee\n\u00DCbung\nexercise\nStra\u00DFe\nstreet\n"
           "\u201CBonjour\u201D \u2013 hi\ngreeting\n"},
          {"UTILITY.DAT", catalogue_of({{"fr", "FR.DAT"}})}},
         "",
         {"fr.csv: note: is not UTF-8, so it is read as Windows-1252, as a spreadsheet's CSV; give "
          "--encoding=NAME if it is another"},
         4},
        {"UTF-8 with a stray byte stays UTF-8",
         "stray.csv",
         "caf\xC3\xA9,coffee\n\xA0odd,x\n",
         [](ImportOptions&) {},
         {},
         {{"STRAY.DAT", "PROMPT\nANSWER\n2\ncaf\u00E9\ncoffee\n\uFFFDodd\nx\n"},
          {"UTILITY.DAT", catalogue_of({{"stray", "STRAY.DAT"}})}},
         "",
         {"stray.csv: note: is UTF-8 but for 1 byte that is not, shown as \uFFFD"},
         2},
        {"a European CSV: semicolons, decimal commas, no header",
         "eu.csv",
         "Pi;3,14159\r\nder Hund, die Hunde;the dog\r\n",
         [](ImportOptions&) {},
         {},
         {{"EU.DAT", "PROMPT\nANSWER\n2\nPi\n3,14159\nder Hund, die Hunde\nthe dog\n"},
          {"UTILITY.DAT", catalogue_of({{"eu", "EU.DAT"}})}},
         "",
         {"eu.csv: note: its rows split as evenly at a comma as at a semicolon; the semicolon was "
          "taken; give --separator=comma to take the other"},
         2},
        {"a Mac spreadsheet's CSV: CR alone at each line's end, Mac Roman, a measurement",
         "mac.csv",
         "Uno,One\rcaf\x8E,coffee\r12\" ruler,measuring\r\"Tres\"\"\r3\",Three\r",
         [](ImportOptions&) {},
         {},
         {{"MAC.DAT",
           "PROMPT\nANSWER\n4\nUno\nOne\ncaf\u00E9\ncoffee\n12\" ruler\nmeasuring\nTres\" "
           "3\nThree\n"},
          {"UTILITY.DAT", catalogue_of({{"mac", "MAC.DAT"}})}},
         "",
         {"mac.csv: note: is not UTF-8, so it is read as Mac Roman (its lines end with CR alone, "
          "as "
          "a Mac spreadsheet's CSV); give --encoding=NAME if it is another"},
         4},
        {"a spreadsheet's Unicode text: UTF-16 little-endian, tabs, CRLF",
         "wide.txt",
         utf16(u"Stra\u00DFe\tstreet\r\n\"a\tb\"\t\u65E5\u672C\r\n"),
         [](ImportOptions&) {},
         {},
         {{"WIDE.DAT", "PROMPT\nANSWER\n2\nStra\u00DFe\nstreet\na b\n\u65E5\u672C\n"},
          {"UTILITY.DAT", catalogue_of({{"wide", "WIDE.DAT"}})}},
         "",
         {},
         2},
        {"UTF-16 big-endian with its mark",
         "big.csv",
         utf16(u"one,un\r\ntwo,deux\r\n", true),
         [](ImportOptions&) {},
         {},
         {{"BIG.DAT", "PROMPT\nANSWER\n2\none\nun\ntwo\ndeux\n"},
          {"UTILITY.DAT", catalogue_of({{"big", "BIG.DAT"}})}},
         "",
         {},
         2},
        {"a flashcard app's notes in plain text, with the columns it names",
         "Spanish.txt",
         "#separator:tab\n#html:true\n#guid column:1\n#notetype column:2\n#deck column:3\n#tags "
         "column:6\n"
         "a1B2c3\tBasic\tSpanish::Animals\tel <b>gato</b>\tthe cat<br>(m.)\tanimals\n"
         "d4E5f6\tBasic\tSpanish::Animals\tla&nbsp;mesa [sound:mesa.mp3]\tthe table&hellip;\t\n"
         "g7H8i9\tCloze\tSpanish::Animals\t{{c1::caf&eacute;::drink}} con leche\t\"said "
         "\"\"hi\"\"\"\t\n"
         "j0K1l2\tBasic\tSpanish::Animals\t<img src=\"perro.jpg\">\tthe dog\t\n",
         [](ImportOptions&) {},
         {},
         {{"SPANISH.DAT",
           "PROMPT\nANSWER\n3\nel gato\nthe cat (m.)\nla\u00A0mesa\nthe table\u2026\n"
           "caf\u00E9 con leche\nsaid \"hi\"\n"},
          {"UTILITY.DAT", catalogue_of({{"Spanish", "SPANISH.DAT"}})}},
         "",
         {"Spanish.txt:10: warning: its prompt is an image only, which a terminal cannot show, so "
          "it "
          "is left out"},
         4},
        {"an older flashcard export: no header lines, HTML kept in the fields",
         "old.txt",
         "el <b>gato</b>\tthe cat<br>(m.)\nla&nbsp;mesa\t<div>the table</div>\n",
         [](ImportOptions&) {},
         {},
         {{"OLD.DAT", "PROMPT\nANSWER\n2\nel gato\nthe cat (m.)\nla\u00A0mesa\nthe table\n"},
          {"UTILITY.DAT", catalogue_of({{"old", "OLD.DAT"}})}},
         "",
         {"old.txt:1: note: holds HTML (\"el <b>gato</b>\"), so tags are removed and character "
          "references decoded; give --no-html to keep them as text"},
         2},
        {"signs that only look like HTML stay text",
         "signs.csv",
         "x < 3 & y > 2,true\nAT&T,a firm\n",
         [](ImportOptions&) {},
         {},
         {{"SIGNS.DAT", "PROMPT\nANSWER\n2\nx < 3 & y > 2\ntrue\nAT&T\na firm\n"},
          {"UTILITY.DAT", catalogue_of({{"signs", "SIGNS.DAT"}})}},
         "",
         {},
         2},
        {"--no-html keeps tags as they were written",
         "tags.txt",
         "<b>bold</b>\tthe tag\n",
         [](ImportOptions& o) { o.html = false; },
         {},
         {{"TAGS.DAT", "PROMPT\nANSWER\n1\n<b>bold</b>\nthe tag\n"},
          {"UTILITY.DAT", catalogue_of({{"tags", "TAGS.DAT"}})}},
         "",
         {},
         1},
        {"a study-set export: unquoted, with quotes inside texts",
         "bio.txt",
         "TV size\ta 32\" screen\n\"osmosis\" (of water)\twater\nenzyme\tcatalyst\n",
         [](ImportOptions&) {},
         {},
         {{"BIO.DAT",
           "PROMPT\nANSWER\n3\nTV size\na 32\" screen\nosmosis (of "
           "water)\nwater\nenzyme\ncatalyst\n"},
          {"UTILITY.DAT", catalogue_of({{"bio", "BIO.DAT"}})}},
         "",
         {},
         3},
        {"a quote that opens a field and never closes is text",
         "open.csv",
         "\"Hello there,greeting\nbye,farewell\n",
         [](ImportOptions&) {},
         {},
         {{"OPEN.DAT", "PROMPT\nANSWER\n2\n\"Hello there\ngreeting\nbye\nfarewell\n"},
          {"UTILITY.DAT", catalogue_of({{"open", "OPEN.DAT"}})}},
         "",
         {},
         2},
        {"a study-set export with \";\" between its rows",
         "set.txt",
         "hola\thello;adios\tgoodbye;gato\tcat;",
         [](ImportOptions&) {},
         {},
         {{"SET.DAT", "PROMPT\nANSWER\n3\nhola\nhello\nadios\ngoodbye\ngato\ncat\n"},
          {"UTILITY.DAT", catalogue_of({{"set", "SET.DAT"}})}},
         "",
         {"set.txt:1: note: holds one line of texts separated by \";\", so \";\" is taken to end "
          "each "
          "row; give --row-separator=TEXT to say otherwise"},
         3},
        {"a custom separator between columns and rows, named",
         "custom.txt",
         "hola - hello//adios - good\nbye//",
         [](ImportOptions& o) {
             o.separator = " - ";
             o.row_separator = "//";
         },
         {},
         {{"CUSTOM.DAT", "PROMPT\nANSWER\n2\nhola\nhello\nadios\ngood bye\n"},
          {"UTILITY.DAT", catalogue_of({{"custom", "CUSTOM.DAT"}})}},
         "",
         {},
         2},
        {"a custom separator, not named: the refusal says what to give",
         "custom.txt",
         "hola - hello\nadios - goodbye\n",
         [](ImportOptions&) {},
         {},
         {},
         "custom.txt:1: no row has a second column (this one reads \"hola - hello\"); if a text "
         "other than a tab, comma, semicolon or pipe parts the prompt from the answer, name it "
         "with --separator=TEXT; nothing was written",
         {},
         0},
        {"header lines name the separator in words",
         "words.txt",
         "#separator:Pipe\n#columns:Word|Meaning\none, two|un, deux\n",
         [](ImportOptions&) {},
         {},
         {{"WORDS.DAT", "Word\nMeaning\n1\none, two\nun, deux\n"},
          {"UTILITY.DAT", catalogue_of({{"words", "WORDS.DAT"}})}},
         "",
         {},
         1},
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
         {},
         45},
        {"--limit takes the first rows and says which it left",
         "many.csv",
         rows(45),
         [](ImportOptions& o) { o.limit = 20; },
         {},
         {{"MANY.DAT", quiz_of(1, 20)}, {"UTILITY.DAT", catalogue_of({{"many", "MANY.DAT"}})}},
         "",
         {"many.csv:21: note: this row and the 24 rows after it are left out by --limit=20"},
         45},
        {"rows it cannot use and texts too wide are reported",
         "odd.csv",
         "lonely\n,no prompt\nno answer,\nA prompt longer than "
         "twenty,ok\n\u65E5\u672C\u8A9E\u306E\u6587\u5B57\u3092\u5341\u4E8C\u5B57\u3067\u3059,"
         "wide\nfine,good\n",
         [](ImportOptions&) {},
         {},
         {{"ODD.DAT",
           "PROMPT\nANSWER\n3\nA prompt longer than twenty\nok\n"
           "\u65E5\u672C\u8A9E\u306E\u6587\u5B57\u3092\u5341\u4E8C\u5B57\u3067\u3059\nwide\nfine\ng"
           "ood\n"},
          {"UTILITY.DAT", catalogue_of({{"odd", "ODD.DAT"}})}},
         "",
         {"odd.csv:1: warning: has one column; a row needs a prompt and then an answer, so it is "
          "left out",
          "odd.csv:2: warning: has an empty prompt, so it is left out",
          "odd.csv:3: warning: has an empty answer, so it is left out",
          "odd.csv:4: warning: prompt is 27 columns wide; the board shows 20, so shorten it",
          "odd.csv:5: warning: prompt is 24 columns wide; the board shows 20, so shorten it"},
         6},
        {"control bytes in a field are dropped, tabs become spaces",
         "bytes.csv",
         std::string("o\0n\x07"
                     "e,\"un\tdeux\"\n",
                     16),
         [](ImportOptions&) {},
         {},
         {{"BYTES.DAT", "PROMPT\nANSWER\n1\none\nun deux\n"},
          {"UTILITY.DAT", catalogue_of({{"bytes", "BYTES.DAT"}})}},
         "",
         {},
         1},
        {"more quizzes than the catalogue has room for: how many, and what to do",
         "big.csv",
         rows(70),
         [](ImportOptions&) {},
         {{"UTILITY.DAT",
           "Mine\nkept\n10\n" + std::string("A,A.DAT\nB,B.DAT\nC,C.DAT\nD,D.DAT\nE,E.DAT\n"
                                            "F,F.DAT\nG,G.DAT\nH,H.DAT\nI,I.DAT\nJ,J.DAT\n0\n")}},
         {},
         "big.csv: its 70 items need 4 quizzes of at most 20, and UTILITY.DAT has 2 entries free "
         "of "
         "12; nothing was written. To go on, give --limit=40 to import its first 40 rows, split "
         "the "
         "table, or import into another folder",
         {},
         0},
        {"a 13th entry is refused",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"UTILITY.DAT", twelve_entries()}},
         {},
         "one.csv: its 1 item needs 1 quiz of at most 20, and UTILITY.DAT has 0 entries free of "
         "12; "
         "nothing was written. To go on, import into another folder, or take entries out of "
         "UTILITY.DAT",
         {},
         0},
        {"an existing quiz file is refused",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"ONE.DAT", "mine\n"}},
         {},
         "ONE.DAT: exists already; nothing was written. Give --force to replace it, or import "
         "into another folder",
         {},
         0},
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
         {},
         1},
        {"a table with no usable row is refused",
         "empty.csv",
         "\n only,\n\n",
         [](ImportOptions&) {},
         {},
         {},
         "empty.csv: holds no row with a prompt and an answer; its one row, on line 2, has an "
         "empty answer; nothing was written",
         {},
         0},
        {"a catalogue the program refuses is left alone",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"UTILITY.DAT", "c\nd\nmany\n"}},
         {},
         "UTILITY.DAT:3: the number of quizzes is not a number: \"many\"; mend the catalogue "
         "first, as nothing was written",
         {},
         0},
        {"a catalogue in lower case is named, not hidden",
         "one.csv",
         "a,b\n",
         [](ImportOptions&) {},
         {{"utility.dat", "c\nd\n1\nOld,OLD.DAT\n0\n"}},
         {},
         "utility.dat: is a catalogue under another letter case, which the program never reads "
         "(it opens UTILITY.DAT); rename it UTILITY.DAT and import again; nothing was written",
         {},
         0},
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
            // Every row accounted for: written, or listed as left out.
            int items = std::accumulate(result.item_counts.begin(), result.item_counts.end(), 0);
            EXPECT_EQ(result.rows_read, c.rows_read);
            EXPECT_EQ(result.rows_read, items + static_cast<int>(result.left_out.size()));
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

// The quiz file fits under `ulimit -f` and the files after it do not: none may be left. The
// import takes the limit as an error of its own: SIGXFSZ, which would end it, is not ignored here.
TEST_F(ImportTest, AFailedWriteLeavesTheFolderAsItWas) {
    write_file("t.csv", "a,b\n");
    // Into the folder there is, and into one the import makes, which goes again.
    for (std::string folder : {".", "fresh"}) {
        SCOPED_TRACE(folder);
        std::string ending = run_child([&] {
            ImportOptions options;
            options.table = "t.csv";
            options.folder = folder;
            rlimit small{40, 40};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
            std::string expected =
                (folder == "." ? "" : folder + "/") +
                ".quorvane-imports: cannot write: File too large; nothing was written";
            try {
                import_table(options);
            } catch (const Failure& failure) {
                return std::string(failure.what()) == expected ? 0 : 3;
            }
            return 1;
        });
        EXPECT_EQ(ending, "exit 0");
    }
    EXPECT_EQ(folder_files("t.csv"), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(fs::exists(".quorvane-imports"));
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
        EXPECT_EQ(
            report,
            "T.DAT: 1 item\nUTILITY.DAT: written\nt.csv: 1 row read: 1 item written in 1 quiz, 0 "
            "rows left out\n" +
                (successor ? "" : note));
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
        if (name.starts_with(".") && name != ".quorvane-imports") hidden.push_back(name);
    }
    EXPECT_EQ(hidden.size(), 3u);
}

// A table imported again with --force replaces the quizzes it made before, whether it grew or
// shrank, and leaves every other entry where it stood; another table whose name gives the same
// stem gets quizzes of its own.
TEST_F(ImportTest, ImportingATableAgainReplacesOnlyItsOwnQuizzes) {
    write_file("UTILITY.DAT", catalogue_of({{"Before", "BEFORE.DAT"}}));
    write_file("BEFORE.DAT", "L\nR\n1\na\nb\n");
    struct Step {
        const char* table;
        std::string content;
        bool force;
        std::vector<std::pair<std::string, std::string>> entries;  // the catalogue after
        std::vector<std::string> removed;
    } steps[] = {
        {"lista.csv",
         rows(41),
         false,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/3", "LISTA-1.DAT"},
          {"lista 2/3", "LISTA-2.DAT"},
          {"lista 3/3", "LISTA-3.DAT"}},
         {}},
        {"\u65E5\u672C\u8A9E.csv",
         "a,b\n",
         false,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/3", "LISTA-1.DAT"},
          {"lista 2/3", "LISTA-2.DAT"},
          {"lista 3/3", "LISTA-3.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"}},
         {}},
        {"\u4E2D\u6587.csv",
         "c,d\n",
         false,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/3", "LISTA-1.DAT"},
          {"lista 2/3", "LISTA-2.DAT"},
          {"lista 3/3", "LISTA-3.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {}},
        {"lista.csv",
         rows(39),
         true,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/2", "LISTA-1.DAT"},
          {"lista 2/2", "LISTA-2.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {"LISTA-3.DAT"}},
        {"\u4E2D\u6587.csv",
         "e,f\n",
         true,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/2", "LISTA-1.DAT"},
          {"lista 2/2", "LISTA-2.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {}},
        {"lista.csv",
         rows(61),
         true,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/4", "LISTA-1.DAT"},
          {"lista 2/4", "LISTA-2.DAT"},
          {"lista 3/4", "LISTA-3.DAT"},
          {"lista 4/4", "LISTA-4.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.table) + (step.force ? " with --force" : ""));
        write_file(step.table, step.content);
        ImportOptions options;
        options.table = step.table;
        options.force = step.force;
        ImportResult result = import_table(options);
        EXPECT_EQ(read_text("UTILITY.DAT"), catalogue_of(step.entries));
        EXPECT_EQ(result.removed, step.removed);
        for (const std::string& removed : step.removed) EXPECT_FALSE(fs::exists(removed));
    }
    EXPECT_EQ(read_text("QUIZ.DAT"), "PROMPT\nANSWER\n1\na\nb\n")
        << "another table's quiz is left alone";
    EXPECT_EQ(read_text("QUIZ_2.DAT"), "PROMPT\nANSWER\n1\ne\nf\n");
    EXPECT_EQ(read_text("BEFORE.DAT"), "L\nR\n1\na\nb\n");
    // Without --force, a table's own quiz is not replaced either.
    ImportOptions again;
    again.table = "lista.csv";
    EXPECT_THROW(import_table(again), Failure);
}

// Imports into one folder at once take turns under the folder's lock: every pair of imports,
// started together, leaves both entries.
TEST_F(ImportTest, ImportsAtOnceIntoOneFolderLoseNoEntry) {
    constexpr int PAIRS = 20;
    write_file("first.csv", "a,b\n");
    write_file("second.csv", "c,d\n");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int pair = 0; pair < PAIRS; ++pair) {
        fs::create_directory("pair" + std::to_string(pair));
        for (const char* table : {"first.csv", "second.csv"}) {
            pid_t pid = fork();
            if (pid == 0) {
                close(start[1]);
                char go;
                if (read(start[0], &go, 1) < 0) _exit(3);  // all begin when the pipe closes
                ImportOptions options;
                options.table = table;
                options.folder = "pair" + std::to_string(pair);
                try {
                    import_table(options);
                } catch (const Failure&) {
                    _exit(1);
                }
                _exit(0);
            }
            children.push_back(pid);
        }
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int whole = 0;
    for (int pair = 0; pair < PAIRS; ++pair) {
        Catalogue catalogue;
        load_catalogue(catalogue, stop_at_errors(), "pair" + std::to_string(pair) + "/UTILITY.DAT");
        std::set<std::string> files;
        for (int i = 1; i <= catalogue.count; ++i) files.insert(catalogue.entry(i).file_name);
        whole += files == std::set<std::string>{"FIRST.DAT", "SECOND.DAT"};
    }
    EXPECT_EQ(whole, PAIRS);
}

// A signal that ends an import part-way takes its temporary files with it; what a SIGKILL or a
// power cut leaves, the next import into the folder removes.
TEST_F(ImportTest, AStoppedImportLeavesNothingBehind) {
    write_file("t.csv", rows(45));
    write_file("UTILITY.DAT", catalogue_of({{"Old", "OLD.DAT"}}));
    auto before = folder_files("t.csv");
    std::string ending = run_child([] {
        ImportOptions options;
        options.table = "t.csv";
        int written = 0;
        import_table(options, [&](std::string_view call) {
            if (call == "fsync" && ++written == 2) raise(SIGTERM);
        });
        return 0;
    });
    EXPECT_EQ(ending, "signal " + std::to_string(SIGTERM));
    EXPECT_EQ(folder_files("t.csv"), before);

    write_file(".UTILITY.DAT.import-Ab12Cd", "left by a killed import");
    write_file(".T-1.DAT.import-zz99ZZ", "and another");
    fs::create_symlink("UTILITY.DAT", ".OTHER.DAT.import-Xy12Zz");  // not a file of ours
    ImportOptions options;
    options.table = "t.csv";
    ImportResult result = import_table(options);
    ASSERT_FALSE(result.problems.empty());
    EXPECT_EQ(result.problems[0].text_line(),
              ".: note: held temporary files of an import that was stopped; they are removed");
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) hidden.push_back(name);
    }
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{".OTHER.DAT.import-Xy12Zz", ".quorvane-imports"}));
}

// Every step over a field is one pass: a field of 128 KiB of what each step looks for costs
// about eight times one of 16 KiB, where a step that searched again from each mark would cost
// sixty-four. Measured side by side, the best of five.
TEST_F(ImportTest, DecodingTakesTimeInProportionToTheText) {
    const char* marks[] = {"&", "&amp", "<", "<b", "[sound:", "{{c1::", "\""};
    for (const char* mark : marks) {
        SCOPED_TRACE(mark);
        auto field_of = [&](std::size_t bytes) {
            std::string field;
            while (field.size() < bytes) field += mark;
            return field;
        };
        std::string small = field_of(16 * 1024), large = field_of(128 * 1024);
        // The thread's own processor time: a busy machine that takes the processor away for
        // a while adds nothing to it.
        auto seconds = [](const std::string& field) {
            timespec begin{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
            FieldText text = field_text(field, true);
            std::vector<TableRow> rows = split_rows(field, 0, 1, ",", std::nullopt);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            EXPECT_FALSE(rows.empty() && text.text.empty());
            return static_cast<double>(end.tv_sec - begin.tv_sec) +
                   static_cast<double>(end.tv_nsec - begin.tv_nsec) / 1e9;
        };
        double best_small = 1e9, best_large = 1e9;
        for (int round = 0; round < 5; ++round) {
            best_small = std::min(best_small, seconds(small));
            best_large = std::min(best_large, seconds(large));
        }
        EXPECT_LT(best_large / best_small, 24.0)
            << best_small << " s against " << best_large << " s";
    }
}

TEST(ImportPieces, CharacterReferencesAreDecodedFromTheWholeList) {
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"caf&eacute; &amp; cr&egrave;me", "caf\u00E9 & cr\u00E8me"},
        {"&hellip;&mdash;&nbsp;", "\u2026\u2014\u00A0"},
        {"&#233;&#x1F600;&#X41;", "\u00E9\U0001F600A"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        {"&NotEqualTilde;", "\u2242\u0338"},  // two code points
        {"&#0; &#xD800; &#1114112;", "\uFFFD \uFFFD \uFFFD"},
        {"&bogus; &amp &; AT&T &#x; &#12a;", "&bogus; &amp &; AT&T &#x; &#12a;"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_entities(c.text), c.decoded) << c.text;
}

TEST(ImportPieces, QuizNamesAreTransliteratedFromTheTablesName) {
    struct Case {
        const char* table;
        const char* stem;
    } cases[] = {
        {"capitals.csv", "CAPITALS"},
        {"\u00DCbungen Stra\u00DFe.csv", "UBUNGEN_STRASSE"},
        {"caf\u00E9-cr\u00E8me.tsv", "CAFE_CREME"},
        {"\u00C6r\u00F8 \u0141\u00F3d\u017A.txt", "AERO_LODZ"},
        {"\u65E5\u672C\u8A9E.csv", "QUIZ"},
        {"Kapitel 3 \u65E5\u672C.csv", "KAPITEL_3"},
        {"utility.csv", "UTILITY_QUIZ"},
        {"folder/sub/\u00E6ble.csv", "AEBLE"},
    };
    for (const Case& c : cases) EXPECT_EQ(quiz_stem(c.table), c.stem) << c.table;
}

TEST(ImportPieces, SeparatorsAreNamedInWordsOrGivenAsText) {
    struct Case {
        const char* given;
        std::optional<std::string> separator;
    } cases[] = {{"tab", "\t"},      {"Comma", ","},         {"SEMICOLON", ";"},  {"pipe", "|"},
                 {"space", " "},     {"\\t", "\t"},          {" - ", " - "},      {"::", "::"},
                 {"", std::nullopt}, {"a\"b", std::nullopt}, {"\n", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(separator_named(c.given), c.separator) << c.given;
}

// A long word list is no quiz file: it may be larger than a quiz may be, and --limit takes its
// first rows; only a table larger than any import could use is refused unread.
TEST_F(ImportTest, ALargeTableGivesItsFirstRows) {
    std::string list;
    for (int i = 1; list.size() < (3u << 19); ++i)
        list += "word" + std::to_string(i) + "\tmeaning\n";
    write_file("list.tsv", list);
    ImportOptions options;
    options.table = "list.tsv";
    options.limit = 20;
    ImportResult result = import_table(options);
    EXPECT_EQ(result.item_counts, std::vector<int>{20});
    EXPECT_EQ(result.rows_read, 20 + static_cast<int>(result.left_out.size()));

    std::FILE* huge = std::fopen("huge.csv", "w");
    ASSERT_NE(huge, nullptr);
    ASSERT_EQ(ftruncate(fileno(huge), (16 << 20) + 1), 0);  // sparse: nothing to read
    std::fclose(huge);
    options.table = "huge.csv";
    try {
        import_table(options);
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "huge.csv: is larger than 16 MiB; it cannot be a table to import; split it");
    }
}
