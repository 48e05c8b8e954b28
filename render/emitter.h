// The bytes that turn what a terminal shows into a new screen: the cursor moves, colour changes
// and glyphs of the changed cells only, each in the shortest form the terminal's description
// offers. A pure piece: the sequences come in as functions, so it runs without a terminal.
#pragma once

#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "console/console.h"
#include "render/palette.h"

namespace quorvane {

// A capability that takes numbers. Where it is fixed texts around its numbers in decimal, as the
// cursor moves of every ANSI terminal are, its length and bytes come without a function or a
// temporary: the shortest move weighs several of them for every new move.
template <typename... Ints>
class Numbered {
  public:
    static constexpr std::size_t COUNT = sizeof...(Ints);
    using Texts = std::array<std::string, COUNT + 1>;

    Numbered() = default;
    template <typename F>
    requires std::is_invocable_r_v<std::string, F, Ints...> Numbered(F function)
        : function_(std::move(function)) {}  // NOLINT: lambdas assign to it

    // `texts` around the numbers, each number written from `from` (0 or 1).
    static Numbered decimal(Texts texts, int from) {
        Numbered numbered;
        numbered.texts_ = std::move(texts);
        for (const std::string& text : numbered.texts_) numbered.fixed_ += text.size();
        numbered.from_ = from;
        numbered.shaped_ = true;
        return numbered;
    }

    explicit operator bool() const { return shaped_ || static_cast<bool>(function_); }

    std::string operator()(Ints... values) const {
        std::string out;
        append(out, values...);
        return out;
    }

    void append(std::string& out, Ints... values) const {
        if (!shaped_) {
            out += function_(values...);
            return;
        }
        const std::array<int, COUNT> numbers{values...};
        // Put together in place and appended once: a move is a handful of bytes.
        std::array<char, 64> bytes;
        if (fixed_ + COUNT * 11 <= bytes.size()) {
            char* end = std::copy(texts_[0].begin(), texts_[0].end(), bytes.data());
            for (std::size_t i = 0; i < COUNT; ++i) {
                end = std::to_chars(end, end + 11, numbers[i] + from_).ptr;
                end = std::copy(texts_[i + 1].begin(), texts_[i + 1].end(), end);
            }
            out.append(bytes.data(), end);
            return;
        }
        out.append(texts_[0]);
        for (std::size_t i = 0; i < COUNT; ++i) {
            char digits[11];
            out.append(digits,
                       std::to_chars(digits, digits + sizeof digits, numbers[i] + from_).ptr);
            out.append(texts_[i + 1]);
        }
    }

    std::size_t length(Ints... values) const {
        if (!shaped_) return function_(values...).size();
        std::size_t total = fixed_;
        for (int n : {values...}) total += decimal_length(n + from_);
        return total;
    }

  private:
    static std::size_t decimal_length(int n) {
        std::size_t digits = n < 0 ? 2 : 1;
        for (unsigned rest = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
             rest >= 10; rest /= 10)
            ++digits;
        return digits;
    }

    std::function<std::string(Ints...)> function_;
    Texts texts_{};
    std::size_t fixed_ = 0;  // the texts' length
    int from_ = 0;
    bool shaped_ = false;
};

// The terminal's own sequences; an empty string or function is one it does not have.
struct Sequences {
    Numbered<int, int> cup;  // row and column, both from 0
    Numbered<int> hpa;       // to a column
    Numbered<int> vpa;       // to a row
    Numbered<int> cuf;       // right by a count
    Numbered<int> cub;       // left by a count
    Numbered<int> cuu;       // up by a count
    Numbered<int> cud;       // down by a count
    std::string cuf1;        // right by one
    std::string cuu1;        // up one row
    std::string ri;          // up one row, scrolling only at the top
    std::string home;        // to the first row and column
    Numbered<int> ech;       // erase a count of cells, the cursor staying
    std::function<std::string(int colour)> setaf;
    std::function<std::string(int colour)> setab;
    std::string cud1;  // down one row
    std::string cub1;  // left one cell
    std::string cr;
    std::string el;  // erase to the end of the line
    std::string ed;  // erase from the cursor to the end of the screen
    std::string clear;
    std::string sgr0;
    std::string bold;
    std::string rev;
    bool bce = false;  // erasing fills with the background colour set
    bool xenl = true;  // writing the last column leaves the cursor there, pending a wrap
};

// What the terminal is known to be in, as the emitter last left it.
struct TerminalState {
    int row = -1;  // -1: unknown, after a wrap or before anything was sent
    int column = -1;
    bool look_known = false;
    Look look;
};

struct Layout {
    int rows = 24;  // the terminal's size
    int columns = 80;
    int row_offset = 0;  // where row 1 and column 1 of the screen stand
    int column_offset = 0;
    Palette palette = Palette::none;
    bool utf8 = true;
};

// The looks of the cells last asked for, and what the last colour pairs compared came to, in one
// palette: a change compares runs of cells of one pair, glyphs and blanks, with another's.
struct SeenLooks {
    Palette palette = Palette::none;
    struct Recent {
        unsigned key = 0;  // 0: none
        Look look;
    };
    std::array<Recent, 8> recent{};      // a slot for each key
    std::array<unsigned, 2> compared{};  // glyphs and blanks apart (0: none)
    std::array<bool, 2> compared_same{};
    // The looks of the sixteen colours' pairs as met: only those known are set, so that an
    // emitter without a memo, made for every update, costs next to nothing to make.
    struct KnownLook {
        int fg;
        int bg;
        bool bold;
        bool reverse;
    };
    std::array<KnownLook, 256> looks;
    std::bitset<256> known{};
    std::array<int, 16> blank_fg;  // the foreground blanks on each background take
    std::bitset<16> blank_known{};
};

// Bytes already worked out for one terminal's sequences: the moves between two cells and the
// changes between two looks, which its screens ask for again and again. A few kilobytes, fixed:
// each key has one slot, and newer bytes take the place of older ones there.
struct EmitterMemo {
    template <std::size_t LENGTH>
    struct Slot {
        std::uint64_t key = 0;  // 0: empty
        std::uint64_t other = 0;
        std::uint8_t size = 0;
        std::array<char, LENGTH> bytes{};
    };
    // The slot for a key, and whether it holds that key's bytes.
    template <std::size_t LENGTH, std::size_t COUNT>
    static std::pair<Slot<LENGTH>*, bool> find(std::array<Slot<LENGTH>, COUNT>& slots,
                                               std::uint64_t key, std::uint64_t other) {
        std::uint64_t mixed = (key ^ other * 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
        Slot<LENGTH>& slot = slots[(mixed >> 32) % COUNT];
        return {&slot, slot.key == key && slot.other == other};
    }
    template <std::size_t LENGTH>
    static void keep(Slot<LENGTH>& slot, std::uint64_t key, std::uint64_t other,
                     const std::string& bytes) {
        if (bytes.size() > LENGTH) return;  // longer ones are worked out each time
        slot.key = key;
        slot.other = other;
        slot.size = static_cast<std::uint8_t>(bytes.size());
        bytes.copy(slot.bytes.data(), bytes.size());
    }
    std::array<Slot<15>, 96> moves{};
    std::array<Slot<31>, 32> looks{};
    SeenLooks seen;
};

class Emitter {
  public:
    // With a memo, the bytes it holds are used, and those worked out are added to it.
    Emitter(const Sequences& sequences, const Layout& layout, EmitterMemo* memo = nullptr)
        : sequences_(sequences), layout_(layout), memo_(memo) {
        if (memo_ != nullptr && memo_->seen.palette != layout_.palette) {
            memo_->seen = SeenLooks{};
            memo_->seen.palette = layout_.palette;
        }
        own_seen_.palette = layout_.palette;
    }

    // The whole screen, after clearing the terminal.
    void draw_all(std::string& out, const Screen& next);
    // Only what differs between `shown` and `next` (of the same width).
    void draw_changes(std::string& out, const Screen& shown, const Screen& next);
    // The cursor to a cell of the screen (1-based), by the shortest way.
    void move_to(std::string& out, int row, int column);
    void reset_look(std::string& out);

    TerminalState state;

  private:
    Look visible_look(const Cell& cell) const;
    Look looked_up(const Cell& cell, bool is_blank) const;
    Look colour_look(int fg, int bg) const;
    Look uncached_look(int fg, int bg, bool is_blank) const;
    bool looks_the_same(const Cell& a, const Cell& b) const;
    Look blank_look(const Look& look) const;
    void set_look(std::string& out, const Look& look);
    std::string look_change(const Look& target) const;
    std::string shortest_move(int row, int column) const;
    bool follows_as_written(const Screen& screen, int row, int column) const;
    // Writes the cell; returns the cells it covered.
    int put_cell(std::string& out, const Screen& screen, int row, int column);
    void move_terminal(std::string& out, int row, int column);
    // One update of changes, step by step: the state its steps share.
    struct ChangeDrawing;

    const Sequences& sequences_;
    Layout layout_;
    EmitterMemo* memo_;
    // Kept in the memo, from one update to the next, where there is one.
    SeenLooks& seen() const { return memo_ != nullptr ? memo_->seen : own_seen_; }
    mutable SeenLooks own_seen_;
    // The colours of the last glyph written, whose look the terminal has (-1: none).
    int written_fg_ = -1;
    int written_bg_ = -1;
};

}  // namespace quorvane
