// The matching board: prompts on the left, the placed answers on the right; answers are picked
// up, carried and dropped with the arrow keys and the space bar, which swaps two of them.
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

constexpr std::string_view CHOOSING_STATUS = "ARROWS=UP/DOWN, SPACE=PICK UP, ESC=QUIT";
constexpr std::string_view CARRYING_STATUS = "   ARROWS=UP/DOWN, SPACE = DROP ANSWER ";
constexpr int ANSWER_COLUMN = 21;

int slot_row(int slot) {
    return slot + 2;
}

void show_plain(const Quiz& quiz, int slot) {
    locate(slot_row(slot), ANSWER_COLUMN);
    set_color(3, 0);
    print_field(quiz.item(slot).placed);
}

// The text filled or cut to 19 characters: the same cells as the plain look, so that no cell of
// one look is left standing beside another.
void show_marked(std::string_view text, int fg, int bg, int slot, bool end_line) {
    locate(slot_row(slot), ANSWER_COLUMN);
    set_color(fg, bg);
    print_field(text);
    if (end_line) print_text("", true);
}

void show_highlighted(const Quiz& quiz, int slot) {
    show_marked(quiz.item(slot).placed, 0, 7, slot, true);
}

void show_status(std::string_view text) {
    set_color(10, 0);
    locate({}, 1);
    locate(24);
    print_text(text);
}

int wrapped(int p, int n) {
    if (p < 1) return n;
    if (p > n) return 1;
    return p;
}

void draw_board(const Quiz& quiz) {
    int n = quiz.item_count;
    clear_screen();
    set_color(9);
    print_clipped(quiz.heading_left, 20);
    locate({}, ANSWER_COLUMN);
    print_clipped(quiz.heading_right, 40, true);
    set_color(15);
    print_text(std::string(39, '+'), true);

    set_color(0, 7);
    for (int i = 1; i <= n; ++i) {
        locate(slot_row(i));
        locate({}, 1);
        print_spaces(20);
    }
    locate(3);
    locate({}, 1);
    for (int i = 1; i <= n; ++i) {
        print_clipped(quiz.item(i).prompt, 20);
        set_color(3, 0);
        locate({}, ANSWER_COLUMN);
        print_clipped(quiz.item(i).placed, 39, true);
        set_color(0, 7);
    }
    set_color(15, 0);
    print_text(std::string(39, '+'), true);
}

}  // namespace

void run_board(Quiz& quiz) {
    int n = quiz.item_count;
    draw_board(quiz);

    for (;;) {
        // Choosing.
        show_highlighted(quiz, 1);
        show_status(CHOOSING_STATUS);
        set_focus(slot_row(1), ANSWER_COLUMN);
        int p = 1;
        KeyCode k;
        for (;;) {
            do {
                k = read_key();
            } while (k != KEY_UP && k != KEY_DOWN && k != KEY_ESC && k != KEY_SPACE);
            show_plain(quiz, p);
            set_color(15);
            if (k == KEY_UP) --p;
            if (k == KEY_DOWN) ++p;
            if (k == KEY_ESC) return;
            p = wrapped(p, n);
            show_highlighted(quiz, p);
            set_color(15, 0);
            set_focus(slot_row(p), ANSWER_COLUMN);
            if (k == KEY_SPACE) break;
        }

        // Pick up.
        show_marked(quiz.item(p).placed, 14, 0, p, true);
        set_color(3, 0);
        std::string held = quiz.item(p).placed;
        int from = p;
        show_status(CARRYING_STATUS);

        // Carrying: Esc does nothing here; only a drop leaves.
        for (;;) {
            do {
                k = read_key();
            } while (k != KEY_UP && k != KEY_DOWN && k != KEY_SPACE);
            show_plain(quiz, p);
            if (k == KEY_UP) --p;
            if (k == KEY_DOWN) ++p;
            if (k == KEY_SPACE) break;
            p = wrapped(p, n);
            show_marked(held, 14, 0, p, false);
            set_color(3, 0);
            set_focus(slot_row(p), ANSWER_COLUMN);
        }

        // Drop: the two answers swap.
        locate(slot_row(from), ANSWER_COLUMN);
        set_color(3, 0);
        print_field(quiz.item(p).placed);
        locate(slot_row(p), ANSWER_COLUMN);
        print_field(held);
        quiz.item(from).placed = quiz.item(p).placed;
        quiz.item(p).placed = held;
    }
}

}  // namespace quorvane
