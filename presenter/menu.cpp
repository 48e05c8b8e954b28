// The quiz selection menu: titles from the catalogue, a reverse-video highlight moved with the
// arrow keys.
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

constexpr std::string_view HEADING = "QUIZZES ON THIS DISK";
// Entry i stands on row FIRST_ROW - 1 + i, its title from TITLE_COLUMN on.
constexpr int FIRST_ROW = 6;
constexpr int TITLE_COLUMN = 10;

void show_title(const Catalogue& catalogue, int index, bool end_line) {
    print_clipped(catalogue.entry(index).title, 40, end_line);
}

// The heading, the instructions and every title, none highlighted.
void show_menu(const Catalogue& catalogue) {
    clear_screen();
    set_color(pc::YELLOW);
    int c = 20 - static_cast<int>(static_cast<float>(HEADING.size()) * 0.5f);
    locate({}, c);
    print_text(HEADING, true);
    locate({}, c);
    print_text(std::string(HEADING.size(), '-'));
    locate(4);
    locate({}, 4);
    print_text("Select a quiz to take:", true);
    locate(22);
    locate({}, 1);
    print_text("Use arrow keys to mark your choice and", true);
    print_text("press RETURN.  Press ESC to exit.");
    set_color(pc::LIGHT_MAGENTA);
    for (int i = 1; i <= catalogue.count; ++i) {
        locate(FIRST_ROW - 1 + i, TITLE_COLUMN);
        show_title(catalogue, i, true);
    }
}

// Where the highlight was last confirmed; the first entry where a catalogue that shrank since
// the last turn no longer has the remembered one.
MenuMemory starting_highlight(const MenuMemory& memory, int n) {
    if (memory.index < 1 || memory.index > n || memory.row != FIRST_ROW - 1 + memory.index)
        return MenuMemory{FIRST_ROW, TITLE_COLUMN, 1};
    return memory;
}

// The highlight on, a key, the highlight off again.
KeyCode key_at_highlight(const Catalogue& catalogue, const MenuMemory& at) {
    locate(at.row);
    locate({}, at.column);
    set_color(pc::BLACK, pc::LIGHT_GREY);
    show_title(catalogue, at.index, false);
    set_color(pc::WHITE, pc::BLACK);
    set_focus(at.row, at.column);
    KeyCode k = read_key();
    locate(at.row);
    locate({}, at.column);
    set_color(pc::LIGHT_MAGENTA);
    show_title(catalogue, at.index, true);
    return k;
}

}  // namespace

std::optional<std::string> run_menu(MenuMemory& memory, std::string* title) {
    Catalogue catalogue;
    load_catalogue(catalogue);
    const int n = catalogue.count;
    show_menu(catalogue);
    MenuMemory at = starting_highlight(memory, n);
    const int last_row = FIRST_ROW - 1 + n;
    for (;;) {
        KeyCode k = key_at_highlight(catalogue, at);
        if (k == KEY_DOWN || k == KEY_SHIFT_F8) {
            ++at.index;
            ++at.row;
            if (at.row > last_row) at = MenuMemory{FIRST_ROW, at.column, 1};
        } else if (k == KEY_UP || k == KEY_UP_ALTERNATE) {
            --at.index;
            --at.row;
            if (at.row < FIRST_ROW) at = MenuMemory{last_row, at.column, n};
        } else if (k == KEY_ENTER) {
            memory = at;
            if (title != nullptr) *title = catalogue.entry(at.index).title;
            return catalogue.entry(at.index).file_name;
        } else if (k == KEY_ESC) {
            return std::nullopt;
        }
    }
}

}  // namespace quorvane
