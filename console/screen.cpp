// The screen operations over the one in-memory screen, and the keyboard operations, which hand
// the screen to the device whenever the program waits.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "console/console.h"
#include "console/portable.h"

namespace quorvane {

namespace {

Screen screen;
Device* device = nullptr;
std::mt19937 random_source{1};

Device& the_device() {
    if (device == nullptr) throw std::logic_error("no device is in use");
    return *device;
}

void scroll_text_rows() {
    for (int r = 1; r < TEXT_ROWS; ++r) screen.cells[r - 1] = screen.cells[r];
    screen.touch_all();
    for (Cell& cell : screen.cells[TEXT_ROWS - 1]) cell = Cell{U' ', screen.fg, screen.bg};
}

void new_line() {
    screen.wrap_pending = false;
    screen.column = 1;
    if (screen.row == TEXT_ROWS) {
        scroll_text_rows();
    } else if (screen.row < TEXT_ROWS) {
        ++screen.row;
    }
}

// Writes one cell; a wide glyph that loses one of its halves loses the other too.
void set_cell(int r, int c, const Cell& cell) {
    auto& row = screen.cells[r - 1];
    ++screen.versions[r - 1];
    Cell& old = row[c - 1];
    if (old.continuation && c > 1) row[c - 2] = Cell{U' ', old.fg, old.bg};
    if (!old.continuation && c < screen.width && row[c].continuation) {
        row[c] = Cell{U' ', old.fg, old.bg};
    }
    old = cell;
}

void advance() {
    if (screen.column == screen.width) {
        screen.wrap_pending = true;
    } else {
        ++screen.column;
    }
}

void put_mark(char32_t mark) {
    // A mark belongs to the glyph just written, the one left of the cursor.
    int c = screen.wrap_pending ? screen.column : screen.column - 1;
    if (c < 1) return;
    if (screen.at(screen.row, c).continuation) --c;
    if (mark > 0xFFFF) return;
    for (char16_t& slot : screen.change(screen.row, c).marks) {
        if (slot == 0) {
            slot = static_cast<char16_t>(mark);
            return;
        }
    }
}

void put_glyph(char32_t glyph) {
    int width = glyph < 0x300 ? 1 : glyph_width(glyph);
    if (width == 0) return put_mark(glyph);
    if (screen.wrap_pending) new_line();
    if (width == 2 && screen.column == screen.width) {
        // Half a wide glyph cannot stand in the last column: it goes to the next row.
        set_cell(screen.row, screen.column, Cell{U' ', screen.fg, screen.bg});
        new_line();
    }
    set_cell(screen.row, screen.column, Cell{glyph, screen.fg, screen.bg});
    if (width == 2) {
        advance();
        Cell tail{U' ', screen.fg, screen.bg};
        tail.continuation = true;
        set_cell(screen.row, screen.column, tail);
    }
    advance();
}

// Glyphs as code points, or printable ASCII as its own glyphs.
template <typename Glyphs>
void put_glyphs(const Glyphs& glyphs, bool end_line) {
    std::size_t i = 0;
    while (i < glyphs.size()) {
        // Glyphs one cell wide, within the row, between no halves of wide glyphs: the common
        // case, written as a run with none of the work the others need.
        int column = screen.column;
        if (!screen.wrap_pending) {
            // Held apart from the screen: a cell's byte-wide fields could alias any of them.
            Cell* row = screen.cells[screen.row - 1].data();
            const std::uint8_t fg = screen.fg;
            const std::uint8_t bg = screen.bg;
            const auto* text = glyphs.data();
            const std::size_t size = glyphs.size();
            const int width = screen.width;
            for (; i < size && column < width; ++i, ++column) {
                auto g = static_cast<char32_t>(text[i]);
                Cell& cell = row[column - 1];
                if (g < U' ' || g >= 0x300 || cell.continuation || row[column].continuation) break;
                cell = Cell{g, fg, bg};
            }
        }
        if (column != screen.column) {
            ++screen.versions[screen.row - 1];
            screen.column = column;
            continue;
        }
        put_glyph(static_cast<char32_t>(glyphs[i++]));
    }
    if (end_line) new_line();
}

// The glyphs that fit in `cells` cells, with the marks that belong to them.
std::vector<char32_t> fitted(std::vector<char32_t> glyphs, int cells) {
    int used = 0;
    std::size_t keep = 0;
    for (; keep < glyphs.size(); ++keep) {
        int width = glyph_width(glyphs[keep]);
        if (used + width > cells) break;
        used += width;
    }
    glyphs.resize(keep);
    return glyphs;
}

}  // namespace

std::string Screen::row_text(int r) const {
    std::string out;
    for (int c = 1; c <= width; ++c) {
        const Cell& cell = at(r, c);
        if (cell.continuation) continue;
        append_utf8(out, cell.glyph);
        for (char16_t mark : cell.marks) {
            if (mark != 0) append_utf8(out, mark);
        }
    }
    return out;
}

DeviceInUse::DeviceInUse(Device& d) : previous_(device) {
    device = &d;
}
DeviceInUse::~DeviceInUse() {
    device = previous_;
}
const Screen& current_screen() {
    return screen;
}
void reset_console() {
    // In place: a whole Screen is too large to build as a temporary on the stack.
    screen.width = 80;
    for (auto& row : screen.cells) row.fill(Cell{});
    screen.touch_all();
    screen.row = screen.column = 1;
    screen.wrap_pending = false;
    screen.fg = 7;
    screen.bg = 0;
    screen.cursor_shown = false;
    screen.focus_row = screen.focus_column = 0;
}

void set_width(int columns) {
    screen.width = columns == 40 ? 40 : 80;
    clear_screen();
}

void clear_screen() {
    // One row filled, and copied: a copy of whole rows is quicker than cell by cell.
    screen.cells[0].fill(Cell{U' ', screen.fg, screen.bg});
    for (std::size_t r = 1; r < screen.cells.size(); ++r) screen.cells[r] = screen.cells[0];
    screen.touch_all();
    screen.row = 1;
    screen.column = 1;
    screen.wrap_pending = false;
    screen.focus_row = screen.focus_column = 0;
}

void set_focus(int row, int column) {
    screen.focus_row = std::clamp(row, 1, TEXT_ROWS);
    screen.focus_column = std::clamp(column, 1, screen.width);
}

void set_color(OrCurrent foreground, OrCurrent background) {
    if (foreground) screen.fg = static_cast<std::uint8_t>(std::clamp(*foreground, 0, 15));
    if (background) screen.bg = static_cast<std::uint8_t>(std::clamp(*background, 0, 7));
}

void locate(OrCurrent row, OrCurrent column) {
    if (row) screen.row = std::clamp(*row, 1, SCREEN_ROWS);
    if (column) screen.column = std::clamp(*column, 1, screen.width);
    screen.wrap_pending = false;
}

// Printable ASCII, as most texts are: one glyph a byte, each a cell wide.
bool plain_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void print_text(std::string_view text, bool end_line) {
    if (plain_ascii(text)) return put_glyphs(text, end_line);
    put_glyphs(glyphs_of(text), end_line);
}

void print_clipped(std::string_view text, int last_column, bool end_line) {
    int room = screen.wrap_pending ? 0 : std::max(0, last_column - screen.column + 1);
    if (plain_ascii(text)) {
        return put_glyphs(text.substr(0, std::min<std::size_t>(text.size(), room)), end_line);
    }
    put_glyphs(fitted(glyphs_of(text), room), end_line);
}

void print_spaces(int count) {
    for (int i = 0; i < count; ++i) put_glyph(U' ');
}

void print_field(std::string_view text) {
    if (plain_ascii(text)) {
        char field[19];
        std::size_t used = std::min<std::size_t>(text.size(), sizeof field);
        text.copy(field, used);
        std::fill(field + used, field + sizeof field, ' ');
        put_glyphs(std::string_view(field, sizeof field), false);
        return;
    }
    std::vector<char32_t> glyphs = fitted(glyphs_of(text), 19);
    int used = 0;
    for (char32_t g : glyphs) used += glyph_width(g);
    glyphs.insert(glyphs.end(), 19 - used, U' ');
    put_glyphs(glyphs, false);
}

std::string number_text(float value) {
    std::string out = std::signbit(value) && value != 0 ? "-" : " ";
    float magnitude = std::fabs(value);
    char digits[32];
    if (magnitude == std::floor(magnitude) && magnitude < 1e7f) {
        std::snprintf(digits, sizeof digits, "%.0f", static_cast<double>(magnitude));
    } else {
        std::snprintf(digits, sizeof digits, "%.7G", static_cast<double>(magnitude));
    }
    // The same in every locale: a decimal point, whatever mark the locale would use.
    std::string text = digits;
    const char* mark = std::localeconv()->decimal_point;
    if (mark != nullptr && std::strcmp(mark, ".") != 0 && *mark != '\0') {
        std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, std::strlen(mark), ".");
    }
    return out + text + " ";
}

std::string plain_number(float value) {
    std::string text = number_text(value);
    text.pop_back();
    if (text.front() == ' ') text.erase(0, 1);
    return text;
}

std::string counted(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void print_number(float value, bool end_line) {
    print_text(number_text(value), end_line);
}

std::optional<KeyCode> poll_key() {
    return the_device().poll_key(screen);
}

KeyCode next_key() {
    return the_device().next_key(screen);
}

void wait_key() {
    next_key();
}

std::string input_line(std::string_view prompt) {
    print_text(prompt);
    std::string typed;
    screen.cursor_shown = true;
    for (;;) {
        KeyCode code = next_key();
        if (code == '\r') break;
        if (code == 8) {
            if (!typed.empty() && !screen.wrap_pending && screen.column > 1) {
                typed.pop_back();
                --screen.column;
                screen.change(screen.row, screen.column) = Cell{U' ', screen.fg, screen.bg};
            }
        } else if (code >= 0x20 && code <= 0xFF && code != 0x7F && !screen.wrap_pending) {
            // Typing stops at the row's end rather than scrolling the screen away.
            typed += static_cast<char>(code);
            put_glyph(cp437_glyph(static_cast<unsigned char>(code)));
        }
    }
    screen.cursor_shown = false;
    new_line();
    return typed;
}

void pause_count(int limit) {
    the_device().pause(screen, limit / 2);
}

float random_unit() {
    // 24 random bits scaled by 2^-24: exactly representable, and never 1.
    return static_cast<float>(random_source() >> 8) * 0x1p-24f;
}

void seed_from_clock() {
    // The benchmarks and the suite's gates play one board again and again, to count the same
    // work each time; a program that keeps a class's results takes no such order from a learner.
    if (const char* fixed = secure_variable("QUORVANE_SHUFFLE_SEED"); fixed != nullptr) {
        seed_random(static_cast<unsigned>(std::strtoul(fixed, nullptr, 10)));
        return;
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    seed_random(
        static_cast<unsigned>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

void seed_random(unsigned seed) {
    random_source.seed(seed);
}

std::int64_t clock_ms() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void run_program(const std::string& name) {
    the_device().start_program(name);
    throw Failure("", 0, "cannot start " + printable(name) + ": the device returned");
}

}  // namespace quorvane
