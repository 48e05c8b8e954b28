// Ends a turn: counts the matches, shows the score, lists what was missed.
#include <vector>

#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

int score_percent(int misses, int n) {
    // Single precision, in this order: a miss share exactly halfway rounds the score down.
    float x = static_cast<float>(misses) / static_cast<float>(n);
    x = x * 100.0f;
    x = x + 0.5f;
    return 100 - static_cast<int>(x);
}

namespace {

// Where the score stands on its screen.
constexpr int SCORE_ROW = 10;
// The review's columns: the prompt from 1, the correct answer from 21.
constexpr int REVIEW_ANSWER_COLUMN = 21;

void show_score(int n, int m) {
    locate(SCORE_ROW);
    print_text("Out of");
    print_number(static_cast<float>(n));
    print_text("items, you matched");
    print_number(static_cast<float>(n - m), true);
    print_text("", true);
    print_text("correctly; you earned a score of");
    print_number(static_cast<float>(score_percent(m, n)));
    print_text("%.", true);
    print_text("", true);
    print_text("Press any key to continue. ");
    set_focus(SCORE_ROW, 1);
}

// The headings, then each missed prompt beside its correct answer.
void show_review(const Quiz& quiz, const std::vector<int>& missed) {
    set_color(pc::LIGHT_BLUE);
    print_clipped(quiz.heading_left, REVIEW_ANSWER_COLUMN - 1);
    locate({}, REVIEW_ANSWER_COLUMN);
    print_clipped(quiz.heading_right, 40, true);
    set_color(pc::WHITE);
    print_text(std::string(39, '+'), true);
    for (int k : missed) {
        set_color(pc::BLACK, pc::LIGHT_GREY);
        print_clipped(quiz.item(k).prompt, REVIEW_ANSWER_COLUMN - 1);
        set_color(pc::LIGHT_CYAN, pc::BLACK);
        locate({}, REVIEW_ANSWER_COLUMN);
        print_clipped(quiz.item(k).answer, 40, true);
    }
}

}  // namespace

void score_and_review(const Quiz& quiz) {
    int n = quiz.item_count;
    clear_screen();
    std::vector<int> missed;
    for (int i = 1; i <= n; ++i) {
        if (quiz.item(i).placed != quiz.item(i).answer) missed.push_back(i);
    }
    show_score(n, static_cast<int>(missed.size()));
    wait_key();
    clear_screen();
    if (missed.empty()) return;

    locate(2);
    print_text("Here are the items you missed.", true);
    print_text("", true);
    input_line("Press RETURN to see them. ");

    clear_screen();
    show_review(quiz, missed);
    pause_count(2000);
    set_color(pc::LIGHT_GREEN);
    locate(24);
    input_line("PRESS RETURN WHEN READY ");
    set_color(pc::WHITE);
    clear_screen();
}

}  // namespace quorvane
