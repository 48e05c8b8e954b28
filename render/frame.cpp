#include "render/frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/changed_runs.h"

namespace quorvane {

namespace {

// A whole redraw is weighed against changes of more bytes than this, or of more rows: a
// keystroke changes a few rows for fewer bytes, and a clear seldom pays for it.
constexpr std::size_t LARGE_CHANGE = 96;
constexpr int MANY_ROWS = 3;

// Whether at most `most` cells of the screen are other than plain blanks: a whole redraw costs
// about a byte for each of them.
bool few_shown_cells(const Screen& screen, std::size_t most) {
    std::size_t cells = 0;
    for (int r = 1; r <= TEXT_ROWS; ++r) {
        for (int c = 1; c <= screen.width; ++c) {
            const Cell& cell = screen.at(r, c);
            cells += cell.glyph != U' ' || cell.bg != 0;
        }
        if (cells > most) return false;
    }
    return true;
}

int rows_changed(const Screen& shown, const Screen& next) {
    int rows = 0;
    for (int r = 0; r < TEXT_ROWS; ++r) rows += shown.versions[r] != next.versions[r];
    return rows;
}

// Word-wrapped into whatever room there is.
std::string size_notice(const Display& display, const Screen& screen) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "Quorvane needs a terminal of at least %d columns by %d rows; this one is %d by "
                  "%d. Please make it larger.",
                  screen.width, TEXT_ROWS, display.columns, display.rows);
    std::string out = display.sequences.sgr0 + display.sequences.clear;
    int row = 0;
    int column = 0;
    const char* p = message;
    while (*p != '\0' && row < display.rows) {
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        int length = static_cast<int>(end - p);
        if (column > 0 && column + length > display.columns) {
            ++row;
            column = 0;
            if (row >= display.rows) break;
        }
        out += display.sequences.cup(row, column);
        out.append(p, static_cast<std::size_t>(std::min(length, display.columns - column)));
        column += length + 1;
        p = *end == '\0' ? end : end + 1;
    }
    return out;
}

void show_cursor(const Display& display, Shown& shown, bool visible, std::string& out) {
    if (visible && !shown.cursor_visible) out += display.cursor_shown;
    if (!visible && shown.cursor_visible) out += display.cursor_hidden;
    shown.cursor_visible = visible;
}

}  // namespace

bool fits(const Display& display, const Screen& screen) {
    return display.rows >= TEXT_ROWS && display.columns >= screen.width;
}

namespace {

Layout layout_of(const Display& display, const Screen& screen) {
    Layout layout;
    layout.rows = display.rows;
    layout.columns = display.columns;
    layout.row_offset = (display.rows - TEXT_ROWS) / 2;
    layout.column_offset = (display.columns - screen.width) / 2;
    layout.palette = display.palette;
    layout.utf8 = display.utf8;
    return layout;
}

// The changes since what is shown; a change of most of the screen may cost less as a clear and
// the screen whole.
void draw_changes_or_all(const Display& display, const Layout& layout, const Screen& screen,
                         Shown& shown, Emitter& emitter, std::string& out) {
    TerminalState before = emitter.state;
    emitter.draw_changes(out, shown.screen, screen);
    bool large = out.size() > LARGE_CHANGE || rows_changed(shown.screen, screen) > MANY_ROWS;
    take_changes(shown.screen, screen);
    std::size_t clear = display.sequences.clear.size();
    if (!large || out.size() <= clear || !few_shown_cells(screen, out.size() - clear)) return;
    Emitter whole(display.sequences, layout, display.memo.get());
    whole.state = before;
    std::string all;
    whole.draw_all(all, screen);
    if (all.size() < out.size()) {
        out = std::move(all);
        emitter.state = whole.state;
    }
}

}  // namespace

std::string frame(const Display& display, const Screen& screen, Shown& shown) {
    std::string out;
    out.reserve(512);  // a keystroke's bytes, without growing on the way
    if (!fits(display, screen)) {
        out = size_notice(display, screen);
        show_cursor(display, shown, false, out);
        shown.valid = false;
        shown.terminal = TerminalState{};
        return out;
    }
    const Layout layout = layout_of(display, screen);
    Emitter emitter(display.sequences, layout, display.memo.get());
    emitter.state = shown.terminal;
    if (!shown.valid || shown.screen.width != screen.width ||
        layout.row_offset != shown.row_offset || layout.column_offset != shown.column_offset) {
        shown.row_offset = layout.row_offset;
        shown.column_offset = layout.column_offset;
        emitter.draw_all(out, screen);
        shown.screen = screen;
    } else {
        draw_changes_or_all(display, layout, screen, shown, emitter, out);
    }
    shown.valid = true;
    if (screen.cursor_shown) {
        emitter.move_to(out, std::min(screen.row, TEXT_ROWS),
                        std::min(screen.column, screen.width));
    } else if (screen.focus_row > 0) {
        emitter.move_to(out, screen.focus_row, screen.focus_column);
    }
    show_cursor(display, shown, screen.cursor_shown, out);
    shown.terminal = emitter.state;
    return out;
}

}  // namespace quorvane
