// A whole turn played through the frame step onto a model of each kind of terminal: a small
// emulator that knows only what the terminal's own description names (its sequences, whether
// erasing takes the background set, whether writing the last column leaves the cursor pending a
// wrap) and fails on anything else. After every keystroke it must show what the screen model
// holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>

#include "presenter/presenter.h"
#include "render/frame.h"
#include "support.h"
#include "terminal/terminfo.h"

namespace {

// One cell of the model's grid. A wide glyph takes two: the first holds the glyph, the second has
// glyph 0 and continuation set. In fg and bg, -1 is the terminal's default colour. The pen uses
// this type too, though only for its colours, bold and reverse.
struct ModelCell {
    char32_t glyph = U' ';  // as sent: a character in UTF-8, else a byte
    std::array<char32_t, 2> marks{};
    bool continuation = false;
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool reverse = false;
};

// The order counts: act() cancels a pending wrap for every value declared before reset, so a new
// cursor or erasing action belongs above reset and a new attribute below it.
enum class Does {
    move,  // to row a, column b; -1 keeps that one
    right,
    left,
    down,  // a: 1 when it scrolls at the bottom, as a line feed does; b rows otherwise
    up,
    reverse_index,  // up one, or at the top a new blank row there, the others moved down
    carriage,       // to column 0
    erase_line,
    erase_cells,
    erase_below,
    clear,
    reset,
    bold,
    reverse,
    foreground,
    background,
    nothing,
};

struct Action {
    Does does;
    int a = 0;
    int b = 0;
};

// The constructor turns the description into a table from bytes to actions; play() then walks a
// stream, printing glyphs and looking up everything else in that table. The grid has no size until
// resize() is called, so that must come before play().
class ModelTerminal {
  public:
    static constexpr int MAX_ROWS = 60;
    static constexpr int MAX_COLUMNS = 200;

    explicit ModelTerminal(const Description& d) : d_(d) {
        const Sequences& s = d.sequences;
        // Every cursor address is spelled out in advance, 60 x 200 = 12000 of them, so that play()
        // needs no parser for parameters. A position beyond these limits has no name here, so
        // larger test sizes need larger constants.
        for (int r = 0; r < MAX_ROWS; ++r)
            for (int c = 0; c < MAX_COLUMNS; ++c) name(s.cup(r, c), {Does::move, r, c});
        // These are optional, hence the tests for each one. hpa and vpa move along one axis and
        // pass -1 for the other. The relative moves and ech are named from a count of 1 up.
        for (int n = 0; n < MAX_COLUMNS; ++n) {
            if (s.hpa) name(s.hpa(n), {Does::move, -1, n});
            if (s.vpa && n < MAX_ROWS) name(s.vpa(n), {Does::move, n, -1});
            if (s.cuf && n > 0) name(s.cuf(n), {Does::right, n});
            if (s.cub && n > 0) name(s.cub(n), {Does::left, n});
            if (s.cuu && n > 0 && n < MAX_ROWS) name(s.cuu(n), {Does::up, n});
            if (s.cud && n > 0 && n < MAX_ROWS) name(s.cud(n), {Does::down, 0, n});
            if (s.ech && n > 0) name(s.ech(n), {Does::erase_cells, n});
        }
        // Without setaf the loop does not run at all, and a monochrome description names no
        // colours. Colour numbers stop at 255 even where the description claims more.
        for (int colour = 0; s.setaf && colour < std::min(d.colours, 256); ++colour) {
            name(s.setaf(colour), {Does::foreground, colour});
            name(s.setab(colour), {Does::background, colour});
        }
        // Where two capabilities share the same bytes, the one named earlier decides: an ed
        // spelled like clear, for instance, clears the whole model and homes the cursor.
        name(s.clear, {Does::clear});
        name(s.sgr0, {Does::reset});
        name(s.bold, {Does::bold});
        name(s.rev, {Does::reverse});
        name(s.el, {Does::erase_line});
        name(s.ed, {Does::erase_below});
        name(s.home, {Does::move, 0, 0});
        name(s.ri, {Does::reverse_index});
        name(s.cuf1, {Does::right, 1});
        name(s.cub1, {Does::left, 1});
        // Only a cud1 that is a bare line feed scrolls on the bottom row; any other spelling stops
        // there.
        name(s.cud1, {Does::down, s.cud1 == "\n" ? 1 : 0, 1});
        name(s.cuu1, {Does::up, 1});
        name(s.cr, {Does::carriage});
        // Showing or hiding the cursor changes nothing that is compared, but it has to be named or
        // play() could reject it.
        name(d.cursor_shown, {Does::nothing});
        name(d.cursor_hidden, {Does::nothing});
    }

    // The bytes of glyphs: UTF-8, or one byte each.
    void use_utf8(bool utf8) { utf8_ = utf8; }

    // Only the grid is replaced. Cursor, pen and pending wrap carry over from the previous size,
    // so what is played next has to clear the screen or place the cursor before it prints.
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        cells_.assign(static_cast<std::size_t>(rows), std::vector<ModelCell>(columns));
    }

    ::testing::AssertionResult play(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto byte = static_cast<unsigned char>(bytes[i]);
            // Bytes from 0x80 up count as glyphs too: they start a UTF-8 character or are one
            // character of an 8-bit locale. Control bytes and DEL must match a sequence below.
            if (byte >= 0x20 && byte != 0x7F) {
                i += print(bytes, i);
                continue;
            }
            std::size_t length = 0;
            // The longest names are tried first, so that a short sequence which is also the start
            // of a longer one cannot take its bytes and leave the rest to be printed as text.
            for (auto k = lengths_.rbegin(); k != lengths_.rend() && length == 0; ++k) {
                if (*k > bytes.size() - i) continue;
                auto found = named_.find(std::string_view(bytes).substr(i, *k));
                if (found == named_.end()) continue;
                act(found->second);
                length = *k;
            }
            // A length of 0 means not recognised, and the order of these attempts matters: joined
            // SGR sequences have the form of a control sequence, so trying the ignoring rule first
            // would skip them and lose their colours.
            if (length == 0) length = joined_sgr(bytes, i);
            if (length == 0) length = ignored_control_sequence(bytes, i);
            if (length == 0)
                return ::testing::AssertionFailure()
                       << "a sequence the description does not name: "
                       << ::testing::PrintToString(bytes.substr(i, 12));
            i += length;
        }
        return ::testing::AssertionSuccess();
    }

    const ModelCell& at(int row, int column) const { return cells_[row][column]; }

  private:
    // An empty string is a capability the terminal lacks. It must stay out of the table, since a
    // match of length 0 would never move play() forward.
    void name(const std::string& text, Action action) {
        if (text.empty()) return;
        named_.emplace(text, action);  // the first meaning named stays
        lengths_.insert(text.size());
    }

    // A terminal of ECMA-48 (its cursor placed by CSI) passes over a whole control sequence it
    // does not know: CSI, parameter bytes, intermediate bytes, a final byte. Any other shows it.
    std::size_t ignored_control_sequence(const std::string& bytes, std::size_t at) const {
        if (!d_.sequences.cup(0, 0).starts_with("\x1b[") || bytes.compare(at, 2, "\x1b[") != 0)
            return 0;
        // For "\x1b[?u" the parameter loop passes '?', the second loop passes nothing, 'u' is the
        // final byte, and the result is 4. A sequence cut off by the end of the bytes gives 0.
        std::size_t k = at + 2;
        while (k < bytes.size() && bytes[k] >= 0x30 && bytes[k] <= 0x3F) ++k;
        while (k < bytes.size() && bytes[k] >= 0x20 && bytes[k] <= 0x2F) ++k;
        if (k >= bytes.size() || bytes[k] < 0x40 || bytes[k] > 0x7E) return 0;
        return k + 1 - at;
    }

    // SGR sequences of the description joined into one, as "\33[0;1;38;5;207m": each part must
    // be one the description names; 0 resets, where the description's own reset is such an SGR.
    std::size_t joined_sgr(const std::string& bytes, std::size_t at) {
        if (bytes.compare(at, 2, "\x1b[") != 0) return 0;
        // The 'm' found may belong to later text. In "\x1b[5;10Hm" the part before it is "5;10H",
        // and the H makes the check below turn it down.
        std::size_t end = bytes.find('m', at);
        if (end == std::string::npos) return 0;
        std::string inside = bytes.substr(at + 2, end - at - 2);
        if (inside.find_first_not_of("0123456789;") != std::string::npos) return 0;
        std::vector<std::string> params;
        std::size_t from = 0;
        // With no semicolon left, the last piece runs to the end. An empty inside, as in "\x1b[m",
        // still yields one empty parameter, which can count as a reset.
        for (;;) {
            std::size_t semicolon = inside.find(';', from);
            params.push_back(inside.substr(from, semicolon - from));
            if (semicolon == std::string::npos) break;
            from = semicolon + 1;
        }
        // A reset made of several escape sequences does more than a lone "0" parameter would, so
        // it does not qualify.
        bool plain_reset = d_.sequences.sgr0.starts_with("\x1b[") &&
                           d_.sequences.sgr0.find('\x1b', 1) == std::string::npos;
        // Up to five parameters are tried as one part, longest first, so that the pieces of a
        // colour are not read singly. With "0;1;38;5;207" where the description names
        // "\x1b[38;5;207m", "0" resets, "1" sets bold and the last three together set colour 207.
        for (std::size_t k = 0; k < params.size();) {
            std::size_t take = 0;
            for (std::size_t n = std::min<std::size_t>(5, params.size() - k); n > 0 && take == 0;
                 --n) {
                std::string part;
                for (std::size_t j = k; j < k + n; ++j) part += (j > k ? ";" : "") + params[j];
                auto found = named_.find(std::string_view("\x1b[" + part + "m"));
                if (found != named_.end()) {
                    act(found->second);
                    take = n;
                } else if (n == 1 && plain_reset && (part == "0" || part.empty())) {
                    act({Does::reset});
                    take = 1;
                }
            }
            // The parts before an unknown one have already acted on the pen when 0 is returned;
            // play() then tries the whole sequence as one to ignore.
            if (take == 0) return 0;
            k += take;
        }
        return end - at + 1;
    }

    // Erasing never leaves bold, reverse or a foreground behind, and leaves the pen's background
    // only where the description has bce.
    ModelCell erased() const {
        ModelCell blank;
        if (d_.sequences.bce) blank.bg = pen_.bg;
        return blank;
    }

    // The range runs from from up to but not including to, and is cut to the row. Its edges may
    // split a wide glyph, which is why repair() follows.
    void erase(int row, int from, int to) {
        for (int c = std::max(0, from); c < std::min(to, columns_); ++c) cells_[row][c] = erased();
        repair(row, from, to);
    }

    // Half a wide glyph cannot stand alone: a terminal blanks what is left of one.
    void repair(int row, int from, int to) {
        auto& cells = cells_[row];
        // The scan reaches one cell past the range on both sides, since the other half of a split
        // glyph lies there. If column 5 is erased under a wide glyph in 4 and 5, column 4 is found
        // without its continuation and blanked. Only the glyph goes; the colours stay.
        for (int c = std::max(0, from - 1); c <= std::min(to, columns_ - 1); ++c) {
            if (cells[c].continuation && (c == 0 || glyph_cells(cells[c - 1]) != 2)) {
                cells[c].continuation = false;
                cells[c].glyph = U' ';
            }
            if (glyph_cells(cells[c]) == 2 && (c + 1 >= columns_ || !cells[c + 1].continuation))
                cells[c].glyph = U' ';
        }
    }

    // Only the first half of a wide glyph can answer 2, and only in UTF-8: in an 8-bit locale each
    // byte fills one cell.
    int glyph_cells(const ModelCell& cell) const {
        return utf8_ && !cell.continuation ? glyph_width(cell.glyph) : 1;
    }

    // The number of rows stays the same. The new bottom row is blank by the rules of erasing, so
    // it may take the pen's background.
    void scroll() {
        cells_.erase(cells_.begin());
        cells_.emplace_back(columns_, erased());
    }

    // The column is kept; callers that want the start of the row set it themselves.
    void line_feed() {
        if (row_ + 1 < rows_) {
            ++row_;
        } else {
            scroll();
        }
    }

    // Writes one glyph at the cursor and returns how many bytes it took, so that play() can step
    // over it.
    std::size_t print(const std::string& bytes, std::size_t at) {
        std::size_t length = 1;
        char32_t glyph = static_cast<unsigned char>(bytes[at]);
        if (utf8_) {
            auto lead = static_cast<unsigned char>(bytes[at]);
            // The lead byte alone gives the length: 0xE6 announces three bytes, 0xC3 two, and
            // anything below 0xC0 stands by itself.
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            std::vector<char32_t> characters;
            if (utf8_characters(bytes.substr(at, length), characters) && !characters.empty())
                glyph = characters[0];
        }
        int width = utf8_ ? glyph_width(glyph) : 1;
        // Marks come before the wrap below, because a mark must not set off a pending wrap: it
        // belongs to the glyph already in the last column, where the cursor still stands.
        // Otherwise the glyph is one column back, or two if it is wide. A third mark on the same
        // glyph is dropped.
        if (width == 0) {
            // A combining mark joins the glyph before it.
            int c = std::max(0, (pending_wrap_ ? column_ : column_ - 1));
            while (c > 0 && cells_[row_][c].continuation) --c;
            auto& marks = cells_[row_][c].marks;
            if (marks[0] == 0) {
                marks[0] = glyph;
            } else if (marks[1] == 0) {
                marks[1] = glyph;
            }
            return length;
        }
        // The wrap put off when the last column was written happens now that another glyph needs
        // room, and may scroll.
        if (pending_wrap_) {
            pending_wrap_ = false;
            column_ = 0;
            line_feed();
        }
        ModelCell cell{glyph, {}, false, pen_.fg, pen_.bg, pen_.bold, pen_.reverse};
        cells_[row_][column_] = cell;
        // A wide glyph in the last column has no room for its second half, so none is written and
        // repair() blanks the first.
        if (width == 2 && column_ + 1 < columns_) {
            cell.glyph = 0;
            cell.continuation = true;
            cells_[row_][column_ + 1] = cell;
        }
        repair(row_, column_, column_ + width);
        column_ += width;
        // After the last of 80 columns column_ is 80, and the description decides. With xenl the
        // cursor stays in column 79 with a wrap pending; with automatic margins alone it goes to
        // the next row at once, scrolling at the bottom; with neither it sticks in column 79.
        if (column_ >= columns_) {
            if (d_.sequences.xenl) {
                column_ = columns_ - 1;
                pending_wrap_ = true;
            } else if (d_.auto_margins) {
                column_ = 0;
                line_feed();
            } else {
                column_ = columns_ - 1;
            }
        }
        return length;
    }

    void act(const Action& action) {
        // Moving or erasing cancels a pending wrap. Colours, attributes and cursor visibility
        // leave it, so a change of colour after the last column does not stop the next glyph from
        // wrapping.
        if (action.does != Does::nothing && action.does < Does::reset) pending_wrap_ = false;
        switch (action.does) {
            case Does::move:
                // Positions beyond the grid stop at its edge, as the relative moves do.
                if (action.a >= 0) row_ = std::min(action.a, rows_ - 1);
                if (action.b >= 0) column_ = std::min(action.b, columns_ - 1);
                break;
            case Does::right:
                column_ = std::min(column_ + action.a, columns_ - 1);
                break;
            case Does::left:
                column_ = std::max(column_ - action.a, 0);
                break;
            case Does::down:
                if (action.a == 1) {
                    line_feed();
                } else {
                    row_ = std::min(row_ + action.b, rows_ - 1);
                }
                break;
            case Does::up:
                row_ = std::max(row_ - action.a, 0);
                break;
            case Does::reverse_index:
                if (row_ > 0) {
                    --row_;
                } else {
                    // Dropping the bottom row first keeps the row count. The new top row has the
                    // default colours, unlike the row scroll() adds.
                    cells_.pop_back();
                    cells_.insert(cells_.begin(), std::vector<ModelCell>(columns_));
                }
                break;
            case Does::carriage:
                column_ = 0;
                break;
            case Does::erase_line:
                erase(row_, column_, columns_);
                break;
            case Does::erase_cells:
                erase(row_, column_, column_ + action.a);
                break;
            case Does::erase_below:
                erase(row_, column_, columns_);
                for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_);
                break;
            case Does::clear:
                // With bce the whole screen takes the pen's background, so a colour set before
                // clearing shows everywhere.
                for (int r = 0; r < rows_; ++r) erase(r, 0, columns_);
                row_ = column_ = 0;
                break;
            case Does::reset:
                pen_ = ModelCell{};
                break;
            case Does::bold:
                pen_.bold = true;
                break;
            case Does::reverse:
                pen_.reverse = true;
                break;
            case Does::foreground:
                pen_.fg = action.a;
                break;
            case Does::background:
                pen_.bg = action.a;
                break;
            case Does::nothing:
                break;
        }
    }

    // A reference, read throughout play() for bce, xenl and the margins, so the description must
    // outlive the model.
    const Description& d_;
    bool utf8_ = true;
    // Looked up by the bytes as they stand in the stream, without copying them.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, Action, Hash, std::equal_to<>> named_;
    // The distinct lengths of the names, in order: play() makes one lookup for each length instead
    // of trying every possible one.
    std::set<std::size_t> lengths_;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<std::vector<ModelCell>> cells_;
    int row_ = 0;
    int column_ = 0;
    // Set when the last column has been written on a terminal with xenl; column_ then still points
    // at that glyph rather than past it.
    bool pending_wrap_ = false;
    ModelCell pen_;
};

// What shows of a blank: its background, which reverse video takes from the foreground.
int shown_background(int fg, int bg, bool reverse) {
    // -2 stands for the default foreground used as a background, which must not compare equal to
    // -1, the default background. So (7, 0) reversed gives 7, and (-1, 4) reversed gives -2.
    if (!reverse) return bg;
    return fg == -1 ? -2 : fg;
}

// For such cells shows() compares only the visible background, which leaves the frame step free to
// send spaces in whatever foreground or weight is current.
bool is_blank(const Cell& cell) {
    return cell.glyph == U' ' && cell.marks[0] == 0 && !cell.continuation;
}

::testing::AssertionResult shows(const ModelTerminal& terminal, const Display& display,
                                 const Screen& screen) {
    // The screen is expected in the middle of the terminal. A screen 80 wide on 132 columns is
    // offset by 26; on 81 columns the offset is 0 and the spare column falls on the right.
    int row_offset = (display.rows - TEXT_ROWS) / 2;
    int column_offset = (display.columns - screen.width) / 2;
    for (int r = 0; r < display.rows; ++r) {
        for (int c = 0; c < display.columns; ++c) {
            const ModelCell& got = terminal.at(r, c);
            // The terminal counts from 0 and the screen from 1: with an offset of 26, terminal
            // column 26 is screen column 1.
            int sr = r - row_offset + 1;
            int sc = c - column_offset + 1;
            auto failure = [&](const std::string& what) {
                return ::testing::AssertionFailure()
                       << "terminal cell (" << r << ", " << c << "), screen cell (" << sr << ", "
                       << sc << "): " << what << "; shown " << static_cast<int>(got.glyph) << " in "
                       << got.fg << " on " << got.bg << (got.bold ? " bold" : "")
                       << (got.reverse ? " reversed" : "");
            };
            bool inside = sr >= 1 && sr <= TEXT_ROWS && sc >= 1 && sc <= screen.width;
            if (!inside) {
                // Around the screen, either the terminal's default background or the palette's
                // look for 7 on 0 will do, but the glyph must be a space.
                Look outside = look_of(display.palette, 7, 0);
                int bg = shown_background(got.fg, got.bg, got.reverse);
                if (got.glyph != U' ' || (bg != -1 && bg != outside.bg))
                    return failure("not a blank outside the screen");
                continue;
            }
            // The last cell of a terminal that scrolls when it is written is left alone.
            if (!display.sequences.xenl && r == display.rows - 1 && c == display.columns - 1)
                continue;
            const Cell& want = screen.at(sr, sc);
            Look look = look_of(display.palette, want.fg, want.bg);
            // What a terminal has no sequence for, it cannot show (pty has neither).
            look.reverse = look.reverse && !display.sequences.rev.empty();
            look.bold = look.bold && !display.sequences.bold.empty();
            char32_t glyph = want.glyph;
            std::array<char32_t, 2> marks = {want.marks[0], want.marks[1]};
            if (!display.utf8) {
                glyph =
                    want.continuation ? U' ' : static_cast<unsigned char>(ascii_fallback(glyph));
                marks = {};
            }
            bool continuation = want.continuation && display.utf8;
            // For the second half of a wide glyph only the continuation flag is compared; its
            // glyph and marks have no meaning.
            if (got.continuation != continuation ||
                (!continuation && (got.glyph != glyph || got.marks != marks)))
                return failure("the glyph should be " + std::to_string(glyph));
            bool same_look = is_blank(want)
                                 ? shown_background(got.fg, got.bg, got.reverse) ==
                                       shown_background(look.fg, look.bg, look.reverse)
                                 : got.fg == look.fg && got.bg == look.bg &&
                                       got.bold == look.bold && got.reverse == look.reverse;
            if (!same_look)
                return failure("the look should be " + std::to_string(look.fg) + " on " +
                               std::to_string(look.bg) + (look.bold ? " bold" : "") +
                               (look.reverse ? " reversed" : ""));
        }
    }
    return ::testing::AssertionSuccess();
}

// Scripted keys, and every screen the flow showed, in order.
class RecordingDevice : public Device {
  public:
    explicit RecordingDevice(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) keys_.push_back(key_code(key));
    }
    // The screen is recorded before any key is chosen, so those answered without the script are
    // kept too. These fixed answers use up no scripted key and work even when the script is empty.
    KeyCode next_key(const Screen& screen) override {
        screens.push_back(screen);
        // The score and the review take their own keys, however many were missed.
        std::string text;
        for (int r = 1; r <= TEXT_ROWS; ++r) text += screen.row_text(r);
        if (text.find("Press RETURN to see them.") != std::string::npos) return '\r';
        if (text.find("PRESS RETURN WHEN READY") != std::string::npos) return '\r';
        if (text.find("Out of ") != std::string::npos) return 'x';
        // Running out of keys means the flow took another path than the script; throwing ends the
        // test instead of leaving it waiting.
        if (keys_.empty()) throw std::logic_error("the scripted keys ran out");
        KeyCode key = keys_.front();
        keys_.pop_front();
        return key;
    }
    // Going through next_key() records the screen as well. With no keys left nothing is recorded
    // and the caller is told that none is waiting.
    std::optional<KeyCode> poll_key(const Screen& screen) override {
        if (keys_.empty()) return std::nullopt;
        return next_key(screen);
    }
    void pause(const Screen& screen, int) override { screens.push_back(screen); }
    // The flow ends here: the exception unwinds run_presenter() and the test catches it.
    void start_program(const std::string& name) override { throw HandedOff{name}; }

    std::vector<Screen> screens;

  private:
    std::deque<KeyCode> keys_;
};

class TerminalModelTest : public HeadlessTest {};

}  // namespace

// The turn is played once and its screens recorded; then the same screens are replayed for 12
// descriptions, two encodings and four sizes, 96 runs in all.
TEST_F(TerminalModelTest, EveryKindOfTerminalShowsEveryScreenOfAWholeTurn) {
    // Wide, accented and combined glyphs among the answers, so that the ASCII stand-ins of an
    // 8-bit locale are swapped with them.
    write_file("UTILITY.DAT", "Catalogue\nfor tests\n2\nPlanets,PLANETS.DAT\nWords,WORDS.DAT\n0\n");
    write_file("PLANETS.DAT", "PLANET\nSIZE\n3\nJupiter\nlargest\nSaturn\nsecond\nUranus\nthird\n");
    // These words cover the three paths of print(): two wide glyphs, an accented letter in one
    // two-byte character, and an i followed by a combining mark of width 0.
    write_file("WORDS.DAT",
               "WORD\nMEANING\n4\nJapan\n\xE6\x97\xA5\xE6\x9C\xAC\nletters\nabcdef\ncoffee\n"
               "caf\xC3\xA9\nnaive\nnai\xCC\x88ve\n");
    const std::string D = keys::DOWN, U = keys::UP, S = keys::SPACE, E = keys::ENTER;
    // The scripted keys rely on the same boards every time, so the seed is fixed before the
    // presenter starts.
    seed_random(3);
    // Title; the second quiz; three swaps, carrying down and up; the first quiz; one swap; leave.
    RecordingDevice recording({"x", D, U, D, E, S,         D, S, D, S, D, D,         S,
                               U,   U, S, D, S, keys::ESC, U, E, S, D, S, keys::ESC, keys::ESC});
    DeviceInUse in_use(recording);
    // Handing over to the next program is the expected way out; a plain return means the script
    // did not lead there.
    try {
        run_presenter();
        FAIL() << "run_presenter returned";
    } catch (const HandedOff&) {
    }
    // Guards the loops below, which would pass with little or nothing checked if the turn had
    // ended early.
    ASSERT_GT(recording.screens.size(), 30u);

    const char* terms[] = {
        "xterm-256color", "tmux-256color", "screen-256color", "linux", "vt100", "vt220", "ansi",
        "pcansi", "cons25", "xterm-mono",
        // No control sequences of ECMA-48, and an "erase below" that clears the whole screen.
        "stv52", "pty"};
    // The largest size is the model's own limit. The 25 x 81 case leaves an odd column over, which
    // tests how the centring rounds.
    const std::pair<int, int> sizes[] = {{24, 80}, {25, 81}, {43, 132}, {60, 200}};
    for (const char* term : terms) {
        Description description = describe_terminal(term, STDOUT_FILENO);
        ModelTerminal terminal(description);
        // The question asked at the start, only of a terminal that ignores what it does not know.
        terminal.resize(24, 80);
        // A terminal that gets no question passes with an empty string. For the others this shows
        // that the question prints nothing and is skipped whole.
        ASSERT_TRUE(terminal.play(std::string(protocol_question(description)))) << term;
        // The model and the display must agree on the encoding, or the model would split the bytes
        // into other glyphs than the frame step meant.
        for (bool utf8 : {true, false}) {
            terminal.use_utf8(utf8);
            Display display =
                display_of(description,
                           description.sequences.setaf
                               ? palette_for(description.colours, description.pairs, false)
                               : Palette::none,
                           utf8);
            for (auto [rows, columns] : sizes) {
                SCOPED_TRACE(std::string(term) + (utf8 ? " UTF-8 " : " 8-bit ") +
                             std::to_string(columns) + "x" + std::to_string(rows));
                display.rows = rows;
                display.columns = columns;
                terminal.resize(rows, columns);
                // Starts afresh for each size, matching the grid resize() has just blanked, and
                // then goes from screen to screen. What one frame leaves wrong therefore stays on
                // the model for the next comparison to find.
                Shown shown;
                for (std::size_t k = 0; k < recording.screens.size(); ++k) {
                    const Screen& screen = recording.screens[k];
                    ASSERT_TRUE(terminal.play(frame(display, screen, shown))) << "screen " << k;
                    ASSERT_TRUE(shows(terminal, display, screen))
                        << "screen " << k << ":\n"
                        << [&] {
                               std::string all;
                               for (int r = 1; r <= TEXT_ROWS; ++r) all += row(r, screen) + "\n";
                               return all;
                           }();
                }
            }
        }
    }
}
