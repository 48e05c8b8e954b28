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
    set_color(pc::CYAN, pc::BLACK);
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
    show_marked(quiz.item(slot).placed, pc::BLACK, pc::LIGHT_GREY, slot, true);
}

void show_status(std::string_view text) {
    set_color(pc::LIGHT_GREEN, pc::BLACK);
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
    set_color(pc::LIGHT_BLUE);
    print_clipped(quiz.heading_left, 20);
    locate({}, ANSWER_COLUMN);
    print_clipped(quiz.heading_right, 40, true);
    set_color(pc::WHITE);
    print_text(std::string(39, '+'), true);

    set_color(pc::BLACK, pc::LIGHT_GREY);
    for (int i = 1; i <= n; ++i) {
        locate(slot_row(i));
        locate({}, 1);
        print_spaces(20);
    }
    locate(3);
    locate({}, 1);
    for (int i = 1; i <= n; ++i) {
        print_clipped(quiz.item(i).prompt, 20);
        set_color(pc::CYAN, pc::BLACK);
        locate({}, ANSWER_COLUMN);
        print_clipped(quiz.item(i).placed, 39, true);
        set_color(pc::BLACK, pc::LIGHT_GREY);
    }
    set_color(pc::WHITE, pc::BLACK);
    print_text(std::string(39, '+'), true);
}

// Choosing: the highlight moves until Space picks an answer up, whose slot comes back, or Esc
// ends the board (0).
int choose_answer(const Quiz& quiz) {
    show_highlighted(quiz, 1);
    show_status(CHOOSING_STATUS);
    set_focus(slot_row(1), ANSWER_COLUMN);
    int p = 1;
    for (;;) {
        KeyCode k;
        do {
            k = read_key();
        } while (k != KEY_UP && k != KEY_DOWN && k != KEY_ESC && k != KEY_SPACE);
        show_plain(quiz, p);
        set_color(pc::WHITE);
        if (k == KEY_UP) --p;
        if (k == KEY_DOWN) ++p;
        if (k == KEY_ESC) return 0;
        p = wrapped(p, quiz.item_count);
        show_highlighted(quiz, p);
        set_color(pc::WHITE, pc::BLACK);
        set_focus(slot_row(p), ANSWER_COLUMN);
        if (k == KEY_SPACE) return p;
    }
}

// Carrying the answer picked up from `from`: Esc does nothing here; only a drop leaves, on the
// slot that comes back.
int carry_answer(const Quiz& quiz, int from) {
    show_marked(quiz.item(from).placed, pc::YELLOW, pc::BLACK, from, true);
    set_color(pc::CYAN, pc::BLACK);
    const std::string& held = quiz.item(from).placed;
    show_status(CARRYING_STATUS);
    int p = from;
    for (;;) {
        KeyCode k;
        do {
            k = read_key();
        } while (k != KEY_UP && k != KEY_DOWN && k != KEY_SPACE);
        show_plain(quiz, p);
        if (k == KEY_UP) --p;
        if (k == KEY_DOWN) ++p;
        if (k == KEY_SPACE) return p;
        p = wrapped(p, quiz.item_count);
        show_marked(held, pc::YELLOW, pc::BLACK, p, false);
        set_color(pc::CYAN, pc::BLACK);
        set_focus(slot_row(p), ANSWER_COLUMN);
    }
}

// The drop: the two answers swap.
void swap_answers(Quiz& quiz, int from, int to) {
    std::string held = quiz.item(from).placed;
    locate(slot_row(from), ANSWER_COLUMN);
    set_color(pc::CYAN, pc::BLACK);
    print_field(quiz.item(to).placed);
    locate(slot_row(to), ANSWER_COLUMN);
    print_field(held);
    quiz.item(from).placed = quiz.item(to).placed;
    quiz.item(to).placed = held;
}

}  // namespace

void run_board(Quiz& quiz) {
    draw_board(quiz);
    for (;;) {
        int from = choose_answer(quiz);
        if (from == 0) return;
        swap_answers(quiz, from, carry_answer(quiz, from));
    }
}

}  // namespace quorvane
