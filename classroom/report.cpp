#include "classroom/report.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "classroom/log.h"
#include "console/console.h"

namespace quorvane {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field of the log with its escapes undone. A byte given as \xHH is the byte; older writers
// wrote a backslash as two, so no \x of theirs is read so.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char next = field[++i];
        if (next == 'x' && i + 2 < field.size() && hex_digit(field[i + 1]) >= 0 &&
            hex_digit(field[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(field[i + 1]) * 16 + hex_digit(field[i + 2]));
            i += 2;
        } else if (next == 't') {
            out += '\t';
        } else if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else {
            out += next;
        }
    }
    return out;
}

// Gives `take` each part of `text` between separators, as it stands, until `take` says false
// (then false); a separator after a backslash is part of the text.
template <typename Take>
bool for_each_part(std::string_view text, char separator, Take take) {
    std::size_t from = 0;
    // Runs one step past the last byte, so that the end closes a part as a separator does: `a|b`
    // gives two parts, `a||b` three with an empty one between, and an empty text one empty part.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '\\') {
            ++i;
            continue;
        }
        if (i == text.size() || text[i] == separator) {
            if (!take(text.substr(from, i - from))) return false;
            from = i + 1;
        }
    }
    return true;
}

// Copies of the parts with their escapes still in place; whoever uses one as text has to unescape
// it.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for_each_part(text, separator, [&](std::string_view part) {
        parts.emplace_back(part);
        return true;
    });
    return parts;
}

bool number(std::string_view text, int& value) {
    // Nine digits at most, so the largest value is 999999999 and the sum below cannot overflow an
    // int. A sign, a space or an empty text is refused, and `value` is then left as it was.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    value = 0;
    for (char digit : text) value = value * 10 + (digit - '0');
    return true;
}

// The nine fields of a record as they stand, without copying; false unless there are nine.
bool nine_fields(std::string_view line, std::array<std::string_view, 9>& fields) {
    // The fields are views into `line` and are good only as long as its bytes are. A tenth field
    // stops the walk early; fewer than nine are caught by the count at the end.
    std::size_t count = 0;
    bool at_most_nine = for_each_part(line, '\t', [&](std::string_view field) {
        if (count == fields.size()) return false;
        fields[count++] = field;
        return true;
    });
    return at_most_nine && count == fields.size();
}

// `field` with its escapes undone, into `out`, copied as it is when it has none.
void unescape_into(std::string_view field, std::string& out) {
    if (field.find('\\') == field.npos) {
        out.assign(field);
    } else {
        out = unescaped(field);
    }
}

// A cell as the text table shows it: control bytes escaped, so that nothing reaches a terminal
// as a sequence; and a text a spreadsheet would take for a formula (=, +, - or @ first)
// neutralised by the usual leading apostrophe.
std::string csv_field(const std::string& raw) {
    // The order matters: the apostrophe goes in before the quotes are put round, so that it is the
    // first character of the cell itself. `=a,b` becomes `"'=a,b"`.
    std::string text = printable(raw, std::string::npos);
    if (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos)
        text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    // A quote inside a quoted cell is doubled: `5" disk` becomes `"5"" disk"`.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Why a line is no record of a board; nothing when its nine fields are all in order.
WhyNot record_problem(const std::string& line, std::vector<std::string>& fields) {
    fields = split(line, '\t');
    int items = 0, matched = 0, score = 0, seconds = 0;
    if (fields.size() != 9) {
        return "the line has " + std::to_string(fields.size()) +
               (fields.size() == 1 ? " field" : " fields") + ", not 9";
    }
    if (!number(fields[4], items) || !number(fields[5], matched) || !number(fields[6], score) ||
        !number(fields[7], seconds) || matched > items || score > 100) {
        return "its items, matched, score and seconds are not all whole numbers in range";
    }
    if (!log_time(fields[0]))
        return "its time is not a time as the log writes it, such as 2026-12-19T09:30:00+01:00: "
               "\"" +
               printable(fields[0]) + "\"";
    if (fields[1].empty()) return "it names no learner";
    return std::nullopt;
}

// Whether a record's time starts at `at`: records begin 2026-12-19T10:00:00.
bool time_at(const std::string& line, std::size_t at) {
    // A `d` stands for a digit and the other characters for themselves. Only the shape is checked,
    // not whether the month or the hour exists, and what follows the seconds is not looked at.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (at + shape.size() > line.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = line[at + i];
        if (shape[i] == 'd' ? c < '0' || c > '9' : c != shape[i]) return false;
    }
    return true;
}

// Where a whole record starts inside a line: what a writer stopped part-way left before it, when
// writers did not yet end such a part.
std::size_t joined_record(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 1; at < line.size(); ++at) {
        if (time_at(line, at) && !record_problem(line.substr(at), fields)) return at;
    }
    return std::string::npos;
}

// The record's fields, or false when the line holds none; a line left out is said in `problems`.
bool record_of(const std::string& line, const std::string& name, std::size_t number,
               std::vector<std::string>& fields, std::vector<std::string>& problems) {
    const WhyNot why = record_problem(line, fields);
    if (!why) return true;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (std::size_t joined = joined_record(line); joined != std::string::npos) {
        problems.push_back(where + "left out: its first " + std::to_string(joined) +
                           " bytes, a line cut short; the record after them counts");
        record_problem(line.substr(joined), fields);
        return true;
    }
    if (fields.size() < 9 && time_at(line, 0)) {
        problems.push_back(where + "left out: the line was cut short (" + *why +
                           "), as a writer stopped part-way leaves it");
    } else {
        problems.push_back(where + "left out: " + *why);
    }
    return false;
}

// part of whole, as a whole percentage, halves rounded up.
int rounded_percent(Count part, Count whole) {
    return whole <= 0 ? 0 : static_cast<int>((part * 200 + whole) / (whole * 2));
}

// The value at `rank` (from 0) of values counted by value, in order.
template <typename Counts>
auto value_at(const Counts& counts, Count rank) {
    for (const auto& [value, count] : counts) {
        if (rank < count) return value;
        rank -= count;
    }
    return counts.rbegin()->first;
}

// The median of values counted by value: the middle one, or the two middle ones' mean with
// a half rounded up.
template <typename Counts>
Count median_of(const Counts& counts, Count total) {
    Count low = value_at(counts, (total - 1) / 2), high = value_at(counts, total / 2);
    return (low + high + 1) / 2;
}

void work_out_figures(QuizResults& quiz) {
    std::map<int, Count> scores;
    Count sum = 0;
    for (int score = 0; score <= 100; ++score) {
        Count count = quiz.scores[static_cast<std::size_t>(score)];
        if (count == 0) continue;
        scores[score] = count;
        sum += score * count;
    }
    if (scores.empty()) return;
    quiz.mean = rounded_percent(sum, quiz.attempts * 100);
    quiz.median = static_cast<int>(median_of(scores, quiz.attempts));
    quiz.lowest = scores.begin()->first;
    quiz.highest = scores.rbegin()->first;
    quiz.median_seconds = median_of(quiz.seconds, quiz.attempts);
}

}  // namespace

void ClassLogReader::add_line(std::string_view text, const std::string& name, std::size_t number) {
    std::string_view line = text;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved by a spreadsheet
    // Every log begins with the header, and logs joined end to end hold several.
    if (line == RESULT_HEADER) return;
    std::array<std::string_view, 9> fields;
    int items = 0, matched = 0, score = 0, seconds = 0;
    std::optional<Count> at;
    // Nearly every line is a whole record, taken without a copy; any other is looked into.
    if (nine_fields(line, fields) && quorvane::number(fields[4], items) &&
        quorvane::number(fields[5], matched) && quorvane::number(fields[6], score) &&
        quorvane::number(fields[7], seconds) && matched <= items && score <= 100 &&
        !fields[1].empty() && (at = log_time(fields[0]))) {
        count(fields, items, score, seconds, *at);
        return;
    }
    std::vector<std::string> copied;
    std::vector<std::string> problems;
    bool counts = record_of(std::string(line), name, number, copied, problems);
    // The first lines left out (or in part) are named; the rest of a log of such lines are
    // counted.
    if (!problems.empty() && ++left_out_[name] <= NAMED_PROBLEMS)
        report_.problems.insert(report_.problems.end(), problems.begin(), problems.end());
    if (!counts) return;
    for (std::size_t k = 0; k < fields.size(); ++k) fields[k] = copied[k];
    quorvane::number(fields[4], items);
    quorvane::number(fields[6], score);
    quorvane::number(fields[7], seconds);
    count(fields, items, score, seconds, log_time(fields[0]).value_or(0));
}

bool ClassLogReader::filtered_out(const std::string& day, const std::string& title,
                                  const std::string& file, const std::string& learner) const {
    return (!filter_.since.empty() && day < filter_.since) ||
           (!filter_.until.empty() && day > filter_.until) ||
           (!filter_.quiz.empty() && filter_.quiz != title && filter_.quiz != file) ||
           (!filter_.learner.empty() && filter_.learner != learner);
}

std::size_t ClassLogReader::quiz_of(const std::string& title, const std::string& file) {
    key_.assign(title).append(1, '\n').append(file);
    auto found = quiz_index_.find(key_);
    if (found != quiz_index_.end()) return found->second;
    quiz_index_.emplace(key_, report_.quizzes.size());
    report_.quizzes.emplace_back();
    report_.quizzes.back().title = title;
    report_.quizzes.back().file = file;
    tallies_.emplace_back();
    return report_.quizzes.size() - 1;
}

void LatestBoards::add(Count at, int score) {
    if (ring_.empty()) ring_.reserve(LATEST_KEPT);
    const std::size_t newest = (oldest_ + ring_.size() - 1) % LATEST_KEPT;
    if (ring_.empty() || at >= ring_[newest].first) {
        if (ring_.size() < LATEST_KEPT) {
            ring_.emplace_back(at, score);
        } else {
            ring_[oldest_] = {at, score};
            oldest_ = (oldest_ + 1) % LATEST_KEPT;
        }
        return;
    }
    // Played before the newest kept: in its place, whatever order the logs come in.
    std::rotate(ring_.begin(), ring_.begin() + static_cast<long>(oldest_), ring_.end());
    oldest_ = 0;
    auto later = std::upper_bound(ring_.begin(), ring_.end(), at,
                                  [](Count when, const auto& board) { return when < board.first; });
    if (ring_.size() < LATEST_KEPT) {
        ring_.insert(later, {at, score});
    } else if (later != ring_.begin()) {
        // The oldest goes to make room.
        std::move(ring_.begin() + 1, later, ring_.begin());
        *(later - 1) = {at, score};
    }
}

std::vector<std::pair<Count, int>> LatestBoards::in_order() const {
    std::vector<std::pair<Count, int>> boards(ring_.begin() + static_cast<long>(oldest_),
                                              ring_.end());
    boards.insert(boards.end(), ring_.begin(), ring_.begin() + static_cast<long>(oldest_));
    return boards;
}

namespace {

// A learner's board: first and last by when they were played, since rotated logs are listed
// newest first.
void count_board(LearnerResults& who, int score, const std::string& day, Count at) {
    ++who.attempts;
    who.best = std::max(who.best, score);
    if (at < who.first_at) {
        who.first = score;
        who.first_day = day;
        who.first_at = at;
    }
    if (at >= who.last_at) {
        who.last = score;
        who.last_day = day;
        who.last_at = at;
    }
    who.latest.add(at, score);
}

}  // namespace

// Each quiz and each learner found by name, the order of their first lines kept.
void ClassLogReader::count(const std::array<std::string_view, 9>& fields, int items, int score,
                           int seconds, Count at) {
    std::string title, file, learner;
    unescape_into(fields[2], title);
    unescape_into(fields[3], file);
    unescape_into(fields[1], learner);
    std::string day(fields[0].substr(0, 10));
    if (filtered_out(day, title, file, learner)) return;
    const std::size_t index = quiz_of(title, file);
    QuizResults& quiz = report_.quizzes[index];
    Tally& tally = tallies_[index];
    ++quiz.attempts;
    quiz.items = std::max(quiz.items, items);
    ++quiz.scores[static_cast<std::size_t>(score)];
    ++quiz.seconds[seconds];
    auto [learner_at, new_learner] = tally.learners.try_emplace(learner, quiz.learners.size());
    if (new_learner) quiz.learners.push_back({learner, 0, 0, score, score, day, day, at, at, {}});
    count_board(quiz.learners[learner_at->second], score, day, at);
    if (fields[8].empty()) return;
    count_missed(fields[8], tally, score);
}

// Each prompt a board missed, once: a prompt that stands twice in a quiz is one item's name
// for the report, and its percentage stays within 0 and 100.
void ClassLogReader::count_missed(std::string_view missed, Tally& tally, int score) {
    board_missed_.clear();
    for_each_part(missed, '|', [&](std::string_view prompt) {
        unescape_into(prompt, prompt_);
        auto before =
            static_cast<int>(std::count(board_missed_.begin(), board_missed_.end(), prompt_));
        board_missed_.push_back(prompt_);
        if (before == 0) {
            ++tally.missed[prompt_];
            auto& at = tally.missed_at[prompt_];
            auto same = std::find_if(at.begin(), at.end(),
                                     [&](const auto& pair) { return pair.first == score; });
            if (same == at.end()) {
                at.emplace_back(score, 1);
            } else {
                ++same->second;
            }
        } else {
            int& most = tally.repeated[prompt_];
            most = std::max(most, before);
        }
        return true;
    });
}

namespace {

// The part of the boards of each score that falls in the upper (or lower) 27 % by score: a
// whole score's boards, and at the edge the share of them the group still needs.
std::array<double, 101> group_share(const std::array<Count, 101>& scores, Count boards,
                                    bool upper) {
    std::array<double, 101> share{};
    double needed = 0.27 * static_cast<double>(boards);
    for (int k = 0; k <= 100 && needed > 0; ++k) {
        const auto s = static_cast<std::size_t>(upper ? 100 - k : k);
        const auto here = static_cast<double>(scores[s]);
        if (here == 0) continue;
        const double taken = std::min(here, needed);
        share[s] = taken / here;
        needed -= taken;
    }
    return share;
}

// Each item's discrimination: the share of the upper group that got it right less that of the
// lower group.
void work_out_discrimination(
    QuizResults& quiz, const std::map<std::string, std::vector<std::pair<int, Count>>>& missed_at) {
    if (quiz.attempts < 2) return;
    quiz.never_missed_discrimination = 0.0;
    const std::array<double, 101> upper = group_share(quiz.scores, quiz.attempts, true);
    const std::array<double, 101> lower = group_share(quiz.scores, quiz.attempts, false);
    const double group = 0.27 * static_cast<double>(quiz.attempts);
    for (MissedItem& item : quiz.most_missed) {
        const auto found = missed_at.find(item.prompt);
        if (found == missed_at.end()) continue;
        double missed_upper = 0, missed_lower = 0;
        for (const auto& [score, boards] : found->second) {
            missed_upper += upper[static_cast<std::size_t>(score)] * static_cast<double>(boards);
            missed_lower += lower[static_cast<std::size_t>(score)] * static_cast<double>(boards);
        }
        item.discrimination = (missed_lower - missed_upper) / group;
    }
}

}  // namespace

ClassReport ClassLogReader::finish() {
    for (const auto& [name, count] : left_out_) {
        if (count > NAMED_PROBLEMS) {
            report_.problems.push_back(name + ": and " + std::to_string(count - NAMED_PROBLEMS) +
                                       " more lines left out");
        }
    }
    for (QuizResults& quiz : report_.quizzes) {
        const Tally& tally = tallies_[static_cast<std::size_t>(&quiz - report_.quizzes.data())];
        for (const auto& [prompt, times] : tally.missed)
            quiz.most_missed.push_back(
                {prompt, times, rounded_percent(quiz.attempts - times, quiz.attempts), {}});
        std::stable_sort(
            quiz.most_missed.begin(), quiz.most_missed.end(),
            [](const MissedItem& a, const MissedItem& b) { return a.times > b.times; });
        int repeats = 0;
        for (const auto& [prompt, extra] : tally.repeated) repeats += extra;
        quiz.never_missed =
            std::max(0, quiz.items - static_cast<int>(quiz.most_missed.size()) - repeats);
        work_out_figures(quiz);
        for (std::size_t score = 0; score <= 100; ++score)
            quiz.score_bands[score / 10] += quiz.scores[score];
        work_out_discrimination(quiz, tally.missed_at);
        for (const std::string& member : class_list_) {
            if (!tally.learners.contains(member)) quiz.not_tried.push_back(member);
        }
    }
    for (const std::string& member : class_list_) {
        bool played = std::any_of(tallies_.begin(), tallies_.end(), [&](const Tally& tally) {
            return tally.learners.contains(member);
        });
        if (!played) report_.started_nothing.push_back(member);
    }
    return std::move(report_);
}

ClassReport read_class_log(const std::string& text, const std::string& name) {
    ClassLogReader reader;
    // Every line end ends a line: the log escapes its own, and a part cut short may end in a
    // backslash.
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        // A last line without a line end runs to the end of the text, and a line end in last place
        // does not add an empty line after it.
        std::size_t end = std::min(text.find('\n', from), text.size());
        reader.add_line(std::string_view(text).substr(from, end - from), name, ++number);
        from = end + 1;
    }
    return reader.finish();
}

namespace {

// The index after `lead`; nothing where there is none.
std::string discrimination_text(const std::optional<double>& index, const char* lead) {
    return index ? lead + discrimination_figure(*index) : "";
}

std::string names_listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + printable(name);
    return out;
}

void append_learners(std::string& out, const QuizResults& quiz) {
    char line[512];
    std::snprintf(line, sizeof line, "  %-20s %8s %6s %5s %5s  %-10s  %s\n", "learner", "attempts",
                  "first", "best", "last", "first day", "last day");
    out += line;
    for (const LearnerResults& l : quiz.learners) {
        std::snprintf(line, sizeof line, "  %-20s %8lld %5d%% %4d%% %4d%%  %-10s  %s\n",
                      printable(l.learner).c_str(), static_cast<long long>(l.attempts), l.first,
                      l.best, l.last, printable(l.first_day).c_str(),
                      printable(l.last_day).c_str());
        out += line;
    }
}

void append_items(std::string& out, const QuizResults& quiz) {
    char line[512];
    out += "  correct  item, hardest first\n";
    for (const MissedItem& item : quiz.most_missed) {
        std::snprintf(line, sizeof line, "  %6d%%  %s (missed %lld time%s%s)\n",
                      item.percent_correct, printable(item.prompt).c_str(),
                      static_cast<long long>(item.times), item.times == 1 ? "" : "s",
                      discrimination_text(item.discrimination, "; discrimination ").c_str());
        out += line;
    }
    if (int never = quiz.never_missed; never > 0) {
        // The log names only what was missed: the rest are counted.
        std::string rest = "the other " + std::to_string(never) + " items";
        if (never == 1) rest = quiz.most_missed.empty() ? "the item" : "the other item";
        if (never > 1 && quiz.most_missed.empty()) rest = "all " + std::to_string(never) + " items";
        out += "     100%  " + rest + ", never missed\n";
    }
}

void append_quiz(std::string& out, const QuizResults& quiz) {
    char line[512];
    std::size_t learners = quiz.learners.size();
    std::snprintf(line, sizeof line, "%s (%s): %lld attempt%s by %zu learner%s\n",
                  printable(quiz.title).c_str(), printable(quiz.file).c_str(),
                  static_cast<long long>(quiz.attempts), quiz.attempts == 1 ? "" : "s", learners,
                  learners == 1 ? "" : "s");
    out += line;
    std::snprintf(line, sizeof line,
                  "  score: mean %d%%, median %d%%, lowest %d%%, highest %d%%; median time "
                  "%lld s\n",
                  quiz.mean, quiz.median, quiz.lowest, quiz.highest,
                  static_cast<long long>(quiz.median_seconds));
    out += line;
    std::string bands;
    const std::array<Count, 11>& counts = quiz.score_bands;
    for (std::size_t band = 0; band < counts.size(); ++band) {
        if (counts[band] > 0)
            bands +=
                (bands.empty() ? "" : ", ") + band_name(band) + " " + std::to_string(counts[band]);
    }
    out += "  boards by score: " + bands + "\n";
    append_learners(out, quiz);
    append_items(out, quiz);
    if (!quiz.not_tried.empty()) out += "  not tried: " + names_listed(quiz.not_tried) + "\n";
    out += "\n";
}

}  // namespace

std::string class_report_text(const ClassReport& report) {
    std::string out;
    for (const QuizResults& quiz : report.quizzes) append_quiz(out, quiz);
    if (report.quizzes.empty()) out = "No finished board in the log.\n";
    if (!report.started_nothing.empty())
        out += "Started nothing: " + names_listed(report.started_nothing) + "\n";
    return out;
}

namespace {

// A byte-order mark, without which some spreadsheets take UTF-8 for their own code page and
// garble every accent.
constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

// The CSV's columns, in the text's order; a row fills those that are its own.
enum CsvColumn {
    QUIZ,
    FILE_NAME,
    KIND,
    NAME,
    ITEMS,
    ATTEMPTS,
    FIRST,
    BEST,
    LAST,
    FIRST_DAY,
    LAST_DAY,
    MEAN,
    MEDIAN,
    LOWEST,
    HIGHEST,
    MEDIAN_SECONDS,
    TIMES_MISSED,
    PERCENT_CORRECT,
    DISCRIMINATION,
    BOARDS,
    COLUMNS
};
constexpr const char* CSV_HEADS[COLUMNS] = {
    "quiz",           "file",   "kind",    "name",           "items",        "attempts",
    "first",          "best",   "last",    "first day",      "last day",     "mean",
    "median",         "lowest", "highest", "median seconds", "times missed", "percent correct",
    "discrimination", "boards"};

using CsvRow = std::array<std::string, COLUMNS>;

void append_row(std::string& out, const CsvRow& row) {
    for (std::size_t k = 0; k < row.size(); ++k) out += (k == 0 ? "" : ",") + row[k];
    out += "\r\n";
}

std::string number(Count value) {
    return std::to_string(value);
}

// A row of the quiz's of `kind`, for `name` (which may be none), the rest for the caller to fill.
CsvRow quiz_row(const QuizResults& quiz, const char* kind, const std::string& name = "") {
    CsvRow row{};
    row[QUIZ] = csv_field(quiz.title);
    row[FILE_NAME] = csv_field(quiz.file);
    row[KIND] = kind;
    row[NAME] = csv_field(name);
    return row;
}

void append_item_rows(std::string& out, const QuizResults& q);

// Every row of one quiz: its scores, its learners, its items missed and never missed, and who
// has not tried it.
void append_quiz_rows(std::string& out, const QuizResults& q) {
    CsvRow row = quiz_row(q, "scores");
    row[ITEMS] = number(q.items);
    row[ATTEMPTS] = number(q.attempts);
    row[MEAN] = number(q.mean);
    row[MEDIAN] = number(q.median);
    row[LOWEST] = number(q.lowest);
    row[HIGHEST] = number(q.highest);
    row[MEDIAN_SECONDS] = number(q.median_seconds);
    append_row(out, row);
    const std::array<Count, 11>& bands = q.score_bands;
    for (std::size_t band = 0; band < bands.size(); ++band) {
        row = quiz_row(q, "score band", band_name(band));
        row[BOARDS] = number(bands[band]);
        append_row(out, row);
    }
    for (const LearnerResults& l : q.learners) {
        row = quiz_row(q, "learner", l.learner);
        row[ATTEMPTS] = number(l.attempts);
        row[FIRST] = number(l.first);
        row[BEST] = number(l.best);
        row[LAST] = number(l.last);
        row[FIRST_DAY] = csv_field(l.first_day);
        row[LAST_DAY] = csv_field(l.last_day);
        append_row(out, row);
    }
    append_item_rows(out, q);
    for (const std::string& name : q.not_tried) append_row(out, quiz_row(q, "not tried", name));
}

// The items missed, each named, and those never missed, counted.
void append_item_rows(std::string& out, const QuizResults& q) {
    CsvRow row;
    for (const MissedItem& m : q.most_missed) {
        row = quiz_row(q, "missed", m.prompt);
        row[TIMES_MISSED] = number(m.times);
        row[PERCENT_CORRECT] = number(m.percent_correct);
        row[DISCRIMINATION] = discrimination_text(m.discrimination, "");
        append_row(out, row);
    }
    // The log names only what was missed: the rest are counted, not named.
    if (q.never_missed > 0) {
        row = quiz_row(q, "never missed");
        row[ITEMS] = number(q.never_missed);
        row[TIMES_MISSED] = "0";
        row[PERCENT_CORRECT] = "100";
        row[DISCRIMINATION] = discrimination_text(q.never_missed_discrimination, "");
        append_row(out, row);
    }
}

}  // namespace

std::string band_name(std::size_t band) {
    return band == 10 ? "100%"
                      : std::to_string(band * 10) + "-" + std::to_string(band * 10 + 9) + "%";
}

std::string discrimination_figure(double index) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", index + 0.0);  // + 0.0: never "-0.00"
    return text;
}

std::string quiz_name(const ClassReport& report, const QuizResults& quiz) {
    bool shared = std::count_if(report.quizzes.begin(), report.quizzes.end(),
                                [&](const QuizResults& q) { return q.title == quiz.title; }) > 1;
    return shared ? quiz.title + " (" + quiz.file + ")" : quiz.title;
}

std::string class_report_csv(const ClassReport& report) {
    std::string out(UTF8_MARK);
    CsvRow heads;
    std::copy(std::begin(CSV_HEADS), std::end(CSV_HEADS), heads.begin());
    append_row(out, heads);
    for (const QuizResults& q : report.quizzes) append_quiz_rows(out, q);
    for (const std::string& name : report.started_nothing) {
        CsvRow row{};
        row[KIND] = "started nothing";
        row[NAME] = csv_field(name);
        append_row(out, row);
    }
    return out;
}

std::string class_report_grid_csv(const ClassReport& report) {
    // Every learner in the order first met, then those of the class who played nothing.
    std::vector<std::string> learners;
    std::unordered_map<std::string, std::size_t> row_of;
    for (const QuizResults& quiz : report.quizzes) {
        for (const LearnerResults& l : quiz.learners)
            if (row_of.try_emplace(l.learner, learners.size()).second)
                learners.push_back(l.learner);
    }
    for (const std::string& name : report.started_nothing)
        if (row_of.try_emplace(name, learners.size()).second) learners.push_back(name);
    std::vector<std::vector<std::string>> cells(learners.size(),
                                                std::vector<std::string>(report.quizzes.size()));
    std::string out = std::string(UTF8_MARK) + "learner";
    for (std::size_t column = 0; column < report.quizzes.size(); ++column) {
        const QuizResults& quiz = report.quizzes[column];
        out += "," + csv_field(quiz_name(report, quiz));
        for (const LearnerResults& l : quiz.learners)
            cells[row_of[l.learner]][column] = std::to_string(l.best);
    }
    out += "\r\n";
    for (std::size_t row = 0; row < learners.size(); ++row) {
        out += csv_field(learners[row]);
        for (const std::string& cell : cells[row]) out += "," + cell;
        out += "\r\n";
    }
    return out;
}

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
Count days_from_civil(Count year, int month, int day) {
    year -= month <= 2;
    const Count era = (year >= 0 ? year : year - 399) / 400;
    const Count of_era = year - era * 400;
    const Count of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const Count of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_cycle - 719468;
}

// The digits at `at`, `count` of them, as a number; -1 where they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9') return -1;
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

}  // namespace

std::optional<Count> log_time(std::string_view text) {
    // 2026-12-19T09:30:00 and a zone: +01:00, -05:00 or Z.
    if ((text.size() != 25 && text.size() != 20) || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > DAYS[month - 1] + (month == 2 && leap)) return std::nullopt;
    Count offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        int zone_hours = digits(text, 20, 2), zone_minutes = digits(text, 23, 2);
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':' || zone_hours < 0 ||
            zone_hours > 23 || zone_minutes < 0 || zone_minutes > 59)
            return std::nullopt;
        offset = (Count{zone_hours} * 60 + zone_minutes) * 60 * (text[19] == '-' ? -1 : 1);
    }
    return days_from_civil(year, month, day) * 86400 + Count{hour} * 3600 + Count{minute} * 60 +
           second - offset;
}

// Checks the shape and not the calendar: 2026-02-31 passes, and still takes its place when days
// are compared as text.
bool is_day(const std::string& text) {
    static constexpr std::string_view shape = "dddd-dd-dd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i]) return false;
    }
    return true;
}

std::vector<std::string> class_members(const std::string& source) {
    std::vector<std::string> members;
    struct stat info {};
    if (::stat(source.c_str(), &info) == 0) {
        read_file_lines(source, [&](std::string_view line) {
            // Spaces and tabs around a name are an editor's, not the learner's.
            std::size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string_view::npos || line[first] == '#') return;
            std::size_t last = line.find_last_not_of(" \t\r");
            members.emplace_back(line.substr(first, last - first + 1));
        });
        return members;
    }
    group* found = ::getgrnam(source.c_str());
    if (found == nullptr) {
        throw Failure(source, 0,
                      "is neither a file of learners' names nor a group this system knows; name "
                      "the class's group (getent group lists them) or a file of names");
    }
    for (char** member = found->gr_mem; *member != nullptr; ++member) members.emplace_back(*member);
    // Those whose own group it is are its members too, though the group does not list them.
    gid_t id = found->gr_gid;
    ::setpwent();
    while (passwd* user = ::getpwent()) {
        if (user->pw_gid == id &&
            std::find(members.begin(), members.end(), user->pw_name) == members.end())
            members.emplace_back(user->pw_name);
    }
    ::endpwent();
    return members;
}

int run_report(const ReportRequest& request, FILE* out, FILE* errors) {
    std::vector<std::string> class_list;
    if (!request.class_list.empty()) {
        try {
            class_list = class_members(request.class_list);
        } catch (const Failure& failure) {
            std::fprintf(errors, "quorvane: %s\n", failure.what());
            return 1;
        }
    }
    ClassLogReader reader(request.filter, class_list);
    for (const std::string& file : request.files) {
        std::size_t number = 0;
        std::string name = printable(file);
        try {
            read_file_lines(file,
                            [&](std::string_view line) { reader.add_line(line, name, ++number); });
        } catch (const Failure& failure) {
            std::fprintf(errors, "quorvane: %s\n", failure.what());
            return 1;
        }
    }
    ClassReport report = reader.finish();
    for (const std::string& problem : report.problems)
        std::fprintf(errors, "quorvane: %s\n", problem.c_str());
    if (!request.html.empty()) {
        try {
            replace_file(request.html, class_report_html(report));
        } catch (const Failure& failure) {
            std::fprintf(errors, "quorvane: %s\n", failure.what());
            return 1;
        }
    }
    std::string body = request.grid  ? class_report_grid_csv(report)
                       : request.csv ? class_report_csv(report)
                                     : class_report_text(report);
    std::fwrite(body.data(), 1, body.size(), out);
    return 0;
}

}  // namespace quorvane
