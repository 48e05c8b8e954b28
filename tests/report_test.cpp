#include "classroom/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "support.h"

using namespace quorvane;

// Every figure of a hand-computed log: scores 33, 100, 67 and 0 (mean 50, median 50), times
// 12, 9, 8 and 20 seconds (median 10.5, shown 11), Jupiter missed in 3 of 4 boards (25% correct).
// Discrimination: 27 % of 4 boards is 1.08, so the upper group is the 100 board and 0.08 of the
// 67 one, the lower the 0 board and 0.08 of the 33 one; Jupiter is missed by 0.08 of a board in
// the upper group and 1.08 in the lower, (1.08 - 0.08) / 1.08 = 0.93; Uranus by none and 1.08,
// 1.00; Mars by none and 1 (the 0 board alone), 0.93.
TEST(Report, ALogBecomesATablePerQuizAndLearnerWithEveryItem) {
    std::string log =
        "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"
        "2026-12-18T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t1\t33\t12\tJupiter|Uranus\n"
        "not a result\n"
        "2026-12-19T08:01:00+00:00\tbo\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t\n"
        "2026-12-20T08:02:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t2\t67\t8\tJupiter\n"
        "2026-12-20T08:03:00+00:00\tbo\tMoons, a|b\tMOONS.DAT\t2\t1\t50\tmany\tTitan\n"
        "2026-12-20T08:04:00+00:00\tbo\tMoons, a\\|b\tMOONS.DAT\t2\t1\t50\t30\tTitan\\|big\n"
        "2026-12-20T08:05:00+00:00\tcy\tPlanets\tPLANETS.DAT\t3\t0\t0\t20\tJupiter|Uranus|Mars\n";
    ClassReport report = read_class_log(log, "class.log");
    EXPECT_EQ(report.problems,
              (std::vector<std::string>{
                  "class.log:3: left out: the line has 1 field, not 9",
                  "class.log:6: left out: its items, matched, score and seconds are not all "
                  "whole numbers in range"}));
    EXPECT_EQ(class_report_text(report),
              "Planets (PLANETS.DAT): 4 attempts by 3 learners\n"
              "  score: mean 50%, median 50%, lowest 0%, highest 100%; median time 11 s\n"
              "  boards by score: 0-9% 1, 30-39% 1, 60-69% 1, 100% 1\n"
              "  learner              attempts  first  best  last  first day   last day\n"
              "  ann                         2    33%   67%   67%  2026-12-18  2026-12-20\n"
              "  bo                          1   100%  100%  100%  2026-12-19  2026-12-19\n"
              "  cy                          1     0%    0%    0%  2026-12-20  2026-12-20\n"
              "  correct  item, hardest first\n"
              "      25%  Jupiter (missed 3 times; discrimination 0.93)\n"
              "      50%  Uranus (missed 2 times; discrimination 1.00)\n"
              "      75%  Mars (missed 1 time; discrimination 0.93)\n"
              "\n"
              "Moons, a|b (MOONS.DAT): 1 attempt by 1 learner\n"
              "  score: mean 50%, median 50%, lowest 50%, highest 50%; median time 30 s\n"
              "  boards by score: 50-59% 1\n"
              "  learner              attempts  first  best  last  first day   last day\n"
              "  bo                          1    50%   50%   50%  2026-12-20  2026-12-20\n"
              "  correct  item, hardest first\n"
              "       0%  Titan|big (missed 1 time)\n"
              "     100%  the other item, never missed\n"
              "\n");
    // One numeric column a figure, in the text's order, after the mark spreadsheets need to
    // take the text for UTF-8.
    EXPECT_EQ(class_report_csv(report),
              "\xEF\xBB\xBFquiz,file,kind,name,items,attempts,first,best,last,first day,last day,"
              "mean,median,lowest,highest,median seconds,times missed,percent correct,"
              "discrimination,boards\r\n"
              "Planets,PLANETS.DAT,scores,,3,4,,,,,,50,50,0,100,11,,,,\r\n"
              "Planets,PLANETS.DAT,score band,0-9%,,,,,,,,,,,,,,,,1\r\n"
              "Planets,PLANETS.DAT,score band,10-19%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,20-29%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,30-39%,,,,,,,,,,,,,,,,1\r\n"
              "Planets,PLANETS.DAT,score band,40-49%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,50-59%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,60-69%,,,,,,,,,,,,,,,,1\r\n"
              "Planets,PLANETS.DAT,score band,70-79%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,80-89%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,90-99%,,,,,,,,,,,,,,,,0\r\n"
              "Planets,PLANETS.DAT,score band,100%,,,,,,,,,,,,,,,,1\r\n"
              "Planets,PLANETS.DAT,learner,ann,,2,33,67,67,2026-12-18,2026-12-20,,,,,,,,,\r\n"
              "Planets,PLANETS.DAT,learner,bo,,1,100,100,100,2026-12-19,2026-12-19,,,,,,,,,\r\n"
              "Planets,PLANETS.DAT,learner,cy,,1,0,0,0,2026-12-20,2026-12-20,,,,,,,,,\r\n"
              "Planets,PLANETS.DAT,missed,Jupiter,,,,,,,,,,,,,3,25,0.93,\r\n"
              "Planets,PLANETS.DAT,missed,Uranus,,,,,,,,,,,,,2,50,1.00,\r\n"
              "Planets,PLANETS.DAT,missed,Mars,,,,,,,,,,,,,1,75,0.93,\r\n"
              "\"Moons, a|b\",MOONS.DAT,scores,,2,1,,,,,,50,50,50,50,30,,,,\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,0-9%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,10-19%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,20-29%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,30-39%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,40-49%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,50-59%,,,,,,,,,,,,,,,,1\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,60-69%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,70-79%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,80-89%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,90-99%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,score band,100%,,,,,,,,,,,,,,,,0\r\n"
              "\"Moons, a|b\",MOONS.DAT,learner,bo,,1,50,50,50,2026-12-20,2026-12-20,,,,,,,,,\r\n"
              "\"Moons, a|b\",MOONS.DAT,missed,Titan|big,,,,,,,,,,,,,1,0,,\r\n"
              "\"Moons, a|b\",MOONS.DAT,never missed,,1,,,,,,,,,,,,0,100,,\r\n");
    // Learners by quizzes, each learner's best.
    EXPECT_EQ(class_report_grid_csv(report),
              "\xEF\xBB\xBFlearner,Planets,\"Moons, a|b\"\r\n"
              "ann,67,\r\n"
              "bo,100,50\r\n"
              "cy,0,\r\n");
}

// A log from before writers ended a line cut short: the part is glued to the next record, which
// still counts.
TEST(Report, ARecordGluedToALineCutShortStillCounts) {
    // The first part is 41 bytes of ann's record, cut inside the file name. It has no newline, so
    // bo's record sits on the same line, the log's second.
    std::string log =
        "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"
        "2026-12-19T08:00:00+00:00\tann\tPlanets\tPLA"
        "2026-12-19T08:01:00+00:00\tbo\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t\n"
        "2026-12-19T08:02:00+00:00\tcy\tPlanets\tPLANETS.DAT\t3\t2\t67\t8\tJupiter\n";
    ClassReport report = read_class_log(log, "class.log");
    EXPECT_EQ(report.problems,
              (std::vector<std::string>{
                  "class.log:2: left out: its first 41 bytes, a line cut short; the record after "
                  "them counts"}));
    // ASSERT stops the test here, before quizzes[0] could be read from an empty list. The two
    // attempts are bo's and cy's; ann's part gives none.
    ASSERT_EQ(report.quizzes.size(), 1u);
    EXPECT_EQ(report.quizzes[0].attempts, 2);
}

// Two quizzes of one title (the class's, and a copy marked learner-writable) are two columns of
// the grid, told apart by their files.
TEST(Report, TheGridTellsQuizzesOfOneTitleApart) {
    std::string log =
        "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"
        "2026-12-19T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t2\t1\t50\t9\tMars\n"
        "2026-12-19T08:01:00+00:00\tann\tPlanets\tPLANETS.DAT (learner-writable /home/ann)\t2\t2"
        "\t100\t9\t\n"
        "2026-12-19T08:02:00+00:00\tbo\tMoons\tMOONS.DAT\t2\t2\t100\t9\t\n";
    EXPECT_EQ(class_report_grid_csv(read_class_log(log, "class.log")),
              "\xEF\xBB\xBFlearner,Planets (PLANETS.DAT),Planets (PLANETS.DAT (learner-writable "
              "/home/ann)),Moons\r\n"
              "ann,50,100,\r\n"
              "bo,,,100\r\n");
}

// A line whose time is no time, or that names no learner, is named and left out as any other
// bad line: it never becomes a "first day", a learner's row, or a day --since lets through.
TEST(Report, ALineWithoutARealTimeOrALearnerIsNamedAndLeftOut) {
    const char* header = "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n";
    const std::string good = "2026-12-19T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t";
    struct Case {
        const char* time;
        const char* learner;
        const char* why;
    } cases[] = {
        {"yesterday", "bo", "its time is not a time as the log writes it"},
        {"02/09/2027 10:00", "bo", "its time is not a time"},
        {"2027-13-01T10:00:00+00:00", "bo", "its time is not a time"},
        {"2027-02-29T10:00:00+00:00", "bo", "its time is not a time"},
        {"2027-04-31T10:00:00+00:00", "bo", "its time is not a time"},
        {"2027-01-01T24:00:00+00:00", "bo", "its time is not a time"},
        {"2027-01-01T10:00:00", "bo", "its time is not a time"},
        {"2027-01-01T10:00:00+0100", "bo", "its time is not a time"},
        {"2027-01-01T10:00:00+01:00", "", "it names no learner"},
    };
    for (const Case& c : cases) {
        std::string bad = std::string(c.time) + "\t" + c.learner +
                          "\tPlanets\tPLANETS.DAT\t3\t0\t0\t9\tMars|Venus|Earth";
        ClassReport report = read_class_log(header + good + "\n" + bad + "\n", "class.log");
        ASSERT_EQ(report.problems.size(), 1u) << c.time;
        EXPECT_TRUE(report.problems[0].starts_with(std::string("class.log:3: left out: ") + c.why))
            << report.problems[0];
        ASSERT_EQ(report.quizzes.size(), 1u);
        EXPECT_EQ(report.quizzes[0].attempts, 1) << c.time;
        EXPECT_EQ(report.quizzes[0].learners.size(), 1u) << c.time;
    }
    // Leap days, zones and Z are times.
    for (const char* time :
         {"2028-02-29T10:00:00+00:00", "2026-12-19T23:59:60-05:30", "2026-12-19T08:00:00Z"})
        EXPECT_TRUE(log_time(time).has_value()) << time;
    EXPECT_EQ(log_time("1970-01-01T01:00:00+01:00"), 0);
    EXPECT_EQ(log_time("2040-01-01T00:00:00Z"), 2208988800);
}

// Rotated logs as the shell lists them (newest first), or zones that differ: each learner's first
// and last board, and their days, are the earliest and the latest played.
TEST(Report, FirstAndLastAreByTimeWhateverTheOrderOfTheLogs) {
    const std::string header =
        "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n";
    auto line = [](const char* time, int score) {
        return std::string(time) + "\tann\tPlanets\tPLANETS.DAT\t4\t" + std::to_string(score / 25) +
               "\t" + std::to_string(score) + "\t10\t\n";
    };
    // The newest log first, then the one before it; the last board was played in New York,
    // later than the one in London that the text would put after it.
    std::string newest =
        header + line("2026-12-19T23:30:00-05:00", 75) + line("2026-12-20T02:00:00+00:00", 50);
    std::string older =
        header + line("2026-12-18T09:00:00+00:00", 25) + line("2026-12-17T09:00:00+00:00", 0);
    ClassReport report = read_class_log(newest + older, "class.log");
    ASSERT_EQ(report.quizzes.size(), 1u);
    ASSERT_EQ(report.quizzes[0].learners.size(), 1u);
    const LearnerResults& ann = report.quizzes[0].learners[0];
    EXPECT_EQ(ann.attempts, 4);
    EXPECT_EQ(ann.first, 0);
    EXPECT_EQ(ann.first_day, "2026-12-17");
    EXPECT_EQ(ann.last, 75);
    EXPECT_EQ(ann.last_day, "2026-12-19");
    EXPECT_EQ(ann.best, 75);
    // Their progress, oldest first: 00:00 in London, then 02:00, then 04:30 by New York's 23:30.
    auto scores = [](const LearnerResults& who) {
        std::vector<int> out;
        for (const auto& board : who.latest.in_order()) out.push_back(board.second);
        return out;
    };
    EXPECT_EQ(scores(ann), (std::vector<int>{0, 25, 50, 75}));
    // Of a long term, the latest boards alone, in their order, however the logs are listed.
    std::string term = header, earlier = header;
    for (int day = 10; day <= 30; ++day) {
        std::string when = "2026-11-" + std::to_string(day) + "T10:00:00+00:00";
        (day % 2 == 0 ? term : earlier) += line(when.c_str(), (day - 10) * 5);
    }
    ClassReport long_term = read_class_log(term + earlier, "class.log");
    std::vector<int> latest;
    for (int day = 11; day <= 30; ++day) latest.push_back((day - 10) * 5);
    EXPECT_EQ(scores(long_term.quizzes[0].learners[0]), latest);
}

// A quiz with one prompt twice (which --check warns of, but plays): a board that missed both
// counts the prompt once, so no percentage leaves 0 to 100, and the other item is not taken
// for one never missed.
TEST(Report, APromptTwiceInAQuizCountsOnceABoard) {
    std::string log =
        "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"
        "2026-12-19T08:00:00+00:00\tann\tRivers\tRIVERS.DAT\t3\t1\t33\t9\tbank|bank\n"
        "2026-12-19T08:01:00+00:00\tbo\tRivers\tRIVERS.DAT\t3\t3\t100\t9\t\n";
    ClassReport report = read_class_log(log, "class.log");
    ASSERT_EQ(report.quizzes.size(), 1u);
    const QuizResults& rivers = report.quizzes[0];
    ASSERT_EQ(rivers.most_missed.size(), 1u);
    EXPECT_EQ(rivers.most_missed[0].prompt, "bank");
    EXPECT_EQ(rivers.most_missed[0].times, 1);
    EXPECT_EQ(rivers.most_missed[0].percent_correct, 50);
    EXPECT_EQ(rivers.never_missed, 1);  // the third item; the second bank was missed too
}

namespace {

class ReportFiles : public HeadlessTest {};

const std::string LOG_HEADER =
    "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n";

// Makes one record of a 4-item quiz. The score should be a multiple of 25 to agree with the
// matched count: 75 gives 3. The missed names, joined by |, are written as given and need not be
// as many as the score implies.
std::string board(const std::string& learner, int score, const std::string& missed = "") {
    return "2026-12-19T08:00:00+00:00\t" + learner + "\tPlanets\tPLANETS.DAT\t4\t" +
           std::to_string(score / 25) + "\t" + std::to_string(score) + "\t10\t" + missed + "\n";
}

// The report asked for, its problems after its table.
std::string report_of(const ReportRequest& request) {
    // Temporary streams stand in for the program's output and error output; they are deleted when
    // closed.
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    int status = run_report(request, out, errors);
    std::string all;
    // Reading starts after run_report has ended, output first, so the order of the joined text
    // does not depend on when each part was written. The rewind is required between writing a
    // stream and reading it.
    for (std::FILE* file : {out, errors}) {
        std::rewind(file);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            all.append(buffer, got);
        std::fclose(file);
    }
    // With the status as a last line, one string comparison covers it too.
    return all + "status " + std::to_string(status) + "\n";
}

std::string report_of(const std::vector<std::string>& files, bool csv = false) {
    return report_of(ReportRequest{files, csv, {}, ""});
}

}  // namespace

// Logs of one class, as several files, joined end to end with cat, or the same lines in one
// log, give one report: every header is only a header.
TEST_F(ReportFiles, SeveralLogsAreReadAsOne) {
    std::string monday = LOG_HEADER + board("ann", 50, "Mars") + board("bo", 100);
    std::string tuesday = LOG_HEADER + board("ann", 75, "Mars");
    write_file("monday.log", monday);
    write_file("tuesday.log", tuesday);
    write_file("joined.log", monday + tuesday);
    // Drops the second header, so this log has just one, while joined.log keeps another in its
    // middle.
    write_file("one.log", monday + tuesday.substr(LOG_HEADER.size()));
    std::string expected = report_of({"one.log"});
    // The comparisons below show only that reports agree, so this one is first checked by itself:
    // ann has 2 attempts, 50 from monday and 75 from tuesday.
    EXPECT_NE(expected.find("  ann                         2    50%   75%   75%"),
              std::string::npos)
        << expected;
    EXPECT_EQ(report_of({"monday.log", "tuesday.log"}), expected);
    EXPECT_EQ(report_of({"joined.log"}), expected);
    // The problem is the very start of the joined text, so one absent log leaves the output empty,
    // without a table for monday.log alone.
    EXPECT_EQ(report_of({"monday.log", "absent.log"}).substr(0, 38),
              "quorvane: absent.log: cannot open: No ");
}

// A term's log is larger than any quiz: read as it comes, whatever its size.
TEST_F(ReportFiles, ALogOfAnySizeIsRead) {
    std::string log = LOG_HEADER;
    while (log.size() < (3u << 20)) log += board("ann", 25, "Mars|Venus") + board("bo", 100);
    write_file("term.log", log);
    std::string report = report_of({"term.log"});
    int boards = static_cast<int>(std::count(log.begin(), log.end(), '\n')) - 1;
    EXPECT_NE(report.find("Planets (PLANETS.DAT): " + std::to_string(boards) + " attempts"),
              std::string::npos)
        << report.substr(0, 300);
    // Every strong board (bo's) had Mars right, every weak one (ann's) wrong.
    EXPECT_NE(
        report.find("Mars (missed " + std::to_string(boards / 2) + " times; discrimination 1.00)"),
        std::string::npos)
        << report.substr(0, 600);
}

// What a learner typed, or a quiz file held, reaches neither the teacher's terminal as a control
// sequence nor a spreadsheet as a formula.
TEST_F(ReportFiles, TheCsvEscapesControlsAndNeutralisesFormulas) {
    std::string log = LOG_HEADER +
                      "2026-12-19T08:00:00+00:00\t=cmd|' /C calc'!A0\tSky\x1b]0;owned\x07\tS.DAT"
                      "\t2\t1\t50\t10\t@SUM(1+1)|+1|-1|\xc2\x9b"
                      "31m\n";
    write_file("class.log", log);
    std::string csv = report_of({"class.log"}, true);
    const std::string sky = "Sky\\x1b]0;owned\\x07,S.DAT,";
    std::string bands;
    for (const char* band : {"0-9%", "10-19%", "20-29%", "30-39%", "40-49%", "50-59%", "60-69%",
                             "70-79%", "80-89%", "90-99%", "100%"})
        bands += sky + "score band," + band + ",,,,,,,,,,,,,,,," +
                 (std::string(band) == "50-59%" ? "1" : "0") + "\r\n";
    EXPECT_EQ(csv,
              "\xEF\xBB\xBFquiz,file,kind,name,items,attempts,first,best,last,first day,last day,"
              "mean,median,lowest,highest,median seconds,times missed,percent correct,"
              "discrimination,boards\r\n" +
                  sky + "scores,,2,1,,,,,,50,50,50,50,10,,,,\r\n" + bands + sky +
                  "learner,'=cmd|' /C calc'!A0,,1,50,50,50,2026-12-19,2026-12-19,,,,,,,,,\r\n" +
                  sky + "missed,'+1,,,,,,,,,,,,,1,0,,\r\n" + sky +
                  "missed,'-1,,,,,,,,,,,,,1,0,,\r\n" + sky +
                  "missed,'@SUM(1+1),,,,,,,,,,,,,1,0,,\r\n" + sky +
                  "missed,\\x9b31m,,,,,,,,,,,,,1,0,,\r\n"
                  "status 0\n");
}

// Days (both ends counted), one quiz by its title or its file, one learner: only those boards.
TEST_F(ReportFiles, FiltersTakeOnlyTheBoardsAskedFor) {
    // Planets has ann's boards on the 17th and 18th and bo's on the 19th; the one Moons board is
    // bo's, on the 18th. So since the 18th leaves 2 Planets boards by 2 learners, and until the
    // 18th leaves 2 by ann alone.
    std::string log = LOG_HEADER +
                      "2026-12-17T09:00:00+01:00\tann\tPlanets\tPLANETS.DAT\t4\t1\t25\t10\t\n"
                      "2026-12-18T09:00:00+01:00\tann\tPlanets\tPLANETS.DAT\t4\t2\t50\t10\t\n"
                      "2026-12-18T10:00:00+01:00\tbo\tMoons\tMOONS.DAT\t4\t3\t75\t10\t\n"
                      "2026-12-19T09:00:00+01:00\tbo\tPlanets\tPLANETS.DAT\t4\t4\t100\t10\t\n";
    write_file("class.log", log);
    struct Case {
        ReportFilter filter;
        std::string first_line;  // of the report: the first quiz and its attempts
    } cases[] = {
        {{}, "Planets (PLANETS.DAT): 3 attempts by 2 learners"},
        {{.since = "2026-12-18"}, "Planets (PLANETS.DAT): 2 attempts by 2 learners"},
        {{.until = "2026-12-18"}, "Planets (PLANETS.DAT): 2 attempts by 1 learner"},
        {{.since = "2026-12-18", .until = "2026-12-18"}, "Planets (PLANETS.DAT): 1 attempt by 1"},
        {{.quiz = "Moons"}, "Moons (MOONS.DAT): 1 attempt by 1 learner"},
        {{.quiz = "MOONS.DAT"}, "Moons (MOONS.DAT): 1 attempt by 1 learner"},
        {{.learner = "bo"}, "Moons (MOONS.DAT): 1 attempt by 1 learner"},
        {{.since = "2026-12-20"}, "No finished board in the log."},
    };
    for (const Case& c : cases) {
        std::string report = report_of(ReportRequest{{"class.log"}, false, c.filter, ""});
        // Only as many characters as the case gives are compared, so a case may stop in mid-line,
        // as the one-day case does.
        EXPECT_EQ(report.substr(0, c.first_line.size()), c.first_line) << report;
    }
    // The cases look at the first line only. For bo that is Moons, so this checks that Planets
    // follows and that ann appears nowhere.
    std::string bo = report_of(ReportRequest{{"class.log"}, false, {.learner = "bo"}, ""});
    EXPECT_NE(bo.find("Planets (PLANETS.DAT): 1 attempt by 1 learner"), std::string::npos) << bo;
    EXPECT_EQ(bo.find("ann"), std::string::npos) << bo;
}

// Against a class list, each quiz names who of the class has not tried it, in the list's order.
TEST_F(ReportFiles, AClassListNamesWhoHasNotTried) {
    write_file("class.log", LOG_HEADER + board("ann", 50) + board("cy", 75));
    // Spaces and tabs around a name, as an editor leaves them, are no part of it.
    write_file("class-4b.txt", "# class 4b\n ann \r\nbo\n\n\tcy\t\n  # away\ndee\n");
    std::string report = report_of(ReportRequest{{"class.log"}, false, {}, "class-4b.txt"});
    EXPECT_NE(report.find("\n  not tried: bo, dee\n"), std::string::npos) << report;
    std::string csv = report_of(ReportRequest{{"class.log"}, true, {}, "class-4b.txt"});
    EXPECT_NE(csv.find("Planets,PLANETS.DAT,not tried,dee,,,,,,,,,,,,,,,,\r\n"), std::string::npos)
        << csv;
    // Who of the class played nothing at all is said once, for the whole report.
    write_file("class-4c.txt", "ann\ncy\neve\n");
    EXPECT_NE(report_of(ReportRequest{{"class.log"}, false, {}, "class-4c.txt"})
                  .find("\nStarted nothing: eve\n"),
              std::string::npos);
    std::string grid = report_of(ReportRequest{{"class.log"}, true, {}, "class-4c.txt", "", true});
    EXPECT_EQ(grid, "\xEF\xBB\xBFlearner,Planets\r\nann,50\r\ncy,75\r\neve,\r\nstatus 0\n");
    // A group: its own members, and those whose own group it is (root, in group root).
    std::string group = report_of(ReportRequest{{"class.log"}, false, {}, "root"});
    EXPECT_NE(group.find("\n  not tried: root"), std::string::npos) << group;
    EXPECT_EQ(report_of(ReportRequest{{"class.log"}, false, {}, "no-such-class-4b"}),
              "quorvane: no-such-class-4b: is neither a file of learners' names nor a group this "
              "system knows; name the class's group (getent group lists them) or a file of "
              "names\nstatus 1\n");
}

// The page takes the old one's place whole, its mode kept; a link at its name is refused, and
// what the link points to is left alone.
TEST_F(ReportFiles, ThePageReplacesTheOldOneWholeAndFollowsNoLink) {
    write_file("class.log", LOG_HEADER + board("ann", 50));
    write_file("report.html", "old");
    // This mode, 0640, is neither the 0644 of a new file under the common umask nor the 0600 that
    // mkstemp gives, so finding it afterwards shows that it was carried over.
    std::filesystem::permissions("report.html", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::group_read);
    // The table still goes to the output when a page is asked for as well.
    EXPECT_EQ(report_of(ReportRequest{{"class.log"}, false, {}, "", "report.html"}).substr(0, 8),
              "Planets ");
    EXPECT_TRUE(contents("report.html").starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(std::filesystem::status("report.html").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    write_file("elsewhere.txt", "keep");
    std::filesystem::create_symlink("elsewhere.txt", "linked.html");
    // The whole text is compared, which shows that the refusal also leaves the output without a
    // table.
    EXPECT_EQ(report_of(ReportRequest{{"class.log"}, false, {}, "", "linked.html"}),
              "quorvane: linked.html: cannot write: it is not a regular file\nstatus 1\n");
    EXPECT_EQ(contents("elsewhere.txt"), "keep");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted first. The comparison is
    // exact: a leftover from the page written or from the one refused would add a name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"class.log", "elsewhere.txt", "linked.html",
                                              "report.html"}))
        << "no temporary file is left";
}
