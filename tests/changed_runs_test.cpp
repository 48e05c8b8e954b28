#include "render/changed_runs.h"

#include <gtest/gtest.h>

#include <utility>

using namespace quorvane;

namespace {

// A 40-column screen whose row 3 holds `text` from column 1, each character one glyph.
Screen with_row(const std::u32string& text) {
    Screen screen;
    screen.width = 40;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Cell& cell = screen.change(3, static_cast<int>(i) + 1);
        if (text[i] == U'|') {
            cell.continuation = true;  // the right half of the wide glyph before it
        } else {
            cell.glyph = text[i];
        }
    }
    return screen;
}

}  // namespace

TEST(ChangedRuns, OnlyChangedCellsAreSentAndWideGlyphsGoWhole) {
    struct Case {
        const char* name;
        std::u32string before;
        std::u32string after;
        std::vector<::Run> runs;  // the test body has a Run of its own
    } cases[] = {
        {"nothing changed", U"abc", U"abc", {}},
        {"one cell", U"abc", U"axc", {{3, 2, 2}}},
        {"two runs on a row", U"abcdef", U"xbcdey", {{3, 1, 1}, {3, 6, 6}}},
        {"a wide glyph replaced by two narrow ones", U"a日|b", U"axyb", {{3, 2, 3}}},
        {"two narrow ones replaced by a wide glyph", U"axyb", U"a日|b", {{3, 2, 3}}},
        {"only the right half's neighbour changed", U"日|a", U"日|b", {{3, 3, 3}}},
        {"a wide glyph for another wide glyph", U"日|", U"本|", {{3, 1, 2}}},
        {"a wide glyph moved one cell", U"日|x", U"x日|", {{3, 1, 3}}},
    };
    for (const Case& c : cases) {
        Screen shown = with_row(c.before);
        Screen next = with_row(c.after);
        next.versions[2] = shown.versions[2] + 1;
        EXPECT_EQ(changed_runs(shown, next), c.runs) << c.name;
    }
}

TEST(ChangedRuns, RowsWhoseVersionStandsAreNotCompared) {
    Screen shown = with_row(U"abc");
    Screen next = with_row(U"xyz");
    next.versions = shown.versions;  // as if row 3 had not been written since it was shown
    EXPECT_TRUE(changed_runs(shown, next).empty());
}

TEST(ChangedRuns, TakingChangesCopiesTheChangedRowsAndTheirVersions) {
    Screen shown = with_row(U"abc");
    Screen next = with_row(U"xyz");
    ++next.versions[2];
    next.change(5, 1).glyph = U'q';
    take_changes(shown, next);
    EXPECT_EQ(shown.row_text(3).substr(0, 3), "xyz");
    EXPECT_EQ(std::as_const(shown).at(5, 1).glyph, U'q');
    EXPECT_EQ(shown.versions, next.versions);
    EXPECT_TRUE(changed_runs(shown, next).empty());
}
