// The quiz selection menu: titles from the catalogue, a reverse-video highlight moved with the
// arrow keys.
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

constexpr std::string_view HEADING = "QUIZZES ON THIS DISK";

void show_title(const Catalogue& catalogue, int index, bool end_line) {
    print_clipped(catalogue.entry(index).title, 40, end_line);
}

}  // namespace

std::optional<std::string> run_menu(MenuMemory& memory, std::string* title) {
    Catalogue catalogue;
    load_catalogue(catalogue);
    int n = catalogue.count;

    clear_screen();
    set_color(14);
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

    set_color(13);
    for (int i = 1; i <= n; ++i) {
        locate(5 + i, 10);
        show_title(catalogue, i, true);
    }

    int row = memory.row;
    int column = memory.column;
    int index = memory.index;
    // A catalogue that shrank since the last turn no longer has the remembered entry.
    if (index < 1 || index > n || row != 5 + index) {
        row = 6;
        column = 10;
        index = 1;
    }

    for (;;) {
        locate(row);
        locate({}, column);
        set_color(0, 7);
        show_title(catalogue, index, false);
        set_color(15, 0);
        set_focus(row, column);

        KeyCode k = read_key();

        locate(row);
        locate({}, column);
        set_color(13);
        show_title(catalogue, index, true);

        if (k == KEY_DOWN || k == KEY_SHIFT_F8) {
            ++index;
            ++row;
            if (row > 5 + n) {
                row = 6;
                index = 1;
            }
        } else if (k == KEY_UP || k == KEY_UP_ALTERNATE) {
            --index;
            --row;
            if (row < 6) {
                row = 5 + n;
                index = n;
            }
        } else if (k == KEY_ENTER) {
            memory = MenuMemory{row, column, index};
            if (title != nullptr) *title = catalogue.entry(index).title;
            return catalogue.entry(index).file_name;
        } else if (k == KEY_ESC) {
            return std::nullopt;
        }
    }
}

}  // namespace quorvane
