// Deals the answers beside the prompts in random order, with a progress screen.
#include <array>

#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

int draw_number(float u, int n) {
    return static_cast<int>(u * static_cast<float>(n)) + 1;
}

void shuffle_answers(Quiz& quiz) {
    int n = quiz.item_count;
    clear_screen();
    locate(5);
    print_text("SHUFFLING THE ANSWERS", true);

    std::array<int, MAX_ITEMS + 1> pick{};
    for (int i = 1; i <= n; ++i) {
        int r;
        bool taken;
        // Redrawing a number already dealt keeps every order equally likely.
        do {
            r = draw_number(random_unit(), n);
            taken = false;
            for (int j = 1; j < i && !taken; ++j) taken = pick[j] == r;
        } while (taken);
        pick[i] = r;
        quiz.item(i).placed = quiz.item(r).answer;
        print_text(".");
        print_number(static_cast<float>(i));
    }
    print_text("", true);
    print_text("ALL DONE SHUFFLING.", true);
    pause_count(1000);
}

}  // namespace quorvane
