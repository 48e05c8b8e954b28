// The class's log, one room: the line a finished board makes, the writer that appends it for many
// learners at once, and the reader the teacher's report is made from (report.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One finished board, as the class's log keeps it.
struct BoardResult {
    std::string time;     // ISO 8601, with the zone
    std::string learner;  // the login name of the real user
    std::string title;    // the quiz's catalogue title
    std::string file;
    int items = 0;
    int matched = 0;
    int score = 0;  // in percent, as shown
    long seconds = 0;
    std::vector<std::string> missed;  // the prompts missed
};

// The log's first line; then one line per finished board.
constexpr const char* RESULT_HEADER =
    "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed";
// A text as a field of the log: tabs, line ends, backslashes and bars escaped with a backslash.
std::string log_field(std::string_view text);
std::string result_line(const BoardResult& result);

// Where finished boards are recorded; "" (the default) for nowhere.
void use_result_log(const std::string& path);
const std::string& result_log();
// Appends one line to the log in a single write, the header first where the log is new; "" when
// it was written, else why not.
std::string append_to_log(const std::string& header, const std::string& line);
// The local time as ISO 8601, with the zone.
std::string local_time_text();
// The login name of the real user, or its number where it has none.
std::string learner_name();

}  // namespace quorvane
