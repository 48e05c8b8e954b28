#include "report.h"

#include <algorithm>
#include <map>

#include "console/console.h"
#include "presenter/presenter.h"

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

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

ClassReport read_class_log(const std::string& text, const std::string& name) {
    ClassReport report;
    std::map<std::string, std::map<std::string, int>> missed;  // by quiz, prompt → times
    std::vector<std::string> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string line = lines[k];
        if (!line.empty() && line.back() == '\r') line.pop_back();  // saved by a spreadsheet
        if (k == 0 && line == RESULT_HEADER) continue;
        std::vector<std::string> fields = split(line, '\t');
        int items = 0, matched = 0, score = 0, seconds = 0;
        std::string why;
        if (fields.size() != 9) {
            why = "has " + std::to_string(fields.size()) +
                  (fields.size() == 1 ? " field" : " fields") + ", not 9";
        } else if (!number(fields[4], items) || !number(fields[5], matched) ||
                   !number(fields[6], score) || !number(fields[7], seconds) || matched > items ||
                   score > 100) {
            why = "its items, matched, score and seconds are not all whole numbers in range";
        }
        if (!why.empty()) {
            report.problems.push_back(name + ":" + std::to_string(k + 1) + ": left out: the line " +
                                      why);
            continue;
        }
        std::string title = unescaped(fields[2]), file = unescaped(fields[3]);
        auto quiz =
            std::find_if(report.quizzes.begin(), report.quizzes.end(),
                         [&](const QuizResults& q) { return q.title == title && q.file == file; });
        if (quiz == report.quizzes.end()) {
            report.quizzes.emplace_back();
            report.quizzes.back().title = title;
            report.quizzes.back().file = file;
            quiz = report.quizzes.end() - 1;
        }
        ++quiz->attempts;
        std::string learner = unescaped(fields[1]);
        auto who = std::find_if(quiz->learners.begin(), quiz->learners.end(),
                                [&](const LearnerResults& l) { return l.learner == learner; });
        if (who == quiz->learners.end()) {
            quiz->learners.emplace_back();
            quiz->learners.back().learner = learner;
            who = quiz->learners.end() - 1;
        }
        ++who->attempts;
        who->best = std::max(who->best, score);
        who->last = score;
        if (!fields[8].empty()) {
            for (const std::string& prompt : split(fields[8], '|'))
                ++missed[title + '\n' + file][unescaped(prompt)];
        }
    }
    for (QuizResults& quiz : report.quizzes) {
        for (const auto& [prompt, times] : missed[quiz.title + '\n' + quiz.file])
            quiz.most_missed.push_back({prompt, times});
        std::stable_sort(
            quiz.most_missed.begin(), quiz.most_missed.end(),
            [](const MissedItem& a, const MissedItem& b) { return a.times > b.times; });
    }
    return report;
}

std::string report_text(const ClassReport& report) {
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

std::string report_csv(const ClassReport& report) {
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

int run_report(const std::string& file, bool csv, FILE* out, FILE* errors) {
    std::string text;
    try {
        text = read_file_bytes(file);
    } catch (const Failure& failure) {
        std::fprintf(errors, "quorvane: %s\n", failure.what());
        return 1;
    }
    ClassReport report = read_class_log(text, printable(file));
    for (const std::string& problem : report.problems)
        std::fprintf(errors, "quorvane: %s\n", problem.c_str());
    std::string body = csv ? report_csv(report) : report_text(report);
    std::fwrite(body.data(), 1, body.size(), out);
    return 0;
}
