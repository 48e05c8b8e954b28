#include "console/failure.h"

#include <vector>

#include "console/console.h"

namespace quorvane {

// The base is built before the members, so it reads the parameters while they are still whole; the
// moves follow.
Failure::Failure(std::string file_, int line_, std::string problem_, int exit_status_)
    : std::runtime_error(file_.empty() ? problem_
                         : line_ > 0
                             ? printable(file_) + ":" + std::to_string(line_) + ": " + problem_
                             : printable(file_) + ": " + problem_),
      file(std::move(file_)),
      line(line_),
      problem(std::move(problem_)),
      exit_status(exit_status_) {}

std::string Problem::text_line() const {
    std::string out = printable(file);
    if (line > 0) out += ":" + std::to_string(line);
    out += ": ";
    if (severity == Severity::warning) out += "warning: ";
    if (severity == Severity::note) out += "note: ";
    out += text;
    if (!advice.empty()) out += "; " + advice;
    return out;
}

ProblemSink& stop_at_errors() {
    struct Stopping : ProblemSink {
        void report(const Problem& problem) override {
            if (problem.severity == Severity::error)
                throw Failure(problem.file, problem.line, problem.text);
        }
    };
    static Stopping sink;
    return sink;
}

std::string printable(std::string_view text, std::size_t limit) {
    std::vector<char32_t> chars;
    bool utf8 = utf8_characters(text, chars);
    if (!utf8) {
        chars.clear();
        for (char c : text) chars.push_back(static_cast<unsigned char>(c));
    }
    std::string out;
    std::size_t shown = 0;
    for (char32_t c : chars) {
        // The limit counts characters taken from the text, so an escape of four or six letters
        // uses up one.
        if (++shown > limit) {
            out += "...";
            break;
        }
        bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || (!utf8 && c >= 0x80);
        if (control || invisible_format(c)) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += c > 0xFF ? "\\u" : "\\x";
            for (int shift = c > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
                out += HEX[(c >> shift) & 0xF];
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::string markup_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace quorvane
