#include <cmath>
#include <map>
#include <string>

#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// The headings and the count of items. Both headings on the first line, parted by a tab as a
// spreadsheet writes them: the count is then misread, and the tab is the fault to name.
float read_headings(Quiz& quiz) {
    quiz.heading_left = read_line("the left heading");
    const bool heading_tab = quiz.heading_left.find('\t') != std::string::npos;
    if (!heading_tab)
        report_text_problems("left heading", quiz.heading_left, HEADING_ROOM, "the board");
    quiz.heading_right = read_line("the right heading");
    report_text_problems("right heading", quiz.heading_right, HEADING_ROOM, "the board");
    float count = 0;
    try {
        count = read_number("the number of items");
    } catch (const Failure& failure) {
        if (!heading_tab) throw;
        throw Failure(failure.file, 1,
                      "holds both headings, parted by a tab; put each heading on its own line");
    }
    if (heading_tab) {
        for (const std::string& problem :
             text_problems("left heading", quiz.heading_left, HEADING_ROOM, "the board"))
            report_line(1, Severity::warning, problem);
    }
    return count;
}

void read_items(Quiz& quiz) {
    std::map<std::string, int> prompts;
    std::map<std::string, int> answers;
    for (int i = 1; i <= quiz.item_count; ++i) {
        std::string n = std::to_string(i);
        QuizItem& item = quiz.item(i);
        item.prompt = read_line("the prompt of item " + n);
        report_text_problems("prompt", item.prompt, PROMPT_ROOM, "the board");
        report_repeat(item.prompt, "prompt", prompts, Severity::warning,
                      "the learner cannot tell the two apart, so reword one");
        item.answer = read_line("the answer of item " + n);
        report_text_problems("answer", item.answer, ANSWER_ROOM, "the board");
        // Equal answers are no fault: either order scores as matched.
        report_repeat(item.answer, "answer", answers, Severity::note,
                      "the two are interchangeable when scored, so nothing to do if that is "
                      "meant");
    }
}

}  // namespace

void load_quiz(const std::string& file_name, Quiz& quiz, ProblemSink& sink) {
    OpenText text(file_name, sink);
    float count = read_headings(quiz);
    // A count of 0 would reach the score's division; more than 20 has no room on the board.
    if (count != std::floor(count) || count < 1 || count > MAX_ITEMS) {
        reject_item("the quiz has " + plain_number(count) + " items; it must have 1 to 20",
                    "count the items again, or split them over two quizzes");
    }
    quiz.item_count = static_cast<int>(count);
    read_items(quiz);
    if (int line = next_text_line(); line != 0) {
        report_line(line, Severity::warning,
                    "extra text after the last answer; the program never reads it, so remove it "
                    "or count it among the items");
    }
}

void load_quiz(const std::string& file_name, Quiz& quiz) {
    load_quiz(file_name, quiz, stop_at_errors());
}

}  // namespace quorvane
