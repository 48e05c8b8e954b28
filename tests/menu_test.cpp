/*
 * Drives run_menu with scripted keys and compares the screens recorded as each key was read, as
 * well as the final screen. UTILITY.DAT and the script must be in place before the menu runs.
 * MenuMemory carries the chosen position from one run to the next. The recorded screens run on
 * through several menu runs under one script, and a new script starts them afresh.
 */
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

// Builds two heading lines, the count, a quoted title and file name per entry and a closing 0.
// File names count from 1, so the third title gives Q3.DAT.
std::string catalogue_of(const std::vector<std::string>& titles) {
    std::string text = "Catalogue\nfor tests\n" + std::to_string(titles.size()) + "\n";
    for (std::size_t i = 0; i < titles.size(); ++i) {
        text += "\"" + titles[i] + "\",Q" + std::to_string(i + 1) + ".DAT\n";
    }
    return text + "0\n";
}

// The entry row that shows black on white.
int highlighted_row(const Screen& screen) {
    int found = 0;
    // Titles begin at column 10, so that cell tells for the whole row. The result is 0 when
    // nothing is highlighted; a second highlighted row fails the test, but the scan goes on.
    for (int r = 6; r <= 17; ++r) {
        if (screen.at(r, 10).bg == 7) {
            EXPECT_EQ(found, 0) << "two rows highlighted";
            found = r;
        }
    }
    return found;
}

class MenuTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        set_width(40);
        set_color(15, 0);
        write_file("UTILITY.DAT", catalogue_of({"Capitals", "Elements", "Planets"}));
    }
};

}  // namespace

TEST_F(MenuTest, LaysOutHeadingInstructionsAndTitles) {
    script({keys::ESC});
    MenuMemory memory;
    run_menu(memory);
    const Screen& s = device->screens_at_keys[0];
    EXPECT_EQ(row(1, s), std::string(9, ' ') + "QUIZZES ON THIS DISK");
    EXPECT_EQ(row(2, s), std::string(9, ' ') + std::string(20, '-'));
    EXPECT_TRUE(coloured(1, 10, 20, 14, 0, s));
    EXPECT_EQ(row(4, s), "   Select a quiz to take:");
    EXPECT_EQ(row(22, s), "Use arrow keys to mark your choice and");
    EXPECT_EQ(row(23, s), "press RETURN.  Press ESC to exit.");
    EXPECT_TRUE(coloured(23, 1, 33, 14, 0, s));
    EXPECT_EQ(row(6, s), std::string(9, ' ') + "Capitals");
    EXPECT_EQ(row(8, s), std::string(9, ' ') + "Planets");
    EXPECT_TRUE(coloured(7, 10, 8, 13, 0, s));
    // The highlight reverses only the title's own characters.
    EXPECT_TRUE(coloured(6, 10, 8, 0, 7, s));
    // Eight characters from column 10 end at column 17, so column 18 must still be black.
    EXPECT_EQ(s.at(6, 18).bg, 0);
    // Leaving unhighlights and keeps light magenta for the next screen.
    EXPECT_EQ(highlighted_row(current_screen()), 0);
    EXPECT_EQ(current_screen().fg, 13);
    EXPECT_EQ(current_screen().bg, 0);
}

TEST_F(MenuTest, KeysMoveTheHighlightWithWrapAround) {
    const std::string up_1069{"\0E", 2};
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<int> rows;  // highlighted row as each key is read
    } cases[] = {
        {"down, down", {keys::DOWN, keys::DOWN}, {6, 7, 8}},
        {"down wraps to first", {keys::DOWN, keys::DOWN, keys::DOWN}, {6, 7, 8, 6}},
        {"up wraps to last", {keys::UP, keys::UP}, {6, 8, 7}},
        {"shift+f8 is down", {keys::SHIFT_F8, keys::SHIFT_F8}, {6, 7, 8}},
        {"code 1069 is up", {up_1069}, {6, 8}},
        {"other keys stay", {"x", "7", keys::F1, keys::SPACE}, {6, 6, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> script_keys = c.keys;
        // Reading this Esc records the screen after the last listed key, so each case has one more
        // row than keys: two downs give 6, 7 and 8.
        script_keys.push_back(keys::ESC);
        script(script_keys);
        MenuMemory memory;
        EXPECT_FALSE(run_menu(memory).has_value());
        std::vector<int> rows;
        for (const Screen& s : device->screens_at_keys) rows.push_back(highlighted_row(s));
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(memory.index, 1) << c.name << ": Esc must not store the position";
    }
}

TEST_F(MenuTest, ReturnConfirmsAndIsRememberedNextTime) {
    // The first run takes both downs and one Enter. The second gets only an Enter, so Q3.DAT can
    // come back only from the remembered position.
    script({keys::DOWN, keys::DOWN, keys::ENTER, keys::ENTER});
    MenuMemory memory;
    EXPECT_EQ(run_menu(memory), "Q3.DAT");
    EXPECT_EQ(memory.row, 8);
    EXPECT_EQ(memory.column, 10);
    EXPECT_EQ(memory.index, 3);
    EXPECT_EQ(run_menu(memory), "Q3.DAT");
    EXPECT_EQ(highlighted_row(device->screens_at_keys[3]), 8);
}

TEST_F(MenuTest, TheCatalogueIsReadAgainAndAShrunkenOneStartsAtTheTop) {
    script({keys::ESC, keys::ENTER});
    // This position is the third title, which the first run still has and the shrunken catalogue
    // lacks.
    MenuMemory memory{8, 10, 3};
    run_menu(memory);
    write_file("UTILITY.DAT", catalogue_of({"Only one"}));
    EXPECT_EQ(run_menu(memory), "Q1.DAT");
    EXPECT_EQ(row(6), std::string(9, ' ') + "Only one");
    EXPECT_EQ(row(7), "");
    EXPECT_EQ(highlighted_row(device->screens_at_keys[1]), 6);
}

TEST_F(MenuTest, WithOneEntryUpAndDownStay) {
    write_file("UTILITY.DAT", catalogue_of({"Only one"}));
    script({keys::UP, keys::DOWN, keys::ENTER});
    MenuMemory memory;
    EXPECT_EQ(run_menu(memory), "Q1.DAT");
    for (const Screen& s : device->screens_at_keys) EXPECT_EQ(highlighted_row(s), 6);
}

TEST_F(MenuTest, ALongTitleIsCutAtTheRowsEnd) {
    write_file("UTILITY.DAT", catalogue_of({"A title far too long for the menu row", "Second"}));
    script({keys::ESC});
    MenuMemory memory;
    run_menu(memory);
    const Screen& s = device->screens_at_keys[0];
    // From column 10 a 40-column row has room for 31 characters; the rest must not run on into row
    // 7.
    EXPECT_EQ(row(6, s), std::string(9, ' ') + "A title far too long for the me");
    EXPECT_EQ(row(7, s), std::string(9, ' ') + "Second");
    EXPECT_TRUE(coloured(6, 10, 31, 0, 7, s));
}
