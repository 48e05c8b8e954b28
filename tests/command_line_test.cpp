#include "cli/command_line.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// The command line read as the program reads its own, from the start each time. The words
// live as long as what was read, which points into them as into a program's arguments.
struct Read {
    std::unique_ptr<std::vector<std::string>> words;
    std::optional<int> status;
    CommandLine line;
};

Read read(const std::vector<std::string>& given) {
    Read out;
    out.words = std::make_unique<std::vector<std::string>>(given);
    std::vector<std::string>& words = *out.words;
    words.insert(words.begin(), "quorvane");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
#ifdef __GLIBC__
    optind = 0;  // the whole of getopt's state begun again
#else
    optreset = 1;
    optind = 1;
#endif
    testing::internal::CaptureStderr();
    out.status = read_command_line(static_cast<int>(argv.size()) - 1, argv.data(), out.line);
    testing::internal::GetCapturedStderr();
    return out;
}

}  // namespace

// Each option reaches what it sets, by its own name and by any unique start of it, with its
// value after "=" or as the next word.
TEST(CommandLine, EachOptionSetsWhatItNames) {
    Read a = read({"--import", "words.csv", "--title=Verbs", "--sep", "semicolon", "--limit=5",
                   "--columns=1,2..5@6", "--sheet", "S", "--dry", "--html", "into"});
    ASSERT_FALSE(a.status);
    EXPECT_TRUE(a.line.import);
    const ImportOptions& o = a.line.import_options;
    EXPECT_EQ(o.table, "words.csv");
    EXPECT_EQ(o.folder, "into");
    EXPECT_EQ(o.title, "Verbs");
    EXPECT_EQ(o.separator, ";");
    EXPECT_EQ(o.limit, 5);
    ASSERT_TRUE(o.columns);
    EXPECT_EQ(o.columns->first, "1");
    EXPECT_EQ(o.columns->second, "2..5@6");
    EXPECT_EQ(o.sheet, "S");
    EXPECT_TRUE(o.dry_run);
    EXPECT_EQ(o.html, true);

    Read r = read({"--report", "a.log", "b.log", "--since=2026-12-01", "--csv=grid",
                   "--html=page.html", "--class", "4b"});
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.line.report.files, (std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(r.line.report.filter.since, "2026-12-01");
    EXPECT_TRUE(r.line.report.csv);
    EXPECT_TRUE(r.line.report.grid);
    EXPECT_EQ(r.line.report.html, "page.html");
    EXPECT_EQ(r.line.report.class_list, "4b");

    Read e = read({"--exp=moodle", "quizzes"});
    ASSERT_FALSE(e.status);
    EXPECT_EQ(e.line.export_format, BankFormat::moodle_xml);
    EXPECT_STREQ(e.line.folder, "quizzes");
    EXPECT_FALSE(e.line.playing());

    Read p = read({"quizzes"});
    ASSERT_FALSE(p.status);
    EXPECT_TRUE(p.line.playing());
    EXPECT_STREQ(p.line.play_folder, "quizzes");
}

// An option that goes with another use, or a value out of its range, is a usage error (status
// 2), never taken as something else.
TEST(CommandLine, OptionsOfAnotherUseOrBadValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--title=x"},                       // goes with --import
        {"--since=2026-12-01"},              // goes with --report
        {"--csv"},                           // goes with --report
        {"--import", "t.csv", "--limit=0"},  // no rows
        {"--import", "t.csv", "--columns=1"},
        {"--import", "t.csv", "--separator=\"\""},
        {"--report", "a.log", "--since=yesterday"},
        {"--report", "a.log", "--csv=rows"},
        {"--check", "--import", "t.csv"},
        {"--export=rtf"},
        {"--export=gift", "--check"},
        {"--export=gift", "a", "b"},
        {"--nonsense"},
        {"--h"},  // --header, --help or --html
        {"one", "two"},
    };
    for (const auto& words : wrong) {
        std::string said;
        for (const std::string& word : words) said += word + " ";
        EXPECT_EQ(read(words).status, 2) << said;
    }
}
