#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

class TurnTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        write_file("UTILITY.DAT",
                   "Catalogue\nfor tests\n2\nPlanets,PLANETS.DAT\nPairs,PAIRS.DAT\n0\n");
        write_file("PLANETS.DAT",
                   "PLANET\nSIZE\n3\nJupiter\nlargest\nSaturn\nsecond\nUranus\nthird\n");
        write_file("PAIRS.DAT", "ONE\nTWO\n1\nsingle\nanswer\n");
        set_width(40);
        set_color(15, 0);
    }
};

}  // namespace

TEST_F(TurnTest, OneTurnFromMenuToReviewAndBack) {
    // The quiz stands second, so that the menu's memory differs from its first highlight.
    write_file("UTILITY.DAT", "Catalogue\nfor tests\n2\nPairs,PAIRS.DAT\nPlanets,PLANETS.DAT\n0\n");
    seed_random(1);
    // Menu: second quiz. Board: swap slots 1 and 2, then leave. Score, list, back to menu.
    script({keys::DOWN, keys::ENTER, keys::SPACE, keys::DOWN, keys::SPACE, keys::ESC, "x",
            keys::ENTER, keys::ENTER, keys::ESC});
    MenuMemory memory;
    Quiz quiz;
    EXPECT_EQ(play_turn(memory, quiz), TurnEnd::done);
    const auto& at = device->screens_at_keys;

    // This seed deals second, third, largest; the one swap puts only Saturn right.
    const Screen& board = at[2];
    EXPECT_EQ(row(1, board), "PLANET              SIZE");
    EXPECT_EQ(row(3, board), "Jupiter             second");
    EXPECT_EQ(row(4, board), "Saturn              third");
    EXPECT_EQ(row(5, board), "Uranus              largest");
    EXPECT_EQ(quiz.item(1).placed, "third");
    EXPECT_EQ(quiz.item(2).placed, "second");
    EXPECT_EQ(quiz.item(3).placed, "largest");

    const Screen& score = at[6];
    EXPECT_EQ(row(10, score), "Out of 3 items, you matched 1");
    EXPECT_EQ(row(12, score), "correctly; you earned a score of 33 %.");
    EXPECT_EQ(row(2, at[7]), "Here are the items you missed.");
    EXPECT_EQ(row(3, at[8]), "Jupiter             largest");
    EXPECT_EQ(row(4, at[8]), "Uranus              third");
    EXPECT_EQ(row(5, at[8]), "");

    // The next menu opens with the confirmed entry highlighted, not the first.
    std::optional<std::string> again = run_menu(memory);
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(device->screens_at_keys.back().at(7, 10).bg, 7);
    EXPECT_EQ(device->screens_at_keys.back().at(6, 10).bg, 0);
}

TEST_F(TurnTest, AOneItemQuizIsAlwaysMatched) {
    script({"x", keys::DOWN, keys::ENTER, keys::SPACE, keys::SPACE, keys::ESC, "x", keys::ESC});
    try {
        run_presenter();
        FAIL() << "run_presenter returned";
    } catch (const HandedOff& handed_off) {
        EXPECT_EQ(handed_off.program, "MAINMENU");
    }
    const auto& at = device->screens_at_keys;
    EXPECT_EQ(row(5, device->screens_at_pauses[0]), "SHUFFLING THE ANSWERS");
    EXPECT_EQ(row(3, at[3]), "single              answer");
    EXPECT_EQ(row(12, at[6]), "correctly; you earned a score of 100 %.");
    // Back on the menu, the highlight stands on the second entry, the one confirmed.
    EXPECT_EQ(at[7].at(7, 10).bg, 7);
    EXPECT_EQ(at[7].at(6, 10).bg, 0);
    EXPECT_EQ(row(10), std::string(15, ' ') + "GOODBYE");
}
