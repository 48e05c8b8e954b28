/*
 * Runs the board on scripted keys and judges it by two records: the screen as it stood when each
 * key was read, and the placed answers afterwards. The fixture sets up four items, play feeds the
 * keys and runs the board to its end, and look turns the colours of a slot's first answer cell
 * into a letter. A script has to end with Esc while nothing is carried, since that is what makes
 * the board return. screens_at_keys[k] shows the effect of keys 0 to k-1, not of key k.
 */
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

// Both prompts are 39 characters long, so either one covers the other completely when the state
// changes.
const std::string CHOOSING = "ARROWS=UP/DOWN, SPACE=PICK UP, ESC=QUIT";
const std::string CARRYING = "   ARROWS=UP/DOWN, SPACE = DROP ANSWER ";

class BoardTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        fresh_board();
    }

    void fresh_board() {
        set_width(40);
        // No look of a slot uses colour 13, so a cell still in it has not been drawn over by an
        // answer.
        set_color(13, 0);
        quiz.heading_left = "COUNTRY";
        quiz.heading_right = "CAPITAL";
        quiz.item_count = 4;
        const char* prompts[] = {"France", "Norway", "Poland", "Greece"};
        const char* placed[] = {"Oslo", "Athens", "Paris", "Warsaw"};
        for (int i = 1; i <= 4; ++i) {
            quiz.item(i).prompt = prompts[i - 1];
            // The same word for each item: a board that drew or swapped this field in place of
            // placed would fail the comparisons.
            quiz.item(i).answer = "unused";
            quiz.item(i).placed = placed[i - 1];
        }
    }

    void play(std::vector<std::string> keys) {
        script(std::move(keys));
        run_board(quiz);
        EXPECT_EQ(device->keys_left(), 0u) << "the board left before all keys were read";
    }

    std::vector<std::string> placed() const {
        std::vector<std::string> out;
        for (int i = 1; i <= quiz.item_count; ++i) out.push_back(quiz.item(i).placed);
        return out;
    }

    // The look of a slot's answer field: 'p' plain, 'h' highlighted, 'c' carried.
    static char look(const Screen& s, int slot) {
        // Slot 1 is on row 3, and answers begin at column 21, after the 20 columns of the prompt.
        const Cell& cell = s.at(slot + 2, 21);
        if (cell.fg == 3 && cell.bg == 0) return 'p';
        if (cell.fg == 0 && cell.bg == 7) return 'h';
        if (cell.fg == 14 && cell.bg == 0) return 'c';
        return '?';
    }

    static std::string looks(const Screen& s, int n) {
        std::string out;
        for (int slot = 1; slot <= n; ++slot) out += look(s, slot);
        return out;
    }

    Quiz quiz;
};

}  // namespace

TEST_F(BoardTest, DrawsHeadingsRulesPromptsAndAnswers) {
    play({keys::ESC});
    const Screen& s = device->screens_at_keys[0];
    EXPECT_EQ(row(1, s), "COUNTRY             CAPITAL");
    EXPECT_TRUE(coloured(1, 1, 7, 9, 0, s));
    EXPECT_TRUE(coloured(1, 21, 7, 9, 0, s));
    EXPECT_EQ(row(2, s), std::string(39, '+'));
    // Four items take rows 3 to 6, so the lower rule is on row 4 + 3 = 7.
    EXPECT_EQ(row(7, s), std::string(39, '+'));
    EXPECT_TRUE(coloured(2, 1, 39, 15, 0, s));
    EXPECT_TRUE(coloured(7, 1, 39, 15, 0, s));
    EXPECT_EQ(row(3, s), "France              Oslo");
    EXPECT_EQ(row(6, s), "Greece              Warsaw");
    for (int r = 3; r <= 6; ++r) EXPECT_TRUE(coloured(r, 1, 20, 0, 7, s)) << r;
    EXPECT_TRUE(coloured(4, 21, 6, 3, 0, s));
    // Slot 1 starts highlighted, filled out to 19 characters.
    EXPECT_TRUE(coloured(3, 21, 19, 0, 7, s));
    EXPECT_EQ(cells(24, 1, 39, s), CHOOSING);
    EXPECT_TRUE(coloured(24, 1, 39, 10, 0, s));
    EXPECT_EQ(row(8, s), "");
}

TEST_F(BoardTest, KeysCarryAndSwapAnswers) {
    const std::string& U = keys::UP;
    const std::string& D = keys::DOWN;
    const std::string& S = keys::SPACE;
    const std::string& E = keys::ESC;
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<std::string> placed;
    } cases[] = {
        {"first to second", {S, D, S, E}, {"Athens", "Oslo", "Paris", "Warsaw"}},
        {"up wraps while choosing", {U, S, U, S, E}, {"Oslo", "Athens", "Warsaw", "Paris"}},
        {"down wraps while carrying", {U, S, D, S, E}, {"Warsaw", "Athens", "Paris", "Oslo"}},
        {"dropped where it came from", {D, S, S, E}, {"Oslo", "Athens", "Paris", "Warsaw"}},
        {"carried there and back", {D, S, D, U, S, E}, {"Oslo", "Athens", "Paris", "Warsaw"}},
        {"esc while carrying does nothing", {S, E, D, S, E}, {"Athens", "Oslo", "Paris", "Warsaw"}},
        {"highlight back on slot 1 after a drop",
         {D, D, S, D, S, S, D, S, E},
         {"Athens", "Oslo", "Warsaw", "Paris"}},
        {"other keys do nothing",
         {"x", keys::SHIFT_F8, keys::ENTER, S, "q", D, S, E},
         {"Athens", "Oslo", "Paris", "Warsaw"}},
    };
    // In the case with two drops, D D S D S swaps slots 3 and 4. The highlight then returns to
    // slot 1, so S D S swaps Oslo and Athens; had it stayed on slot 4, the second carry would have
    // taken Paris to slot 1 instead.
    for (const Case& c : cases) {
        // A run swaps the answers in quiz itself, so each case needs them put back.
        fresh_board();
        play(c.keys);
        EXPECT_EQ(placed(), c.placed) << c.name;
    }
}

TEST_F(BoardTest, SlotsShowTheirLookInEachState) {
    // Athens is picked up on slot 2 and carried over slot 3 to slot 4, where it changes places
    // with Warsaw.
    play({keys::DOWN, keys::SPACE, keys::DOWN, keys::DOWN, keys::SPACE, keys::ESC});
    const auto& at = device->screens_at_keys;
    EXPECT_EQ(looks(at[0], 4), "hppp");
    EXPECT_EQ(looks(at[1], 4), "phpp");
    EXPECT_EQ(looks(at[2], 4), "pcpp");  // picked up
    EXPECT_EQ(cells(24, 1, 39, at[2]), CARRYING);
    // The carried copy covers a slot's answer only while it is there.
    EXPECT_EQ(looks(at[3], 4), "ppcp");
    EXPECT_EQ(cells(5, 21, 6, at[3]), "Athens");
    EXPECT_EQ(looks(at[4], 4), "pppc");
    // The blank matters: Paris is a letter shorter than Athens, whose last letter must be erased.
    EXPECT_EQ(cells(5, 21, 6, at[4]), "Paris ");
    // After the drop the answers have swapped and the highlight is back on slot 1.
    EXPECT_EQ(looks(at[5], 4), "hppp");
    EXPECT_EQ(cells(4, 21, 6, at[5]), "Warsaw");
    EXPECT_EQ(cells(6, 21, 6, at[5]), "Athens");
    EXPECT_EQ(row(24, at[5]), CHOOSING);
    // Esc leaves with the slot under the cursor shown plain.
    EXPECT_EQ(looks(current_screen(), 4), "pppp");
}

TEST_F(BoardTest, KeysOutsideEachStatesSetRedrawNothing) {
    // Keys 0 and 1 come while choosing, 3 to 5 while carrying, where Esc is ignored too. Space at
    // key 2 does change the screen, so the pair 2 and 3 is left out below; Space at key 6 drops
    // the answer so that the last Esc can leave.
    play({"x", keys::F1, keys::SPACE, keys::ESC, keys::ENTER, "7", keys::SPACE, keys::ESC});
    const auto& at = device->screens_at_keys;
    // Screens as each ignored key was read, and as the next one was.
    for (auto [before, after] : {std::pair{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 6}}) {
        for (int r = 1; r <= 25; ++r) {
            EXPECT_EQ(at[before].cells[r - 1], at[after].cells[r - 1]) << "row " << r;
        }
    }
}

TEST_F(BoardTest, WithOneItemUpAndDownStayAndASwapChangesNothing) {
    quiz.item_count = 1;
    // With one item, wrapping leads from slot 1 back to slot 1, both while choosing and while
    // carrying.
    play({keys::UP, keys::DOWN, keys::SPACE, keys::UP, keys::DOWN, keys::SPACE, keys::ESC});
    EXPECT_EQ(quiz.item(1).placed, "Oslo");
    const auto& at = device->screens_at_keys;
    EXPECT_EQ(look(at[1], 1), 'h');
    EXPECT_EQ(look(at[4], 1), 'c');
    // One item moves the lower rule up to row 1 + 3 = 4.
    EXPECT_EQ(row(4, current_screen()), std::string(39, '+'));
}

TEST_F(BoardTest, LongTextsStayInTheirColumnsAndRows) {
    quiz.heading_left = "A LEFT HEADING TOO LONG";
    quiz.heading_right = "A RIGHT HEADING THAT IS LONG";
    quiz.item(1).prompt = "A prompt longer than twenty";
    quiz.item(1).placed = "Exactly nineteen ch";
    quiz.item(2).placed = "An answer far longer than the row allows";
    play({keys::SPACE, keys::DOWN, keys::SPACE, keys::DOWN, keys::ESC});
    const auto& at = device->screens_at_keys;
    // A heading may fill 20 columns, so the right one reaches column 40, while an answer stops
    // after 19, in column 39.
    EXPECT_EQ(row(1, at[0]),
              "A LEFT HEADING TOO L"
              "A RIGHT HEADING THAT");
    EXPECT_EQ(row(3, at[0]),
              "A prompt longer than"
              "Exactly nineteen ch");
    EXPECT_EQ(row(4, at[0]), "Norway              An answer far longe");
    // Nineteen characters get no filler; a longer one is cut there in every look.
    EXPECT_EQ(look(at[0], 1), 'h');
    EXPECT_TRUE(coloured(3, 40, 1, 13, 0, at[0]));
    // Key 2 is read while slot 1's answer lies over slot 2, key 3 after the two have swapped.
    EXPECT_EQ(row(4, at[2]), "Norway              Exactly nineteen ch");
    EXPECT_EQ(cells(3, 21, 19, at[3]), "An answer far longe");
    EXPECT_TRUE(coloured(3, 21, 19, 0, 7, at[3]));
    EXPECT_EQ(row(4, at[3]), "Norway              Exactly nineteen ch");
    EXPECT_EQ(row(2, at[3]), std::string(39, '+'));
    // Every look of a slot covers the same 19 cells, so column 40 never keeps one of them.
    for (std::size_t k = 0; k < at.size(); ++k) {
        for (int r : {3, 4}) {
            EXPECT_EQ(cells(r, 40, 1, at[k]), " ") << "row " << r << " at key " << k;
            EXPECT_TRUE(coloured(r, 40, 1, 13, 0, at[k])) << "row " << r << " at key " << k;
        }
    }
}
