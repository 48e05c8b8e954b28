// The class's log, one room: the line a finished board makes, the writer that appends it for many
// learners at once, and the reader the teacher's report is made from (report.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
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
// What ends a text the log could not keep whole.
constexpr std::string_view CUT_MARK = "...";
// A line's bytes at most, its end included, whatever a quiz file holds: so that a term of a big
// school stays small, and one write keeps it whole against the others.
constexpr std::size_t MOST_LINE_BYTES = 4096;
// Each field's share, escaped: far more than the screens show of it.
constexpr std::size_t MOST_TIME_BYTES = 40;
constexpr std::size_t MOST_LEARNER_BYTES = 96;
constexpr std::size_t MOST_TITLE_BYTES = 256;
constexpr std::size_t MOST_FILE_BYTES = 512;
constexpr std::size_t MOST_PROMPT_BYTES = 150;
constexpr std::size_t MOST_MISSED = 20;         // as many as a quiz has items
constexpr std::size_t MOST_NUMBERS_BYTES = 80;  // items, matched, score and seconds
static_assert(MOST_TIME_BYTES + MOST_LEARNER_BYTES + MOST_TITLE_BYTES + MOST_FILE_BYTES +
                      MOST_NUMBERS_BYTES + MOST_MISSED * (MOST_PROMPT_BYTES + 1) + 8 + 1 <=
                  MOST_LINE_BYTES,
              "the fields' shares must fit the line");
// A text as a field of the log: tabs, line ends, backslashes and bars escaped with a backslash,
// every other control byte (and any byte of no UTF-8 character) as \xHH; cut, and ended with
// CUT_MARK, where it would take more than `most` bytes.
std::string log_field(std::string_view text, std::size_t most = std::string_view::npos);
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
    unsigned owner = 0;  // the log's owner, the teacher, whose quizzes are the class's
    WhyNot problem;      // why it could not be opened, for the learner's screen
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
// The held log's owner (the teacher), whose quizzes are the class's own.
unsigned held_log_owner();

// Where a quiz played was read from, as the descriptors it was read through said then.
struct QuizSource {
    FileStanding folder;
    FileStanding catalogue;
    FileStanding quiz;
    std::string folder_path;  // as it was named then
};
// Taken as the quiz is read, while boards go to a held log; nothing otherwise.
QuizSource quiz_source(const FileStanding& catalogue, const FileStanding& quiz);
// Whether none but root and the log's owner could have written the file or folder: owned by
// one of them, with no group or other write bit (which is also an ACL's mask). Unknown: no.
bool vouched_for(const FileStanding& standing, unsigned log_owner);
// The quiz's file as a held log records it: with the folder it was played from, marked, unless
// its folder, catalogue and file are all vouched for.
std::string logged_file(const std::string& file, const QuizSource& source);
// Appends one line to the log in a single write, the header first where the log is new, with no
// lock that anyone could hold; nothing when it was written, else why not.
WhyNot append_to_log(const std::string& header, const std::string& line);
// For tests: what the writer does just before its write, as a learner's own signal could stop
// or kill it there.
void before_log_write(void (*step)());
// The local time as ISO 8601, with the zone: now, or that many seconds after 1970.
std::string local_time_text();
std::string local_time_text(std::int64_t seconds);
// The login name of the real user, or its number where it has none.
std::string learner_name();

}  // namespace quorvane
