// A finished board, as the class's log records it, and the learner told when it cannot.
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// The log the learner was told of, so that each is said once.
std::string said_for;

// The log could not take the line: the learner is told once, and plays on.
void show_log_problem(const std::string& problem) {
    clear_screen();
    set_color(pc::YELLOW);
    locate(8);
    print_text("Your result could not be recorded:", true);
    set_color(pc::WHITE);
    print_text("", true);
    print_clipped(problem, 40, true);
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
                         long milliseconds) {
    BoardResult result;
    result.time = local_time_text();
    result.learner = learner_name();
    result.title = title;
    result.file = holding_log() ? logged_file(file, "UTILITY.DAT") : file;
    result.items = quiz.item_count;
    for (int i = 1; i <= quiz.item_count; ++i) {
        if (quiz.item(i).placed != quiz.item(i).answer)
            result.missed.push_back(quiz.item(i).prompt);
    }
    result.matched = result.items - static_cast<int>(result.missed.size());
    result.score = score_percent(static_cast<int>(result.missed.size()), result.items);
    result.seconds = (milliseconds + 500) / 1000;
    return result;
}

void record_result(const BoardResult& result) {
    if (result_log().empty()) return;
    std::string problem = append_to_log(RESULT_HEADER, result_line(result));
    if (problem.empty() || said_for == result_log()) return;
    said_for = result_log();
    show_log_problem(problem);
}

}  // namespace quorvane
