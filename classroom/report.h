// `--report`: what a class's log says, for the teacher.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quorvane {

struct LearnerResults {
    std::string learner;
    int attempts = 0;
    int best = 0;
    int last = 0;
};

struct MissedItem {
    std::string prompt;
    int times = 0;
};

struct QuizResults {
    std::string title;
    std::string file;
    int attempts = 0;
    std::vector<LearnerResults> learners;  // in the order they first appear
    std::vector<MissedItem> most_missed;   // most first, then by prompt
};

struct ClassReport {
    std::vector<QuizResults> quizzes;   // in the order they first appear
    std::vector<std::string> problems;  // "FILE:LINE: why", for lines left out
};

// The log's text, read line by line; `name` names it in the problems.
ClassReport read_class_log(const std::string& text, const std::string& name);
std::string class_report_text(const ClassReport& report);
std::string class_report_csv(const ClassReport& report);
// Reads FILE and writes the report; the exit status (1 when the log cannot be read).
int run_report(const std::string& file, bool csv, FILE* out, FILE* errors);

}  // namespace quorvane
