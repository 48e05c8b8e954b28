// A finished board as one line of the class's log, a table a spreadsheet opens.
#include "classroom/log.h"

namespace quorvane {

std::string log_field(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '|':
                out += "\\|";  // the missed prompts are kept apart by bars
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string result_line(const BoardResult& result) {
    std::string missed;
    for (const std::string& prompt : result.missed) {
        if (!missed.empty()) missed += '|';
        missed += log_field(prompt);
    }
    return log_field(result.time) + '\t' + log_field(result.learner) + '\t' +
           log_field(result.title) + '\t' + log_field(result.file) + '\t' +
           std::to_string(result.items) + '\t' + std::to_string(result.matched) + '\t' +
           std::to_string(result.score) + '\t' + std::to_string(result.seconds) + '\t' + missed;
}

}  // namespace quorvane
