// The class's log, one room: the line a finished board makes, the writer that appends it for many
// learners at once, and the reader the teacher's report is made from (report.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/file_descriptor.h"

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

// A log opened while the program still had the group it is set to (set-group-ID), from the one
// folder where the class's logs are kept: learners write to it only through the program.
struct HeldLog {
    bool privileged = false;  // the program was started with a group of its own
    std::string name;         // as --log=NAME gave it; "" where none was given
    std::string path;         // in the class's folder, for what the learner is told
    FileDescriptor file;
    bool readable = false;  // so that a line a writer left cut short can be ended
    std::string problem;    // why it could not be opened, for the learner's screen
};
// The name that the last `--log=NAME` or `--log NAME` gives, as the command line will take it
// (which is checked again once it is read as a whole); nullptr for none.
const char* log_option(int argc, char** argv);
// NAME, a log already in FOLDER (made by the administrator, never here), opened to append.
// Refused: a name with a slash, or "." or ".."; a link; anything but a file with no other name.
HeldLog open_held_log(const std::string& folder, const std::string& name);
// Finished boards go to the held log from now on, or its problem is what the learner is told.
void use_held_log(HeldLog log);
// Whether boards go to a held log, whose lines mark a quiz that the learner could have written.
bool holding_log();
// The quiz's file as a held log records it: with the folder it was played from, marked, where
// the learner could have written the quiz (that folder, its catalogue or the file).
std::string logged_file(const std::string& file, const std::string& catalogue);
// Appends one line to the log in a single write, the header first where the log is new; "" when
// it was written, else why not.
std::string append_to_log(const std::string& header, const std::string& line);
// The local time as ISO 8601, with the zone.
std::string local_time_text();
// The login name of the real user, or its number where it has none.
std::string learner_name();

}  // namespace quorvane
