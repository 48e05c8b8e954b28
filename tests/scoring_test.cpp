/*
 * Checks the rounding of the score and the screens shown after a board: the score, the notice of
 * misses, then the list of missed items. Each test builds a quiz whose placed answers are right or
 * wrong by choice, scripts the keys, and runs score_and_review to its end. The device keeps the
 * screen as it stood at each key, so index 0 is the score, 1 the notice and 2 the list, while row
 * without a screen looks at what is left at the end.
 */
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

class ScoringTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        set_width(40);
        set_color(15, 0);
    }

    // A quiz of n items in which the items numbered in `missed` hold a wrong answer.
    static Quiz quiz_with(int n, const std::vector<int>& missed) {
        // Items are numbered from 1. Each starts with its own answer placed, and those in the list
        // are then overwritten with a text that equals none of the answers.
        Quiz quiz;
        quiz.heading_left = "LEFT";
        quiz.heading_right = "RIGHT";
        quiz.item_count = n;
        for (int i = 1; i <= n; ++i) {
            quiz.item(i).prompt = "prompt " + std::to_string(i);
            quiz.item(i).answer = "answer " + std::to_string(i);
            quiz.item(i).placed = quiz.item(i).answer;
        }
        for (int i : missed) quiz.item(i).placed = "wrong";
        return quiz;
    }
};

}  // namespace

TEST_F(ScoringTest, ScoreIsOneHundredLessTheRoundedMissShare) {
    // The share of misses is rounded, not the score, and a half goes up: 1 of 8 is 12.5, rounded
    // to 13, which leaves 87. Rounding the score of 87.5 itself would give 88.
    struct Case {
        int misses, n, score;
    } cases[] = {{0, 10, 100}, {10, 10, 0}, {3, 10, 70}, {1, 8, 87}, {1, 3, 67},
                 {2, 3, 33},   {1, 20, 95}, {1, 6, 83},  {1, 1, 0},  {7, 20, 65}};
    for (const Case& c : cases) {
        EXPECT_EQ(score_percent(c.misses, c.n), c.score) << c.misses << " of " << c.n;
    }
}

TEST_F(ScoringTest, ShowsMatchesAndScoreThenListsTheMissed) {
    script({"x", keys::ENTER, keys::ENTER});
    score_and_review(quiz_with(10, {2, 5, 9}));
    const auto& at = device->screens_at_keys;
    // The cells compared here include the blank after the text, which row leaves out.
    EXPECT_EQ(cells(10, 1, 31, at[0]), "Out of 10 items, you matched 7 ");
    EXPECT_EQ(row(11, at[0]), "");
    EXPECT_EQ(row(12, at[0]), "correctly; you earned a score of 70 %.");
    EXPECT_EQ(cells(14, 1, 27, at[0]), "Press any key to continue. ");
    EXPECT_EQ(row(2, at[1]), "Here are the items you missed.");
    EXPECT_EQ(cells(4, 1, 26, at[1]), "Press RETURN to see them. ");

    const Screen& list = at[2];
    EXPECT_EQ(row(1, list), "LEFT                RIGHT");
    EXPECT_TRUE(coloured(1, 1, 4, 9, 0, list));
    EXPECT_EQ(row(2, list), std::string(39, '+'));
    // The answer starts in column 21, so the 8 characters of the prompt are followed by 12 blanks.
    EXPECT_EQ(row(3, list), "prompt 2            answer 2");
    EXPECT_EQ(row(4, list), "prompt 5            answer 5");
    EXPECT_EQ(row(5, list), "prompt 9            answer 9");
    EXPECT_EQ(row(6, list), "");
    EXPECT_TRUE(coloured(3, 1, 8, 0, 7, list));
    EXPECT_TRUE(coloured(3, 21, 8, 11, 0, list));
    EXPECT_EQ(cells(24, 1, 24, list), "PRESS RETURN WHEN READY ");
    EXPECT_TRUE(coloured(24, 1, 24, 10, 0, list));
    EXPECT_EQ(device->paused_milliseconds, 1000);

    // The last key clears the list and brings back the colour set in SetUp, ready for the next
    // screen.
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(current_screen().fg, 15);
}

TEST_F(ScoringTest, NoMissesEndsAfterTheKeyWithNoList) {
    script({keys::SPACE});
    score_and_review(quiz_with(4, {}));
    EXPECT_EQ(cells(10, 1, 30, device->screens_at_keys[0]), "Out of 4 items, you matched 4 ");
    EXPECT_EQ(row(12, device->screens_at_keys[0]), "correctly; you earned a score of 100 %.");
    // One key is all that a perfect board takes, and the one-second pause of the list does not
    // occur.
    EXPECT_EQ(device->keys_left(), 0u);
    EXPECT_EQ(device->pauses, 0);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), "");
}

TEST_F(ScoringTest, AllMissedScoresZeroAndListsEveryItem) {
    script({"x", keys::ENTER, keys::ENTER});
    std::vector<int> all;
    for (int i = 1; i <= 20; ++i) all.push_back(i);
    score_and_review(quiz_with(20, all));
    EXPECT_EQ(row(12, device->screens_at_keys[0]), "correctly; you earned a score of 0 %.");
    for (int i = 1; i <= 20; ++i) {
        // Twenty items fill rows 3 to 22, clear of the prompt on row 24. Nine cells hold "answer
        // 10" exactly, while "answer 1" leaves one blank.
        EXPECT_EQ(cells(i + 2, 21, 9, device->screens_at_keys[2]),
                  "answer " + std::to_string(i) + (i < 10 ? " " : ""));
    }
}

TEST_F(ScoringTest, MatchingIsExactWholeTextAndSameAnswersInterchange) {
    Quiz quiz = quiz_with(4, {});
    // Items 1 and 2 share an answer, and each counts as matched because the placed text is
    // compared with the item's own answer.
    quiz.item(1).answer = quiz.item(2).answer = "calf";
    quiz.item(1).placed = quiz.item(2).placed = "calf";
    quiz.item(3).placed = "Answer 3";   // letter case
    quiz.item(4).placed = "answer 4 ";  // trailing space
    script({"x", keys::ENTER, keys::ENTER});
    score_and_review(quiz);
    EXPECT_EQ(cells(10, 1, 29, device->screens_at_keys[0]), "Out of 4 items, you matched 2");
    // The list gives the right answer, not the one placed, which was "Answer 3".
    EXPECT_EQ(row(3, device->screens_at_keys[2]), "prompt 3            answer 3");
    EXPECT_EQ(row(4, device->screens_at_keys[2]), "prompt 4            answer 4");
}

TEST_F(ScoringTest, LongTextsInTheListStayInTheirColumns) {
    Quiz quiz = quiz_with(2, {1});
    quiz.item(1).prompt = "A prompt longer than twenty";
    quiz.item(1).answer = "An answer far longer than the row allows";
    script({"x", keys::ENTER, keys::ENTER});
    score_and_review(quiz);
    // Each text is cut at 20 characters, so the two meet with no blank between them. They fill all
    // 40 columns, and still nothing runs over into row 4.
    EXPECT_EQ(row(3, device->screens_at_keys[2]), "A prompt longer thanAn answer far longer");
    EXPECT_EQ(row(4, device->screens_at_keys[2]), "");
}
