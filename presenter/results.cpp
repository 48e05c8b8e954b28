// A finished board, as the class's log records it, and the learner told when it cannot.
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// A text as far as its screen shows it, with the log's mark where it was cut: a line of the log
// stays small whatever a quiz file holds.
std::string as_shown(std::string_view text, int room) {
    std::string_view shown = text_within(text, room);
    if (shown.size() == text.size()) return std::string(text);
    return std::string(shown).append(CUT_MARK);
}

// Lines of at most `width` characters, broken between words where there are any: a problem names
// a file and why, and the why comes last.
std::vector<std::string> wrapped_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::size_t length = 0;  // of the last line, in characters
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
        std::size_t characters = 0;
        for (char c : word) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (length > 0 && length + 1 + characters > width) {
            lines.emplace_back();
            length = 0;
        }
        if (length > 0) {
            lines.back() += ' ';
            ++length;
        }
        lines.back() += word;
        length += characters;
        at = end + 1;
    }
    return lines;
}

// The log could not take the line: the learner is told at every such board, and plays on.
void show_log_problem(const std::string& problem) {
    clear_screen();
    set_color(pc::YELLOW);
    locate(8);
    print_text("Your result could not be recorded:", true);
    set_color(pc::WHITE);
    print_text("", true);
    for (const std::string& line : wrapped_words(problem, 40)) print_clipped(line, 40, true);
    print_text("", true);
    print_text("Please tell your teacher.", true);
    print_text("", true);
    print_text("Press any key to continue.");
    set_focus(8, 1);
    wait_key();
    clear_screen();
}

}  // namespace

BoardResult board_result(const Quiz& quiz, const std::string& title, const std::string& file,
                         const QuizSource& source, std::int64_t milliseconds) {
    BoardResult result;
    result.time = local_time_text();
    result.learner = learner_name();
    result.title = as_shown(title, TITLE_ROOM);
    result.file = holding_log() ? logged_file(file, source) : file;
    result.items = quiz.item_count;
    for (int i = 1; i <= quiz.item_count; ++i) {
        if (quiz.item(i).placed != quiz.item(i).answer)
            result.missed.push_back(as_shown(quiz.item(i).prompt, PROMPT_ROOM));
    }
    result.matched = result.items - static_cast<int>(result.missed.size());
    result.score = score_percent(static_cast<int>(result.missed.size()), result.items);
    result.seconds = (milliseconds + 500) / 1000;
    return result;
}

void record_result(const BoardResult& result) {
    if (result_log().empty()) return;
    if (WhyNot problem = append_to_log(RESULT_HEADER, result_line(result)))
        show_log_problem(*problem);
}

}  // namespace quorvane
