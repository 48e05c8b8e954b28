/*
 * Drives the console through its own calls and reads back what they left: cell contents, colours,
 * the cursor, returned values. Rows and columns count from 1, and the tests that depend on the
 * right edge set a width of 40 first, so that wrapping falls at a known place. Keys come from a
 * script set up before the call that asks for them, and the scripted device also records the
 * screens and pauses met on the way. Tables of printed cases reset the console for each case, so
 * no text or cursor carries over.
 */
#include <cmath>

#include "support.h"

using namespace quorvane;

using ConsoleTest = HeadlessTest;

TEST_F(ConsoleTest, TextWrapsAtTheRightEdge) {
    set_width(40);
    locate(1, 38);
    print_text("ABCDE");
    // Columns 38 to 40 take ABC; D and E go to columns 1 and 2 of row 2, which leaves the cursor
    // at 3.
    EXPECT_EQ(cells(1, 38, 3), "ABC");
    EXPECT_EQ(row(2), "DE");
    EXPECT_EQ(current_screen().row, 2);
    EXPECT_EQ(current_screen().column, 3);
}

TEST_F(ConsoleTest, ARowFilledExactlyThenEndedLeavesNoEmptyRow) {
    set_width(40);
    // Forty characters reach the edge exactly. Ending the line then must move down once, not once
    // for the wrap and again for the ending.
    print_text(std::string(40, '#'), true);
    print_text("next", true);
    EXPECT_EQ(row(2), "next");
}

TEST_F(ConsoleTest, EndingALineOnRow24ScrollsRowsOneTo24AndLeavesRow25) {
    set_width(40);
    for (int r = 1; r <= 24; ++r) {
        locate(r, 1);
        // The line is not ended here, so even the text on row 24 leaves the screen unscrolled.
        print_text("row " + std::to_string(r));
    }
    locate(25, 1);
    print_text("bottom");
    locate(24, 1);
    // Ending the line on row 24 is what scrolls: row 2 moves to row 1, this text to row 23, and
    // row 24 comes up blank. Row 25 lies outside the scrolled part.
    print_text("row 24", true);
    EXPECT_EQ(row(1), "row 2");
    EXPECT_EQ(row(23), "row 24");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(row(25), "bottom");
    EXPECT_EQ(current_screen().row, 24);
    EXPECT_EQ(current_screen().column, 1);
}

TEST_F(ConsoleTest, OmittedArgumentsKeepTheirValues) {
    set_width(40);
    set_color(14, 2);
    set_color(9);
    // An empty first argument keeps foreground 9 from the call before, so the text below is 9 on
    // 5.
    set_color({}, 5);
    locate(7, 12);
    locate({}, 3);
    print_text("a");
    // Only the row is given: the column stays at 4, where printing "a" in column 3 left it.
    locate(9);
    print_text("b");
    EXPECT_EQ(cells(7, 3, 1), "a");
    EXPECT_EQ(cells(9, 4, 1), "b");
    EXPECT_TRUE(coloured(7, 3, 1, 9, 5));
}

TEST_F(ConsoleTest, ClearScreenFillsWithTheCurrentBackground) {
    set_width(40);
    print_text("x");
    set_color(3, 4);
    clear_screen();
    EXPECT_EQ(row(1), "");
    EXPECT_TRUE(coloured(1, 1, 40, 3, 4));
    EXPECT_TRUE(coloured(24, 1, 40, 3, 4));
    EXPECT_EQ(current_screen().row, 1);
}

TEST_F(ConsoleTest, NumbersAreFramedBySignOrSpaceAndOneSpace) {
    // A number that is not negative has a space where the minus would stand, and a space follows
    // either kind.
    struct Case {
        float value;
        const char* text;
    } cases[] = {{7, " 7 "},     {-3, "-3 "},     {0, " 0 "},
                 {100, " 100 "}, {2.5f, " 2.5 "}, {1e30f, " 1E+30 "}};
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
    set_width(40);
    print_text("x");
    print_number(7, true);
    EXPECT_EQ(cells(1, 1, 4), "x 7 ");
    EXPECT_EQ(current_screen().row, 2);
}

TEST_F(ConsoleTest, FieldIsAlwaysNineteenCharacters) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", std::string(19, ' ')},
        {"Paris", "Paris" + std::string(14, ' ')},
        {"A much longer answer than fits", "A much longer answer than fits"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9" + std::string(16, ' ')},
    };
    // The field cuts as well as pads: of 30 characters 19 stay, "A much longer answe". Resizing
    // counts bytes, which equal cells here because the text is ASCII; the accented case has 5
    // bytes but 3 cells, hence its 16 spaces.
    cases[2].shown.resize(19);
    for (const Case& c : cases) {
        reset_console();
        set_width(40);
        print_field(c.text);
        EXPECT_EQ(cells(1, 1, 19), c.shown) << c.text;
        EXPECT_EQ(current_screen().column, 20) << c.text;
        EXPECT_EQ(cells(1, 20, 1), " ") << c.text;
    }
}

TEST_F(ConsoleTest, ClippedTextStopsAtItsLastColumn) {
    set_width(40);
    locate(3, 15);
    // The limit is a column, not a length: from 15 to 20 there is room for six characters.
    print_clipped("0123456789", 20, true);
    EXPECT_EQ(row(3), std::string(14, ' ') + "012345");
    EXPECT_EQ(current_screen().row, 4);
    locate(5, 35);
    // Six characters fill the row to its edge, and ending the line still goes down by one row
    // only, to 6.
    print_clipped("abcdefghij", 40, true);
    EXPECT_EQ(row(6), "");
    EXPECT_EQ(current_screen().row, 6);
}

TEST_F(ConsoleTest, TextsShowAsUtf8OrAsCodePage437) {
    // Bytes that are valid UTF-8 are read as such; otherwise each byte shows as its code page 437
    // glyph, as the overlong and surrogate cases do. Controls become visible glyphs or U+FFFD.
    // Some literals are split because a hex escape would take the b after it as one more digit.
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string glyphs;
    } cases[] = {
        {"utf-8 accents", "caf\xC3\xA9 \xE2\x82\xAC", U"caf\u00E9 \u20AC"},
        {"code page 437", "caf\x82", U"caf\u00E9"},
        {"escape, bell, tab", "\x1B[2J\x07\t", U"\u2190[2J\u2022\u25CB"},
        {"lone C1 byte",
         "a\x9B"
         "b",
         U"a\u00A2b"},
        {"C1 in utf-8",
         "a\xC2\x9B"
         "b",
         U"a\uFFFDb"},
        {"overlong utf-8", "\xC0\xAF", U"\u2514\u00BB"},
        {"surrogate", "\xED\xA0\x80", U"\u03C6\u00E1\u00C7"},
        {"delete", "\x7F", U"\u2302"},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got = glyphs_of(c.bytes);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.glyphs) << c.name;
    }
}

TEST_F(ConsoleTest, NoControlCharacterEverReachesACell) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    // The two texts take different readings: all 256 bytes in a row are not valid UTF-8, while the
    // second is, with a C1 control encoded in two bytes.
    for (const std::string& text : {every_byte, std::string("\x1B]0;title\x07\xC2\x85")}) {
        for (char32_t g : glyphs_of(text)) {
            EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << static_cast<int>(g);
        }
    }
}

TEST_F(ConsoleTest, MessagesShowFileBytesEscaped) {
    EXPECT_EQ(printable("a\x1B[31m\x07z"), "a\\x1b[31m\\x07z");
    EXPECT_EQ(printable("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(printable("caf\x82"), "caf\\x82");
    // The limit counts what is kept of the text; the three dots come on top of it.
    EXPECT_EQ(printable(std::string(100, 'x'), 5), "xxxxx...");
}

TEST_F(ConsoleTest, InputLineEchoesTakesBackspaceAndEndsOnReturn) {
    set_width(40);
    // The backspace takes back the b, and the arrow key adds nothing to the line.
    script({"a", "b", "\b", "c", keys::UP, keys::ENTER});
    locate(4, 1);
    EXPECT_EQ(input_line("Name? "), "ac");
    EXPECT_EQ(row(4), "Name? ac");
    EXPECT_EQ(current_screen().row, 5);
    EXPECT_EQ(current_screen().column, 1);
    // Index 1 is the screen as it stood when the second key was asked for, in the middle of
    // typing.
    EXPECT_TRUE(device->screens_at_keys[1].cursor_shown);
    EXPECT_FALSE(current_screen().cursor_shown);
}

TEST_F(ConsoleTest, WaitKeyConsumesOneKeyWithoutEcho) {
    set_width(40);
    script({keys::UP, "x"});
    wait_key();
    EXPECT_EQ(row(1), "");
    // The x is still there, so the wait took the arrow key and nothing after it.
    EXPECT_EQ(next_key(), 'x');
}

TEST_F(ConsoleTest, PausesLastHalfASecondPerThousand) {
    ScriptedDevice& d = script({});
    pause_count(1000);
    pause_count(2000);
    EXPECT_EQ(d.pauses, 2);
    // 500 for the first pause and 1000 for the second.
    EXPECT_EQ(d.paused_milliseconds, 1500);
}

TEST_F(ConsoleTest, RandomUnitStaysBelowOneAndRepeatsForASeed) {
    seed_random(99);
    std::vector<float> first;
    for (int i = 0; i < 10000; ++i) {
        float u = random_unit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        first.push_back(u);
    }
    // The same seed must give back the same floats exactly, so they are compared without a
    // tolerance.
    seed_random(99);
    for (float u : first) ASSERT_EQ(random_unit(), u);
}

TEST_F(ConsoleTest, WideAndCombiningCharactersCountInCells) {
    const std::string NIHON = "\xE6\x97\xA5\xE6\x9C\xAC";  // two wide characters
    const std::string E_ACUTE = "e\xCC\x81";               // e and a combining acute accent
    // In the first case two wide characters and an x take 2 + 2 + 1 cells, so the cursor ends at
    // 6. In the third only column 40 is free: it stays blank and both glyphs go to row 2, ending
    // at column 5.
    struct Case {
        const char* name;
        int column;
        std::string text;
        std::string row_1, row_2;
        int end_row, end_column;
    } cases[] = {
        {"wide takes two", 1, NIHON + "x", NIHON + "x", "", 1, 6},
        {"combining takes none", 1, E_ACUTE + "z", E_ACUTE + "z", "", 1, 3},
        {"half a wide glyph never stands in the last column", 40, NIHON, std::string(40, ' '),
         NIHON, 2, 5},
        {"format characters are dropped", 1,
         "a\xE2\x80\xAE"
         "b\xE2\x80\x8B"
         "c",
         "abc", "", 1, 4},
    };
    for (const Case& c : cases) {
        reset_console();
        set_width(40);
        locate(1, c.column);
        print_text(c.text);
        // Trailing blanks are trimmed unless the expected row ends in one itself; the case that
        // expects 40 blanks is compared at full width.
        std::string first = current_screen().row_text(1);
        while (!first.empty() && first.back() == ' ' && !c.row_1.ends_with(' ')) first.pop_back();
        EXPECT_EQ(first, c.row_1) << c.name;
        EXPECT_EQ(row(2), c.row_2) << c.name;
        EXPECT_EQ(current_screen().row, c.end_row) << c.name;
        EXPECT_EQ(current_screen().column, c.end_column) << c.name;
    }
    EXPECT_EQ(text_cells(NIHON + E_ACUTE), 5);
}

TEST_F(ConsoleTest, OverwritingHalfAWideGlyphClearsTheOtherHalf) {
    set_width(40);
    print_text("\xE6\x97\xA5\xE6\x9C\xAC");
    // The glyphs stand in columns 1-2 and 3-4. The x hits the right half of the first, which
    // blanks column 1; the y hits the left half of the second, so column 4 must stop being a
    // continuation.
    locate(1, 2);
    print_text("x");
    locate(1, 3);
    print_text("y");
    EXPECT_EQ(row(1), " xy");
    EXPECT_FALSE(current_screen().at(1, 4).continuation);
}

TEST_F(ConsoleTest, FieldsAndClippingCutWideTextByCells) {
    std::string ten_wide;
    for (int i = 0; i < 10; ++i) ten_wide += "\xE6\x97\xA5";
    set_width(40);
    print_field(ten_wide);
    EXPECT_EQ(current_screen().column, 20);
    // Nine glyphs fill 18 cells; a tenth would need cells 19 and 20, so cell 19 is padded with a
    // blank.
    EXPECT_TRUE(current_screen().at(1, 18).continuation);
    EXPECT_EQ(current_screen().at(1, 19).glyph, U' ');
    locate(2, 15);
    // Columns 15 to 20 are six cells, room for three wide glyphs.
    print_clipped(ten_wide, 20, true);
    EXPECT_EQ(row(2), std::string(14, ' ') + "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5");
    EXPECT_EQ(current_screen().row, 3);
}

// What the console keeps is never left pointing at what is gone: the device once its owner's
// scope ends, the problem sink once a load fails part-way.
TEST_F(ConsoleTest, NothingPointsAtWhatIsGone) {
    {
        ScriptedDevice scoped({"x"});
        // Declared after the device, so it is destroyed before it, and the console lets go while
        // the device still exists.
        DeviceInUse in_use(scoped);
        EXPECT_EQ(next_key(), 'x');
    }
    try {
        next_key();
        ADD_FAILURE() << "a key from a device that is gone";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "no device is in use");
    }

    struct Counting : ProblemSink {
        int reports = 0;
        void report(const Problem&) override { ++reports; }
    };
    write_file("SHORT.DAT", "one line\n");
    {
        // The sink lives only in this block, and the file opened inside the lambda is closed as
        // the exception unwinds it. The read after the block would otherwise reach both.
        Counting sink;
        auto load = [&] {
            OpenText text("SHORT.DAT", sink);
            read_line();
            read_line("the second line");
        };
        EXPECT_THROW(load(), Failure);
    }
    EXPECT_THROW(read_line(), std::logic_error) << "the failed load's file is closed";
}
