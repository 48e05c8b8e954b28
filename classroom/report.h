// `--report`: what a class's log says, for the teacher.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

// Boards, and sums of their figures: 64 bits on every machine, since a school's year of boards
// passes what 32 bits hold once they are summed.
using Count = std::int64_t;

// How many of a learner's latest boards of a quiz are kept for the line of their progress.
inline constexpr std::size_t LATEST_KEPT = 20;

// The scores of a learner's latest boards of a quiz, each with when it was played: a line of
// their progress, which costs the same however long the log. Kept as a ring, since boards come
// mostly in the order they were played.
class LatestBoards {
  public:
    void add(Count at, int score);
    // Oldest first; boards of one second in the order they were read.
    std::vector<std::pair<Count, int>> in_order() const;

  private:
    std::vector<std::pair<Count, int>> ring_;
    std::size_t oldest_ = 0;  // where the ring starts, once it is full
};

struct LearnerResults {
    std::string learner;
    Count attempts = 0;
    int best = 0;
    int last = 0;
    int first = 0;
    std::string first_day;  // 2026-12-19, as the log's times give it
    std::string last_day;
    // When the first and last boards were played, in seconds since 1970, whatever order the
    // logs were read in.
    Count first_at = 0;
    Count last_at = 0;
    LatestBoards latest;
};

struct MissedItem {
    std::string prompt;
    Count times = 0;
    int percent_correct = 0;  // of the quiz's attempts
    // How much more often the strongest boards got it right than the weakest: the share right
    // in the upper 27 % of boards by score less the share in the lower 27 % (-1 to 1), as
    // item-analysis tools work it out. Nothing where the quiz has fewer than two boards.
    std::optional<double> discrimination;
};

struct QuizResults {
    std::string title;
    std::string file;
    Count attempts = 0;
    int items = 0;                         // the most any of its boards had
    std::vector<LearnerResults> learners;  // in the order they first appear
    std::vector<MissedItem> most_missed;   // hardest first, then by prompt
    std::array<Count, 101> scores{};       // how many attempts scored each percentage
    std::map<Count, Count> seconds;        // how many attempts took each time
    // Worked out from the above when the log is read:
    int mean = 0;
    int median = 0;
    int lowest = 0;
    int highest = 0;
    Count median_seconds = 0;
    int never_missed = 0;  // of its items: the log names only those missed
    // Their discrimination: 0, right in every board, strong and weak alike; nothing where the
    // quiz has fewer than two boards.
    std::optional<double> never_missed_discrimination;
    std::array<Count, 11> score_bands{};  // boards in each band of ten points, 0-9 % to 100 %
    std::vector<std::string> not_tried;   // of the class list, in its order
};

struct ClassReport {
    std::vector<QuizResults> quizzes;          // in the order they first appear
    std::vector<std::string> problems;         // "FILE:LINE: why", for lines left out
    std::vector<std::string> started_nothing;  // of the class list, who played no board at all
};

// Which boards count: days as the log writes them (2026-12-19), both ends included; a quiz by
// its title or its file; a learner by name. Empty: any.
struct ReportFilter {
    std::string since;
    std::string until;
    std::string quiz;
    std::string learner;
};

// The report built a line at a time, so that logs of any size are read in memory bounded by
// their quizzes, learners and prompts, not by their length.
class ClassLogReader {
  public:
    explicit ClassLogReader(ReportFilter filter = {}, std::vector<std::string> class_list = {})
        : filter_(std::move(filter)), class_list_(std::move(class_list)) {}
    // The `number`th line of the log `name` names in the problems.
    void add_line(std::string_view line, const std::string& name, std::size_t number);
    ClassReport finish();

  private:
    // Lines left out that each log names one by one; the rest are counted.
    static constexpr int NAMED_PROBLEMS = 100;
    ReportFilter filter_;
    std::vector<std::string> class_list_;
    // What is counted of each quiz beside its results, in the same order.
    struct Tally {
        std::unordered_map<std::string, std::size_t> learners;  // name → its results
        std::map<std::string, Count> missed;                    // prompt → times
        // prompt → the boards that missed it at each score met (score, boards): for the item's
        // discrimination; as few pairs as scores met, so that a log of many prompts stays small.
        std::map<std::string, std::vector<std::pair<int, Count>>> missed_at;
        // Items beyond the first of a prompt that stands more than once in the quiz, as many
        // as a board has missed at once: they are not "never missed".
        std::map<std::string, int> repeated;
    };
    // A record's fields as the log holds them; `at` when it was played.
    void count(const std::array<std::string_view, 9>& fields, int items, int score, int seconds,
               Count at);
    void count_missed(std::string_view missed, Tally& tally, int score);
    bool filtered_out(const std::string& day, const std::string& title, const std::string& file,
                      const std::string& learner) const;
    // The quiz of this title and file, made where it is new; its tally's index.
    std::size_t quiz_of(const std::string& title, const std::string& file);

    ClassReport report_;
    std::vector<Tally> tallies_;
    std::unordered_map<std::string, std::size_t> quiz_index_;  // title, '\n', file → quiz
    std::string key_;                                          // reused, as is its room
    std::string prompt_;
    std::vector<std::string> board_missed_;  // the prompts of the board being counted
    std::map<std::string, int> left_out_;    // by log
};

// Seconds since 1970 of a time as the log writes it (2026-12-19T09:30:00+01:00, or with Z),
// or nothing where it is no real time: a month 13, the 31st of April, 24 o'clock, no zone.
std::optional<Count> log_time(std::string_view text);

// The log's text, read line by line; `name` names it in the problems.
ClassReport read_class_log(const std::string& text, const std::string& name);
std::string class_report_text(const ClassReport& report);
// A band of `score_bands` by its scores: "0-9%" to "90-99%", then "100%".
std::string band_name(std::size_t band);
// A discrimination index to two decimals.
std::string discrimination_figure(double index);
// A quiz as a column or a row names it: by title, and by file too where another quiz has the
// same title.
std::string quiz_name(const ClassReport& report, const QuizResults& quiz);
// For a spreadsheet: one row a figure's owner (a quiz's scores, a learner, an item, ...), one
// numeric column a figure, after a UTF-8 byte-order mark.
std::string class_report_csv(const ClassReport& report);
// Learners by quizzes, each cell the learner's best score, empty where they have not tried it.
std::string class_report_grid_csv(const ClassReport& report);
// The report as one page for a browser: pictures in inline SVG, each above its table.
std::string class_report_html(const ClassReport& report);
struct ReportRequest {
    std::vector<std::string> files;  // the logs, read in turn as one
    bool csv = false;
    ReportFilter filter;
    std::string class_list;  // a group's name, or a file of learners' names, one a line
    std::string html;        // a page to write the report to as well, or ""
    bool grid = false;       // the CSV as learners by quizzes
};
// Whether `text` is a day as the filters take it (2026-12-19).
bool is_day(const std::string& text);
// The learners of the class list `source`: a file of names (one a line; blank lines and lines
// beginning with # left out), else the members of the group of that name. A Failure says why
// there are none.
std::vector<std::string> class_members(const std::string& source);
// Reads the logs and writes the report; the exit status (1 when a log or the class list cannot
// be read).
int run_report(const ReportRequest& request, FILE* out, FILE* errors);

}  // namespace quorvane
