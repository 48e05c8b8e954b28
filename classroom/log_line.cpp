// A finished board as one line of the class's log, a table a spreadsheet opens.
#include "classroom/log.h"
#include "console/console.h"

namespace quorvane {

namespace {

void escape_byte(std::string& out, unsigned char byte) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
}

// One character (or one byte that starts none) as the log writes it.
void append_escaped(std::string& out, std::string_view bytes, char32_t code, bool valid) {
    switch (code) {
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '|':
            out += "\\|";  // the missed prompts are kept apart by bars
            return;
        default:
            break;
    }
    // Whatever a terminal could take for a control, a teacher's `tail -f` among them, goes in as
    // the bytes it is made of, so that the report gets back the very text.
    bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
    if (!valid || control || invisible_format(code)) {
        for (char c : bytes) escape_byte(out, static_cast<unsigned char>(c));
        return;
    }
    out += bytes;
}

}  // namespace

std::string log_field(std::string_view text, std::size_t most) {
    std::string out;
    std::string unit;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Character character = utf8_at(text, at);
        bool valid = character.length != 0;
        std::size_t length = valid ? character.length : 1;
        unit.clear();
        append_escaped(unit, text.substr(at, length), character.code, valid);
        at += length;
        // Cut between whole characters; while more follows, room is kept for the mark.
        if (out.size() + unit.size() + (at < text.size() ? CUT_MARK.size() : 0) > most)
            return out.append(CUT_MARK);
        out += unit;
    }
    return out;
}

std::string result_line(const BoardResult& result) {
    std::string missed;
    for (std::size_t k = 0; k < result.missed.size() && k < MOST_MISSED; ++k) {
        if (k > 0) missed += '|';
        missed += log_field(result.missed[k], MOST_PROMPT_BYTES);
    }
    return log_field(result.time, MOST_TIME_BYTES) + '\t' +
           log_field(result.learner, MOST_LEARNER_BYTES) + '\t' +
           log_field(result.title, MOST_TITLE_BYTES) + '\t' +
           log_field(result.file, MOST_FILE_BYTES) + '\t' + std::to_string(result.items) + '\t' +
           std::to_string(result.matched) + '\t' + std::to_string(result.score) + '\t' +
           std::to_string(result.seconds) + '\t' + missed;
}

}  // namespace quorvane
