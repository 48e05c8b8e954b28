#include "classroom/report.h"

#include <algorithm>
#include <map>

#include "classroom/log.h"
#include "console/console.h"

namespace quorvane {

namespace {

// A field of the log with its escapes undone.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char next = field[++i];
        if (next == 't') {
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

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // A separator after a backslash is part of the text.
        if (i < text.size() && text[i] == '\\') {
            ++i;
            continue;
        }
        if (i == text.size() || text[i] == separator) {
            parts.emplace_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

bool number(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return true;
}

// A cell as the text table shows it: control bytes escaped, so that nothing reaches a terminal
// as a sequence; and a text a spreadsheet would take for a formula (=, +, - or @ first)
// neutralised by the usual leading apostrophe.
std::string csv_field(const std::string& raw) {
    std::string text = printable(raw, std::string::npos);
    if (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos)
        text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

namespace {

// Why a line is no record of a board; "" when its nine fields are all in order.
std::string record_problem(const std::string& line, std::vector<std::string>& fields) {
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
    return "";
}

// Whether a record's time starts at `at`: records begin 2026-12-19T10:00:00.
bool time_at(const std::string& line, std::size_t at) {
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
        if (time_at(line, at) && record_problem(line.substr(at), fields).empty()) return at;
    }
    return std::string::npos;
}

// The record's fields, or false when the line holds none; a line left out is said in `problems`.
bool record_of(const std::string& line, const std::string& where, std::vector<std::string>& fields,
               std::vector<std::string>& problems) {
    std::string why = record_problem(line, fields);
    if (why.empty()) return true;
    if (std::size_t joined = joined_record(line); joined != std::string::npos) {
        problems.push_back(where + "left out: its first " + std::to_string(joined) +
                           " bytes, a line cut short; the record after them counts");
        record_problem(line.substr(joined), fields);
        return true;
    }
    if (fields.size() < 9 && time_at(line, 0)) {
        problems.push_back(where + "left out: the line was cut short (" + why +
                           "), as a writer stopped part-way leaves it");
    } else {
        problems.push_back(where + "left out: " + why);
    }
    return false;
}

}  // namespace

// Each quiz and each learner found by name, the order of their first lines kept.
void ClassLogReader::add_line(std::string_view text, const std::string& name, std::size_t number) {
    std::string line(text);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // saved by a spreadsheet
    // Every log begins with the header, and logs joined end to end hold several.
    if (line == RESULT_HEADER) return;
    std::vector<std::string> fields;
    std::vector<std::string> problems;
    bool counts = record_of(line, name + ":" + std::to_string(number) + ": ", fields, problems);
    // The first lines left out (or in part) are named; the rest of a log of such lines are
    // counted.
    if (!problems.empty() && ++left_out_[name] <= NAMED_PROBLEMS)
        report_.problems.insert(report_.problems.end(), problems.begin(), problems.end());
    if (!counts) return;
    std::string title = unescaped(fields[2]), file = unescaped(fields[3]);
    std::string key = title + '\n' + file;
    auto [quiz_at, new_quiz] = quiz_index_.try_emplace(key, report_.quizzes.size());
    if (new_quiz) report_.quizzes.push_back({title, file, 0, {}, {}});
    QuizResults& quiz = report_.quizzes[quiz_at->second];
    ++quiz.attempts;
    std::string learner = unescaped(fields[1]);
    auto [learner_at, new_learner] = learner_index_[key].try_emplace(learner, quiz.learners.size());
    if (new_learner) quiz.learners.push_back({learner, 0, 0, 0});
    LearnerResults& who = quiz.learners[learner_at->second];
    int score = 0;
    quorvane::number(fields[6], score);
    ++who.attempts;
    who.best = std::max(who.best, score);
    who.last = score;
    if (!fields[8].empty()) {
        for (const std::string& prompt : split(fields[8], '|')) ++missed_[key][unescaped(prompt)];
    }
}

ClassReport ClassLogReader::finish() {
    for (const auto& [name, count] : left_out_) {
        if (count > NAMED_PROBLEMS) {
            report_.problems.push_back(name + ": and " + std::to_string(count - NAMED_PROBLEMS) +
                                       " more lines left out");
        }
    }
    for (QuizResults& quiz : report_.quizzes) {
        for (const auto& [prompt, times] : missed_[quiz.title + '\n' + quiz.file])
            quiz.most_missed.push_back({prompt, times});
        std::stable_sort(
            quiz.most_missed.begin(), quiz.most_missed.end(),
            [](const MissedItem& a, const MissedItem& b) { return a.times > b.times; });
    }
    return std::move(report_);
}

ClassReport read_class_log(const std::string& text, const std::string& name) {
    ClassLogReader reader;
    // Every line end ends a line: the log escapes its own, and a part cut short may end in a
    // backslash.
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = std::min(text.find('\n', from), text.size());
        reader.add_line(std::string_view(text).substr(from, end - from), name, ++number);
        from = end + 1;
    }
    return reader.finish();
}

std::string class_report_text(const ClassReport& report) {
    std::string out;
    char line[512];
    for (const QuizResults& quiz : report.quizzes) {
        std::snprintf(line, sizeof line, "%s (%s): %d attempt%s\n", printable(quiz.title).c_str(),
                      printable(quiz.file).c_str(), quiz.attempts, quiz.attempts == 1 ? "" : "s");
        out += line;
        std::snprintf(line, sizeof line, "  %-20s %8s %5s %5s\n", "learner", "attempts", "best",
                      "last");
        out += line;
        for (const LearnerResults& l : quiz.learners) {
            std::snprintf(line, sizeof line, "  %-20s %8d %4d%% %4d%%\n",
                          printable(l.learner).c_str(), l.attempts, l.best, l.last);
            out += line;
        }
        if (quiz.most_missed.empty()) {
            out += "  Nothing was missed.\n";
        } else {
            out += "  Most missed:\n";
            for (std::size_t k = 0; k < quiz.most_missed.size() && k < 5; ++k) {
                std::snprintf(line, sizeof line, "    %-30s %d of %d attempt%s\n",
                              printable(quiz.most_missed[k].prompt).c_str(),
                              quiz.most_missed[k].times, quiz.attempts,
                              quiz.attempts == 1 ? "" : "s");
                out += line;
            }
        }
        out += "\n";
    }
    if (report.quizzes.empty()) out = "No finished board in the log.\n";
    return out;
}

std::string class_report_csv(const ClassReport& report) {
    std::string out = "quiz,file,kind,name,attempts or times missed,best,last\r\n";
    for (const QuizResults& q : report.quizzes) {
        std::string quiz = csv_field(q.title) + "," + csv_field(q.file) + ",";
        for (const LearnerResults& l : q.learners)
            out += quiz + "learner," + csv_field(l.learner) + "," + std::to_string(l.attempts) +
                   "," + std::to_string(l.best) + "," + std::to_string(l.last) + "\r\n";
        for (const MissedItem& m : q.most_missed)
            out +=
                quiz + "missed," + csv_field(m.prompt) + "," + std::to_string(m.times) + ",,\r\n";
    }
    return out;
}

int run_report(const std::vector<std::string>& files, bool csv, FILE* out, FILE* errors) {
    ClassLogReader reader;
    for (const std::string& file : files) {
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
    std::string body = csv ? class_report_csv(report) : class_report_text(report);
    std::fwrite(body.data(), 1, body.size(), out);
    return 0;
}

}  // namespace quorvane
