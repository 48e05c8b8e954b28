#include <cmath>

#include "../console/console.h"
#include "presenter.h"

void load_quiz(const std::string& file_name, Quiz& quiz) {
    open_text(file_name);
    quiz.heading_left = read_line("the left heading");
    quiz.heading_right = read_line("the right heading");
    float count = read_number("the number of items");
    // A count of 0 would reach the score's division; more than 20 has no room on the board.
    if (count != std::floor(count) || count < 1 || count > MAX_ITEMS) {
        reject_item("the quiz has " + plain_number(count) + " items; it must have 1 to 20");
    }
    quiz.item_count = static_cast<int>(count);
    for (int i = 1; i <= quiz.item_count; ++i) {
        std::string n = std::to_string(i);
        quiz.item(i).prompt = read_line("the prompt of item " + n);
        quiz.item(i).answer = read_line("the answer of item " + n);
    }
    close_text();
}
