#include "classroom/report.h"

#include <gtest/gtest.h>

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
                  "class.log:6: left out: the line its items, matched, score and seconds are not "
                  "all whole numbers in range"}));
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
