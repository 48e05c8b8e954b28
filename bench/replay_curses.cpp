// The yardstick for the bytes of each change: ncurses drawing the same screens the program
// drew, one screen per key, so that its updates can be recorded and counted alongside.
//
//     replay_curses SCREENS
//
// SCREENS holds a line "columns rows count", then for each screen a line "row column visible"
// (the cursor, from 0, and whether it shows), then one line per row of cells, each cell
// "glyph,fg,bg,attributes" in decimal: the glyph a code point (0 for the right half of a wide
// one), the colours 0-255 or -1 for the terminal's own, attributes 1 for bold and 2 for
// reverse. Prints "replay ready" first, and waits for a key before each further screen.
#include <curses.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <map>
#include <utility>
#include <vector>

namespace {

struct ScreenCell {
    int glyph;
    int fg;
    int bg;
    int attributes;
};

struct Frame {
    int row;
    int column;
    int visible;
    std::vector<std::vector<ScreenCell>> cells;
};

short pair_of(int fg, int bg, std::map<std::pair<int, int>, short>& pairs) {
    auto found = pairs.find({fg, bg});
    if (found != pairs.end()) return found->second;
    auto pair = static_cast<short>(pairs.size() + 1);
    if (pair >= COLOR_PAIRS) return 0;
    init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
    pairs.emplace(std::make_pair(fg, bg), pair);
    return pair;
}

void draw(const Frame& frame, std::map<std::pair<int, int>, short>& pairs) {
    for (std::size_t r = 0; r < frame.cells.size(); ++r) {
        for (std::size_t c = 0; c < frame.cells[r].size(); ++c) {
            const ScreenCell& cell = frame.cells[r][c];
            if (cell.glyph == 0) continue;  // drawn with the wide glyph to its left
            wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), 0};
            attr_t attributes =
                ((cell.attributes & 1) ? A_BOLD : 0) | ((cell.attributes & 2) ? A_REVERSE : 0);
            cchar_t shown;
            setcchar(&shown, text, attributes, pair_of(cell.fg, cell.bg, pairs), nullptr);
            mvadd_wch(static_cast<int>(r), static_cast<int>(c), &shown);
        }
    }
    curs_set(frame.visible);
    move(frame.row, frame.column);
    refresh();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* file = std::fopen(argv[1], "r");
    if (file == nullptr) return 2;
    int columns = 0, rows = 0, count = 0;
    if (std::fscanf(file, "%d %d %d", &columns, &rows, &count) != 3) return 2;
    std::vector<Frame> frames(static_cast<std::size_t>(count));
    for (Frame& frame : frames) {
        if (std::fscanf(file, "%d %d %d", &frame.row, &frame.column, &frame.visible) != 3) return 2;
        frame.cells.assign(static_cast<std::size_t>(rows),
                           std::vector<ScreenCell>(static_cast<std::size_t>(columns)));
        for (auto& row : frame.cells) {
            for (ScreenCell& cell : row) {
                if (std::fscanf(file, "%d,%d,%d,%d", &cell.glyph, &cell.fg, &cell.bg,
                                &cell.attributes) != 4)
                    return 2;
            }
        }
    }
    std::fclose(file);

    std::setlocale(LC_ALL, "");
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return 2;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    use_default_colors();
    std::map<std::pair<int, int>, short> pairs;
    mvaddstr(0, 0, "replay ready");
    refresh();
    for (const Frame& frame : frames) {
        getch();
        draw(frame, pairs);
    }
    getch();
    endwin();
    delscreen(screen);
    return 0;
}
