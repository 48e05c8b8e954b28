#include "classroom/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support.h"

using namespace quorvane;

TEST(Report, ALogBecomesATablePerQuizAndLearnerWithTheMostMissed) {
    std::string log =
        "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"
        "2026-12-19T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t1\t33\t12\tJupiter|Uranus\n"
        "not a result\n"
        "2026-12-19T08:01:00+00:00\tbo\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t\n"
        "2026-12-19T08:02:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t2\t67\t8\tJupiter\n"
        "2026-12-19T08:03:00+00:00\tbo\tMoons, a|b\tMOONS.DAT\t2\t1\t50\tmany\tTitan\n"
        "2026-12-19T08:04:00+00:00\tbo\tMoons, a\\|b\tMOONS.DAT\t2\t1\t50\t30\tTitan\\|big\n";
    ClassReport report = read_class_log(log, "class.log");
    EXPECT_EQ(report.problems,
              (std::vector<std::string>{
                  "class.log:3: left out: the line has 1 field, not 9",
                  "class.log:6: left out: its items, matched, score and seconds are not all "
                  "whole numbers in range"}));
    EXPECT_EQ(class_report_text(report),
              "Planets (PLANETS.DAT): 3 attempts\n"
              "  learner              attempts  best  last\n"
              "  ann                         2   67%   67%\n"
              "  bo                          1  100%  100%\n"
              "  Most missed:\n"
              "    Jupiter                        2 of 3 attempts\n"
              "    Uranus                         1 of 3 attempts\n"
              "\n"
              "Moons, a|b (MOONS.DAT): 1 attempt\n"
              "  learner              attempts  best  last\n"
              "  bo                          1   50%   50%\n"
              "  Most missed:\n"
              "    Titan|big                      1 of 1 attempt\n"
              "\n");
    EXPECT_EQ(class_report_csv(report),
              "quiz,file,kind,name,attempts or times missed,best,last\r\n"
              "Planets,PLANETS.DAT,learner,ann,2,67,67\r\n"
              "Planets,PLANETS.DAT,learner,bo,1,100,100\r\n"
              "Planets,PLANETS.DAT,missed,Jupiter,2,,\r\n"
              "Planets,PLANETS.DAT,missed,Uranus,1,,\r\n"
              "\"Moons, a|b\",MOONS.DAT,learner,bo,1,50,50\r\n"
              "\"Moons, a|b\",MOONS.DAT,missed,Titan|big,1,,\r\n");
}

// A log from before writers ended a line cut short: the part is glued to the next record, which
// still counts.
TEST(Report, ARecordGluedToALineCutShortStillCounts) {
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
    ASSERT_EQ(report.quizzes.size(), 1u);
    EXPECT_EQ(report.quizzes[0].attempts, 2);
}

namespace {

class ReportFiles : public HeadlessTest {};

const std::string LOG_HEADER =
    "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n";

std::string board(const std::string& learner, int score, const std::string& missed = "") {
    return "2026-12-19T08:00:00+00:00\t" + learner + "\tPlanets\tPLANETS.DAT\t4\t" +
           std::to_string(score / 25) + "\t" + std::to_string(score) + "\t10\t" + missed + "\n";
}

// The report of `files`, its problems after its table.
std::string report_of(const std::vector<std::string>& files, bool csv = false) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    int status = run_report(files, csv, out, errors);
    std::string all;
    for (std::FILE* file : {out, errors}) {
        std::rewind(file);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            all.append(buffer, got);
        std::fclose(file);
    }
    return all + "status " + std::to_string(status) + "\n";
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
    write_file("one.log", monday + tuesday.substr(LOG_HEADER.size()));
    std::string expected = report_of({"one.log"});
    EXPECT_NE(expected.find("  ann                         2   75%   75%\n"), std::string::npos)
        << expected;
    EXPECT_EQ(report_of({"monday.log", "tuesday.log"}), expected);
    EXPECT_EQ(report_of({"joined.log"}), expected);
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
    std::size_t mars = report.find("    Mars ");
    ASSERT_NE(mars, std::string::npos) << report.substr(0, 300);
    EXPECT_NE(report.substr(mars, report.find('\n', mars) - mars)
                  .find(std::to_string(boards / 2) + " of " + std::to_string(boards) + " attempts"),
              std::string::npos)
        << report.substr(0, 300);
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
    EXPECT_EQ(csv,
              "quiz,file,kind,name,attempts or times missed,best,last\r\n"
              "Sky\\x1b]0;owned\\x07,S.DAT,learner,'=cmd|' /C calc'!A0,1,50,50\r\n"
              "Sky\\x1b]0;owned\\x07,S.DAT,missed,'+1,1,,\r\n"
              "Sky\\x1b]0;owned\\x07,S.DAT,missed,'-1,1,,\r\n"
              "Sky\\x1b]0;owned\\x07,S.DAT,missed,'@SUM(1+1),1,,\r\n"
              "Sky\\x1b]0;owned\\x07,S.DAT,missed,\\x9b31m,1,,\r\n"
              "status 0\n");
}
