#include "render/emitter.h"

#include <algorithm>
#include <span>
#include <vector>

#include "render/changed_runs.h"

namespace quorvane {

namespace {

const Look DEFAULT_LOOK{-1, -1, 0, false, false};
// What a cell outside the screen, or erased, holds: a blank in the model's own colours.
const Cell OUTSIDE{};

bool blank(const Cell& cell) {
    return cell.glyph == U' ' && cell.marks[0] == 0 && !cell.continuation;
}

// An SGR sequence alone, such as "\33[38;5;207m", can join others in one.
bool plain_sgr(const std::string& text) {
    return text.size() >= 3 && text.compare(0, 2, "\x1b[") == 0 && text.back() == 'm' &&
           text.find('\x1b', 1) == std::string::npos;
}

void append_sgrs(std::string& out, std::span<const std::string> parts) {
    bool joinable = parts.size() > 1;
    for (const std::string& part : parts) joinable = joinable && plain_sgr(part);
    if (!joinable) {
        for (const std::string& part : parts) out += part;
        return;
    }
    out += "\x1b[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ';';
        out.append(parts[i], 2, parts[i].size() - 3);
    }
    out += 'm';
}

// A cell's glyph and its marks; ASCII in its stead where the terminal takes no UTF-8.
void append_glyph(std::string& out, const Cell& cell, bool utf8) {
    if (cell.continuation) {
        out += ' ';
    } else if (!utf8) {
        out += ascii_fallback(cell.glyph);
    } else if (cell.glyph < 0x80 && cell.marks[0] == 0) {
        out += static_cast<char>(cell.glyph);
    } else {
        append_utf8(out, cell.glyph);
        for (char16_t mark : cell.marks) {
            if (mark != 0) append_utf8(out, mark);
        }
    }
}

}  // namespace

Look Emitter::colour_look(int fg, int bg) const {
    Look look = look_of(layout_.palette, fg, bg);
    look.pair = 0;
    return look;
}

// What a cell shows, worked out once per colour pair in an update; the last few stay at hand.
Look Emitter::visible_look(const Cell& cell) const {
    const bool is_blank = blank(cell);
    const unsigned key = 1u << 17 | static_cast<unsigned>(is_blank) << 16 |
                         static_cast<unsigned>(cell.fg) << 8 | cell.bg;
    auto& recent = seen().recent;
    SeenLooks::Recent& slot = recent[(cell.fg * 5u + cell.bg * 3u + is_blank) % recent.size()];
    if (slot.key != key) slot = {key, looked_up(cell, is_blank)};
    return slot.look;
}

Look Emitter::looked_up(const Cell& cell, bool is_blank) const {
    if (cell.fg > 15 || cell.bg > 15) return uncached_look(cell.fg, cell.bg, is_blank);
    SeenLooks& seen_looks = seen();
    std::size_t key = static_cast<std::size_t>(cell.fg << 4 | cell.bg);
    if (!seen_looks.known[key]) {
        Look look = colour_look(cell.fg, cell.bg);
        seen_looks.looks[key] = {look.fg, look.bg, look.bold, look.reverse};
        seen_looks.known[key] = true;
    }
    const SeenLooks::KnownLook& known = seen_looks.looks[key];
    Look look{known.fg, known.bg, 0, known.bold, known.reverse};
    // A blank shows no foreground: any will do, so take the one blanks on that background have.
    if (is_blank && !look.reverse) {
        if (!seen_looks.blank_known[cell.bg]) {
            seen_looks.blank_fg[cell.bg] = colour_look(7, cell.bg).fg;
            seen_looks.blank_known[cell.bg] = true;
        }
        look.fg = seen_looks.blank_fg[cell.bg];
        look.bold = false;
    }
    return look;
}

Look Emitter::uncached_look(int fg, int bg, bool is_blank) const {
    Look look = colour_look(fg, bg);
    // A blank shows no foreground: any will do, so take the one blanks on that background have.
    if (is_blank && !look.reverse) {
        look.fg = colour_look(7, bg).fg;
        look.bold = false;
    }
    return look;
}

Look Emitter::blank_look(const Look& look) const {
    // A blank shows only its background: the foreground set, whatever it is, will do.
    if (look.reverse || !state.look_known || state.look.reverse) return look;
    Look kept = state.look;
    kept.bg = look.bg;
    return kept;
}

bool Emitter::looks_the_same(const Cell& a, const Cell& b) const {
    if (a.glyph != b.glyph || a.marks[0] != b.marks[0] || a.marks[1] != b.marks[1] ||
        a.continuation != b.continuation)
        return false;
    if (a.fg == b.fg && a.bg == b.bg) return true;
    // A run of cells changes from one colour pair to another: the answer for the last pairs
    // compared is kept.
    SeenLooks& last = seen();
    const bool is_blank = blank(a);
    const unsigned pairs = 1u << 31 | static_cast<unsigned>(a.fg & 0x7F) << 21 |
                           static_cast<unsigned>(a.bg & 0x7F) << 14 |
                           static_cast<unsigned>(b.fg & 0x7F) << 7 | (b.bg & 0x7Fu);
    const bool keyed = (a.fg | a.bg | b.fg | b.bg) < 0x80;
    if (keyed && pairs == last.compared[is_blank]) return last.compared_same[is_blank];
    bool same = visible_look(a) == visible_look(b);
    last.compared[is_blank] = keyed ? pairs : 0;
    last.compared_same[is_blank] = same;
    return same;
}

void Emitter::reset_look(std::string& out) {
    out += sequences_.sgr0;
    state.look = DEFAULT_LOOK;
    state.look_known = true;
    written_fg_ = -1;
}

std::uint64_t packed(const Look& look, bool known) {
    auto colour = [](int value) { return static_cast<std::uint64_t>(value + 1) & 0x1FFFFFF; };
    return colour(look.fg) | colour(look.bg) << 25 | std::uint64_t{look.bold} << 50 |
           std::uint64_t{look.reverse} << 51 | std::uint64_t{known} << 52;
}

void Emitter::set_look(std::string& out, const Look& target) {
    if (state.look_known && state.look == target) return;
    written_fg_ = -1;
    if (memo_ == nullptr) {
        out += look_change(target);
    } else {
        std::uint64_t from = packed(state.look, state.look_known) | std::uint64_t{1} << 63;
        auto [slot, found] = EmitterMemo::find(memo_->looks, from, packed(target, true));
        if (found) {
            out.append(slot->bytes.data(), slot->size);
        } else {
            std::string bytes = look_change(target);
            out += bytes;
            EmitterMemo::keep(*slot, from, packed(target, true), bytes);
        }
    }
    state.look = target;
    state.look_known = true;
}

std::string Emitter::look_change(const Look& target) const {
    std::string out;
    Look now = state.look;
    bool reset = !state.look_known || (now.bold && !target.bold) ||
                 (now.reverse && !target.reverse) || (target.fg < 0 && now.fg >= 0) ||
                 (target.bg < 0 && now.bg >= 0);
    // At most a reset, bold, reverse and two colours; short enough to need no heap.
    std::array<std::string, 5> parts;
    std::size_t count = 0;
    if (reset) {
        if (plain_sgr(sequences_.sgr0)) {
            parts[count++] = "\x1b[0m";
        } else {
            out += sequences_.sgr0;
        }
        now = DEFAULT_LOOK;
    }
    if (target.bold && !now.bold) parts[count++] = sequences_.bold;
    if (target.reverse && !now.reverse) parts[count++] = sequences_.rev;
    if (target.fg >= 0 && target.fg != now.fg && sequences_.setaf)
        parts[count++] = sequences_.setaf(target.fg);
    if (target.bg >= 0 && target.bg != now.bg && sequences_.setab)
        parts[count++] = sequences_.setab(target.bg);
    // "\33[0;1m" says what "\33[0m\33[1m" says, shorter; a lone reset is "\33[m".
    if (count == 1 && parts[0] == "\x1b[0m") parts[0] = "\x1b[m";
    append_sgrs(out, std::span<const std::string>(parts.data(), count));
    return out;
}

void Emitter::move_terminal(std::string& out, int row, int column) {
    if (state.row == row && state.column == column) return;
    if (memo_ == nullptr) {
        out += shortest_move(row, column);
    } else {
        auto coordinate = [](int value) { return static_cast<std::uint64_t>(value) & 0xFFFF; };
        std::uint64_t from = coordinate(state.row) << 16 | coordinate(state.column) | 1u << 31;
        std::uint64_t to = coordinate(row) << 16 | coordinate(column);
        auto [slot, found] = EmitterMemo::find(memo_->moves, from, to);
        if (found) {
            out.append(slot->bytes.data(), slot->size);
        } else {
            std::string bytes = shortest_move(row, column);
            out += bytes;
            EmitterMemo::keep(*slot, from, to, bytes);
        }
    }
    state.row = row;
    state.column = column;
}

namespace {

// The ways of moving the cursor, weighed by their lengths before any is written.
enum class Step : std::uint8_t {
    none,
    home,
    cup,
    newlines,
    cud,
    cuu1,
    ri,
    cuu,
    vpa,
    hpa,
    cuf,
    cuf1,
    cub,
    cub1s,
    cr,
    cr_cuf
};

struct Way {
    Step step = Step::none;
    int n = 0;       // the count or the row or column moved to
    int column = 0;  // and the column, for a move to both
};

std::size_t length_of(const Sequences& s, const Way& way) {
    const auto n = static_cast<std::size_t>(std::max(way.n, 0));
    switch (way.step) {
        case Step::none:
            return 0;
        case Step::home:
            return s.home.size();
        case Step::cup:
            return s.cup.length(way.n, way.column);
        case Step::newlines:
            return n;
        case Step::cud:
            return s.cud.length(way.n);
        case Step::cuu1:
            return s.cuu1.size();
        case Step::ri:
            return s.ri.size();
        case Step::cuu:
            return s.cuu.length(way.n);
        case Step::vpa:
            return s.vpa.length(way.n);
        case Step::hpa:
            return s.hpa.length(way.n);
        case Step::cuf:
            return s.cuf.length(way.n);
        case Step::cuf1:
            return s.cuf1.size();
        case Step::cub:
            return s.cub.length(way.n);
        case Step::cub1s:
            return s.cub1.size() * n;
        case Step::cr:
            return s.cr.size();
        case Step::cr_cuf:
            return s.cr.size() + s.cuf.length(way.n);
    }
    return 0;
}

// One case a way, as in length_of: longer than the house's functions, but a table to read.
// NOLINTNEXTLINE(readability-function-size)
void write_way(std::string& out, const Sequences& s, const Way& way) {
    switch (way.step) {
        case Step::none:
            return;
        case Step::home:
            out += s.home;
            return;
        case Step::cup:
            s.cup.append(out, way.n, way.column);
            return;
        case Step::newlines:
            out.append(static_cast<std::size_t>(way.n), '\n');
            return;
        case Step::cud:
            s.cud.append(out, way.n);
            return;
        case Step::cuu1:
            out += s.cuu1;
            return;
        case Step::ri:
            out += s.ri;
            return;
        case Step::cuu:
            s.cuu.append(out, way.n);
            return;
        case Step::vpa:
            s.vpa.append(out, way.n);
            return;
        case Step::hpa:
            s.hpa.append(out, way.n);
            return;
        case Step::cuf:
            s.cuf.append(out, way.n);
            return;
        case Step::cuf1:
            out += s.cuf1;
            return;
        case Step::cub:
            s.cub.append(out, way.n);
            return;
        case Step::cub1s:
            for (int i = 0; i < way.n; ++i) out += s.cub1;
            return;
        case Step::cr:
            out += s.cr;
            return;
        case Step::cr_cuf:
            out += s.cr;
            s.cuf.append(out, way.n);
            return;
    }
}

// Of the ways offered in turn, the first of the shortest; `empty_too` takes ways of no bytes.
struct Shortest {
    const Sequences& s;
    bool empty_too;
    Way way{};
    std::size_t length = 0;
    bool found = false;

    void offer(const Way& candidate) {
        std::size_t size = length_of(s, candidate);
        if (size == 0 && !empty_too) return;
        if (found && size >= length) return;
        way = candidate;
        length = size;
        found = true;
    }
};

// The shortest way along the row from where the cursor stands.
Way across(const Sequences& s, const TerminalState& state, int row, int column) {
    const int from = state.column;
    if (from == column) return {};
    Shortest shortest{s, true};
    if (s.hpa) shortest.offer({Step::hpa, column});
    if (column > from && s.cuf) shortest.offer({Step::cuf, column - from});
    if (column == from + 1 && !s.cuf1.empty()) shortest.offer({Step::cuf1});
    if (column < from && s.cub) shortest.offer({Step::cub, from - column});
    if (column < from && !s.cub1.empty() && from - column <= 4)
        shortest.offer({Step::cub1s, from - column});
    if (!s.cr.empty()) {
        if (column == 0) {
            shortest.offer({Step::cr});
        } else if (s.cuf) {
            shortest.offer({Step::cr_cuf, column});
        }
    }
    return shortest.found ? shortest.way : Way{Step::cup, row, column};
}

// The shortest way to the row, the column kept; false where none reaches it.
bool down_to(const Sequences& s, const TerminalState& state, int row, Way& way) {
    way = {};
    if (row == state.row) return true;
    Shortest shortest{s, false};
    if (row > state.row && s.cud1 == "\n" && row - state.row <= 3)
        shortest.offer({Step::newlines, row - state.row});
    if (row > state.row && s.cud) shortest.offer({Step::cud, row - state.row});
    if (row == state.row - 1) shortest.offer({Step::cuu1});
    // Reverse index scrolls only from the top row, which a move up never starts from.
    if (row == state.row - 1) shortest.offer({Step::ri});
    if (row < state.row && s.cuu) shortest.offer({Step::cuu, state.row - row});
    if (s.vpa) shortest.offer({Step::vpa, row});
    way = shortest.way;
    return shortest.found;
}

}  // namespace

std::string Emitter::shortest_move(int row, int column) const {
    const Sequences& s = sequences_;
    const Way whole =
        row == 0 && column == 0 && !s.home.empty() ? Way{Step::home} : Way{Step::cup, row, column};
    std::string out;
    Way vertical;
    if (state.row >= 0 && state.column >= 0 && down_to(s, state, row, vertical)) {
        const Way horizontal = across(s, state, row, column);
        if (length_of(s, vertical) + length_of(s, horizontal) < length_of(s, whole)) {
            write_way(out, s, vertical);
            write_way(out, s, horizontal);
            return out;
        }
    }
    write_way(out, s, whole);
    return out;
}

void Emitter::move_to(std::string& out, int row, int column) {
    move_terminal(out, layout_.row_offset + row - 1, layout_.column_offset + column - 1);
}

// Most cells follow one of the same colours where the cursor already stands: a blank of them
// shows right in any look but a reversed one.
bool Emitter::follows_as_written(const Screen& screen, int row, int column) const {
    const Cell& cell = screen.at(row, column);
    int terminal_row = layout_.row_offset + row - 1;
    int terminal_column = layout_.column_offset + column - 1;
    return cell.fg == written_fg_ && cell.bg == written_bg_ && state.row == terminal_row &&
           state.column == terminal_column && cell.glyph < 0x7F &&
           (cell.glyph > U' ' || (cell.glyph == U' ' && !state.look.reverse)) &&
           cell.marks[0] == 0 && !cell.continuation && terminal_column + 1 < layout_.columns &&
           !(column < screen.width && screen.at(row, column + 1).continuation);
}

int Emitter::put_cell(std::string& out, const Screen& screen, int row, int column) {
    const Cell& cell = screen.at(row, column);
    int terminal_row = layout_.row_offset + row - 1;
    int terminal_column = layout_.column_offset + column - 1;
    if (follows_as_written(screen, row, column)) {
        out += static_cast<char>(cell.glyph);
        ++state.column;
        return 1;
    }
    written_fg_ = -1;
    // The last cell of a terminal that scrolls when it is written is left alone.
    if (!sequences_.xenl && terminal_row == layout_.rows - 1 &&
        terminal_column == layout_.columns - 1)
        return 1;
    // Drawn with the wide glyph to its left; alone only where ASCII stands in for it.
    if (cell.continuation && layout_.utf8) return 1;
    int width = 1;
    if (layout_.utf8 && column < screen.width && screen.at(row, column + 1).continuation) width = 2;
    move_terminal(out, terminal_row, terminal_column);
    set_look(out, blank(cell) ? blank_look(visible_look(cell)) : visible_look(cell));
    if (!blank(cell) && !cell.continuation) {
        // The look set is this cell's own: the next of its colours needs none.
        written_fg_ = cell.fg;
        written_bg_ = cell.bg;
    }
    append_glyph(out, cell, layout_.utf8);
    state.column += width;
    // At the right edge the cursor waits for a wrap; where it is then differs by terminal.
    if (state.column >= layout_.columns) state.row = state.column = -1;
    return width;
}

struct Emitter::ChangeDrawing {
    Emitter& emitter;
    std::string& out;
    const Screen& shown;
    const Screen& next;
    const std::vector<Run> runs;
    const Look outside_look;
    // The blanks of one look that a blank of a run begins, where erasing is weighed: their
    // last cell, and the last of them that differs from what is shown (0: none).
    int walked_row = 0, walked_first = 0, walked_end = -1, walked_differing = 0;
    // The last row holding anything but the blanks outside the screen (-1: not found yet).
    int last_filled_row = -1;
    // Where this update erased a row to its edge: later runs of that row are blank already.
    int erased_row = 0, erased_from = 0;

    ChangeDrawing(Emitter& e, std::string& o, const Screen& s, const Screen& n)
        : emitter(e),
          out(o),
          shown(s),
          next(n),
          runs(changed_runs(s, n)),
          outside_look(e.visible_look(OUTSIDE)) {}

    bool differs(int row, int column) const {
        return !emitter.looks_the_same(shown.at(row, column), next.at(row, column));
    }

    bool outside_blank(const Cell& cell) const {
        return cell == OUTSIDE || (blank(cell) && emitter.visible_look(cell) == outside_look);
    }

    // Walked once per run of blanks; only cells of the changed runs can differ.
    void walk_blanks(std::size_t at, int from) {
        const int row = runs[at].row;
        if (row == walked_row && from >= walked_first && from <= walked_end) return;
        walked_row = row;
        walked_first = from;
        const Look look = emitter.visible_look(next.at(row, from));
        int k = from + 1;
        for (; k <= next.width; ++k) {
            const Cell& cell = next.at(row, k);
            const Cell& left = next.at(row, k - 1);
            bool joined = blank(cell) && ((cell.fg == left.fg && cell.bg == left.bg) ||
                                          emitter.visible_look(cell) == look);
            if (!joined) break;
        }
        walked_end = k - 1;
        walked_differing = 0;
        for (std::size_t r = at; r < runs.size() && runs[r].row == row; ++r) {
            if (runs[r].first > walked_end) break;
            for (int c = std::min(runs[r].last, walked_end); c >= std::max(runs[r].first, from);
                 --c) {
                if (differs(row, c)) {
                    walked_differing = c;
                    break;
                }
            }
        }
    }

    // An erase to the end of the screen from this row on clears only what is to be blank.
    int filled_up_to() {
        if (last_filled_row >= 0) return last_filled_row;
        last_filled_row = 0;
        for (int r = TEXT_ROWS; r >= 1 && last_filled_row == 0; --r) {
            for (int k = next.width; k >= 1; --k) {
                if (!outside_blank(next.at(r, k))) {
                    last_filled_row = r;
                    break;
                }
            }
        }
        return last_filled_row;
    }

    // Unchanged cells just before `c`, in the look the terminal has, are cheaper written again
    // than stepped over when there are only a few.
    void write_through_gap(int row, int c, int terminal_row) {
        TerminalState& terminal = emitter.state;
        int from = terminal.column - emitter.layout_.column_offset + 1;
        if (terminal.row != terminal_row || from < 1 || from >= c || c - from > 3) return;
        for (int k = from; k < c; ++k) {
            const Cell& between = next.at(row, k);
            Look wanted = blank(between) ? emitter.blank_look(emitter.visible_look(between))
                                         : emitter.visible_look(between);
            if (between.continuation || between.glyph >= 0x80 || between.marks[0] != 0 ||
                !terminal.look_known || !(wanted == terminal.look))
                return;
        }
        for (int k = from; k < c; ++k) emitter.put_cell(out, next, row, k);
    }

    enum class Erased { no, to, screen };

    // Blanks of one look from `c`: erased rather than written, where that is shorter than
    // writing the ones that differ. `c` moves past what was erased.
    Erased erase_blanks(std::size_t at, int& c, int terminal_row) {
        const Run& run = runs[at];
        const Cell& cell = next.at(run.row, c);
        if (!blank(cell)) return Erased::no;
        const Look look = emitter.visible_look(cell);
        const Sequences& sequences = emitter.sequences_;
        if (look.reverse || !(sequences.bce || look.bg < 0)) return Erased::no;
        walk_blanks(at, c);
        int needed = walked_differing - c + 1;
        // No erase is shorter than three bytes.
        if (needed < 3) return Erased::no;
        const Layout& layout = emitter.layout_;
        int end = walked_end;
        int count = end - c + 1;
        bool to_edge = end == next.width && (layout.column_offset + next.width == layout.columns ||
                                             look == outside_look);
        int terminal_column = layout.column_offset + c - 1;
        bool later_rows = runs.back().row > run.row;
        if (to_edge && look == outside_look && !sequences.ed.empty() &&
            (later_rows || static_cast<int>(sequences.ed.size()) <= needed) &&
            run.row >= filled_up_to()) {
            erase_to_end_of_screen(run.row, look, terminal_row, terminal_column);
            return Erased::screen;
        }
        std::string erase;
        if (to_edge && !sequences.el.empty()) {
            erase = sequences.el;
        } else if (sequences.ech && count > 4) {
            erase = sequences.ech(count);
        }
        if (erase.empty() || static_cast<int>(erase.size()) > needed) return Erased::no;
        emitter.move_terminal(out, terminal_row, terminal_column);
        emitter.set_look(out, emitter.blank_look(look));
        out += erase;
        if (erase == sequences.el) {
            erased_row = run.row;
            erased_from = c;
        }
        c = end + 1;
        return Erased::to;
    }

    // Everything from here on is to be blank: the rows below go with one erase, from where the
    // cursor stands if all after it is to be blank too.
    void erase_to_end_of_screen(int row, const Look& look, int terminal_row, int terminal_column) {
        const TerminalState& terminal = emitter.state;
        const Layout& layout = emitter.layout_;
        int at_row = terminal.row - layout.row_offset + 1;
        int at_column = terminal.column - layout.column_offset + 1;
        bool from_cursor =
            at_row >= filled_up_to() && at_row < row && at_column >= 1 && at_column <= next.width;
        for (int k = at_column; from_cursor && k <= next.width; ++k)
            from_cursor = outside_blank(next.at(at_row, k));
        if (!from_cursor) emitter.move_terminal(out, terminal_row, terminal_column);
        emitter.set_look(out, emitter.blank_look(look));
        out += emitter.sequences_.ed;
    }

    // The changed glyphs that follow in the colours just written go out in one sweep; blanks,
    // which may be erased instead, and all else go round again.
    void sweep_same_colours(const Run& run, int& c, int terminal_row) {
        TerminalState& terminal = emitter.state;
        if (emitter.written_fg_ < 0 || terminal.row != terminal_row) return;
        const auto& now = next.cells[static_cast<std::size_t>(run.row - 1)];
        const auto& was = shown.cells[static_cast<std::size_t>(run.row - 1)];
        // Held apart, and the glyphs gathered before one append: a byte written through a
        // pointer could alias any of these.
        const int fg = emitter.written_fg_;
        const int bg = emitter.written_bg_;
        const bool reversed = terminal.look.reverse;
        const int width = next.width;
        const int last =
            std::min({run.last, width - 1, c + emitter.layout_.columns - terminal.column - 2});
        std::array<char, MAX_COLUMNS> glyphs;
        const int first = c;
        for (; c <= last; ++c) {
            const Cell& following = now[static_cast<std::size_t>(c - 1)];
            // A lone blank between glyphs is never worth an erase: it goes in the sweep too.
            const bool lone_blank =
                following.glyph == U' ' && !reversed && !blank(now[static_cast<std::size_t>(c)]);
            if (following.fg != fg || following.bg != bg ||
                (following.glyph <= U' ' && !lone_blank) || following.glyph >= 0x7F ||
                following.marks[0] != 0 || following.continuation ||
                now[static_cast<std::size_t>(c)].continuation ||
                emitter.looks_the_same(was[static_cast<std::size_t>(c - 1)], following))
                break;
            glyphs[static_cast<std::size_t>(c - first)] = static_cast<char>(following.glyph);
        }
        out.append(glyphs.data(), static_cast<std::size_t>(c - first));
        terminal.column += c - first;
    }

    // One run's changed cells; false once the rest of the screen went with one erase.
    bool draw_run(std::size_t at) {
        const Run& run = runs[at];
        if (run.row == erased_row && run.first >= erased_from) return true;
        int c = run.first;
        while (c <= run.last) {
            if (!differs(run.row, c)) {
                ++c;
                continue;
            }
            int terminal_row = emitter.layout_.row_offset + run.row - 1;
            write_through_gap(run.row, c, terminal_row);
            Erased erased = erase_blanks(at, c, terminal_row);
            if (erased == Erased::screen) return false;
            if (erased == Erased::to) continue;
            // A wide glyph covers its right half; where ASCII stands in, that half is a cell.
            c += emitter.put_cell(out, next, run.row, c);
            sweep_same_colours(run, c, terminal_row);
        }
        return true;
    }
};

void Emitter::draw_changes(std::string& out, const Screen& shown, const Screen& next) {
    ChangeDrawing drawing(*this, out, shown, next);
    for (std::size_t at = 0; at < drawing.runs.size(); ++at) {
        if (!drawing.draw_run(at)) return;
    }
}

void Emitter::draw_all(std::string& out, const Screen& next) {
    // Clearing fills with the background set, where the terminal does that.
    if (sequences_.bce) {
        set_look(out, blank_look(visible_look(OUTSIDE)));  // only its background matters
    } else {
        reset_look(out);
    }
    out += sequences_.clear;
    state.row = 0;
    state.column = 0;
    // What the cleared terminal shows, as a screen to draw the changes from: a new screen's
    // cells are those.
    Screen cleared;
    cleared.width = next.width;
    bool cleared_right = sequences_.bce || visible_look(OUTSIDE) == DEFAULT_LOOK;
    if (!cleared_right) {
        // Every cell differs from what a terminal without that ability cleared to.
        for (auto& row : cleared.cells) {
            for (Cell& cell : row) cell.glyph = 0;
        }
    } else {
        // Blanks that look as the cleared ones do, in whatever foreground, are taken as drawn
        // already: the comparison is made once per foreground, not once per cell.
        int known_fg = -1;
        bool known_same = false;
        for (int r = 1; r <= TEXT_ROWS; ++r) {
            for (int k = 1; k <= next.width; ++k) {
                const Cell& cell = next.at(r, k);
                if (!blank(cell) || cell.bg != OUTSIDE.bg) continue;
                if (cell.fg != known_fg) {
                    known_fg = cell.fg;
                    known_same = looks_the_same(OUTSIDE, cell);
                }
                if (known_same) cleared.cells[r - 1][k - 1] = cell;
            }
        }
    }
    for (std::size_t r = 0; r < cleared.versions.size(); ++r)
        cleared.versions[r] = next.versions[r] + 1;
    draw_changes(out, cleared, next);
}

}  // namespace quorvane
