// `--report`: what a class's log says, for the teacher.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The report built a line at a time, so that logs of any size are read in memory bounded by
// their quizzes, learners and prompts, not by their length.
class ClassLogReader {
  public:
    // The `number`th line of the log `name` names in the problems.
    void add_line(std::string_view line, const std::string& name, std::size_t number);
    ClassReport finish();

  private:
    // Lines left out that each log names one by one; the rest are counted.
    static constexpr int NAMED_PROBLEMS = 100;
    ClassReport report_;
    std::unordered_map<std::string, std::size_t> quiz_index_;  // title and file → quiz
    std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> learner_index_;
    std::unordered_map<std::string, std::map<std::string, int>> missed_;  // prompt → times
    std::map<std::string, int> left_out_;                                 // by log
};

// The log's text, read line by line; `name` names it in the problems.
ClassReport read_class_log(const std::string& text, const std::string& name);
std::string class_report_text(const ClassReport& report);
std::string class_report_csv(const ClassReport& report);
// Reads the logs, in turn, as one and writes the report; the exit status (1 when a log cannot be
// read).
int run_report(const std::vector<std::string>& files, bool csv, FILE* out, FILE* errors);

}  // namespace quorvane
