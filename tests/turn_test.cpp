#include "presenter/presenter.h"
#include "support.h"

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
    seed_random(1);
    // Menu: first quiz. Board: swap slots 1 and 2, then leave. Score, list, back to menu.
    script({keys::ENTER, keys::SPACE, keys::DOWN, keys::SPACE, keys::ESC, "x", keys::ENTER,
            keys::ENTER, keys::ESC});
    MenuMemory memory;
    Quiz quiz;
    EXPECT_EQ(play_turn(memory, quiz), TurnEnd::done);
    const auto& at = device->screens_at_keys;

    // The board as the first board key was read shows the shuffled answers.
    const Screen& board = at[1];
    EXPECT_EQ(row(1, board), "PLANET              SIZE");
    std::vector<std::string> shown;
    for (int slot = 1; slot <= 3; ++slot) {
        std::string answer = row(slot + 2, board).substr(20);
        shown.push_back(answer);
    }
    // The swap happened on the board and is what was scored.
    EXPECT_EQ(quiz.item(1).placed, shown[1]);
    EXPECT_EQ(quiz.item(2).placed, shown[0]);
    EXPECT_EQ(quiz.item(3).placed, shown[2]);
    int misses = 0;
    for (int i = 1; i <= 3; ++i) misses += quiz.item(i).placed != quiz.item(i).answer;
    // This seed deals an order that the one swap does not put right, so the list shows.
    ASSERT_GT(misses, 0);
    const Screen& score = at[5];
    std::string matched =
        "Out of 3 items, you matched" + number_text(static_cast<float>(3 - misses));
    EXPECT_EQ(cells(10, 1, static_cast<int>(matched.size()), score), matched);
    EXPECT_EQ(row(12, score), "correctly; you earned a score of " +
                                  std::to_string(score_percent(misses, 3)) + " %.");

    {
        EXPECT_EQ(row(2, at[6]), "Here are the items you missed.");
        int list_row = 3;
        for (int i = 1; i <= 3; ++i) {
            if (quiz.item(i).placed == quiz.item(i).answer) continue;
            std::string prompt = quiz.item(i).prompt;
            EXPECT_EQ(row(list_row++, at[7]),
                      prompt + std::string(20 - prompt.size(), ' ') + quiz.item(i).answer);
        }
        EXPECT_EQ(row(list_row, at[7]), "");
    }
    // The next menu opens with the confirmed entry highlighted.
    std::optional<std::string> again = run_menu(memory);
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(device->screens_at_keys.back().at(6, 10).bg, 7);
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
