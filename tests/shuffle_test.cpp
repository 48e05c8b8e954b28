/*
 * Runs shuffle_answers on small quizzes in a headless console and checks both what it draws and
 * where it puts the answers. quiz_of turns a list of answers into a quiz and placed reads the
 * result back, so a test can compare plain vectors. Tests that need a particular random sequence
 * seed it themselves; the others check what must hold for any order.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

class ShuffleTest : public HeadlessTest {
  protected:
    void SetUp() override {
        // The base set-up resets the console, so width and colour are set after it.
        HeadlessTest::SetUp();
        set_width(40);
        set_color(13, 0);
        // No keys are needed, but without this call `device` would be null when a test reads its
        // pauses.
        script({});
    }
};

Quiz quiz_of(const std::vector<std::string>& answers) {
    Quiz quiz;
    quiz.item_count = static_cast<int>(answers.size());
    for (int i = 1; i <= quiz.item_count; ++i) {
        quiz.item(i).prompt = "prompt " + std::to_string(i);
        // Items count from 1 and the vector from 0: answers[0] goes to item 1.
        quiz.item(i).answer = answers[i - 1];
    }
    return quiz;
}

std::vector<std::string> placed(const Quiz& quiz) {
    std::vector<std::string> out;
    for (int i = 1; i <= quiz.item_count; ++i) out.push_back(quiz.item(i).placed);
    return out;
}

}  // namespace

TEST_F(ShuffleTest, OneItemIsPlacedByItsOwnPromptWithOneDot) {
    Quiz quiz = quiz_of({"only"});
    shuffle_answers(quiz);
    EXPECT_EQ(quiz.item(1).placed, "only");
    EXPECT_EQ(row(5), "SHUFFLING THE ANSWERS");
    EXPECT_EQ(row(6), ". 1");
    // row() drops trailing spaces, so the space after the number is checked through cells().
    EXPECT_EQ(cells(6, 1, 4), ". 1 ");
    EXPECT_EQ(row(7), "ALL DONE SHUFFLING.");
    EXPECT_TRUE(coloured(5, 1, 21, 13, 0));
    EXPECT_EQ(device->paused_milliseconds, 500);
}

TEST_F(ShuffleTest, ProgressWrapsAtTheRightEdge) {
    std::vector<std::string> answers;
    for (int i = 1; i <= 20; ++i) answers.push_back("a" + std::to_string(i));
    Quiz quiz = quiz_of(answers);
    shuffle_answers(quiz);
    std::string progress;
    // Nine entries of 4 characters and eleven of 5 make 91: two full rows of 40 and 11 cells of a
    // third, which puts the closing line on row 9.
    for (int i = 1; i <= 20; ++i) progress += ". " + std::to_string(i) + " ";
    std::string shown =
        current_screen().row_text(6) + current_screen().row_text(7) + current_screen().row_text(8);
    EXPECT_EQ(shown.substr(0, progress.size()), progress);
    EXPECT_EQ(row(9), "ALL DONE SHUFFLING.");
}

TEST_F(ShuffleTest, EveryAnswerIsPlacedExactlyOnceDuplicatesIncluded) {
    Quiz quiz = quiz_of({"calf", "calf", "kitten", "foal", "calf", "lamb", "kid"});
    std::vector<std::string> expected = {"calf", "calf", "kitten", "foal", "calf", "lamb", "kid"};
    std::sort(expected.begin(), expected.end());
    // The same quiz is shuffled again each time, so placements left from the previous round must
    // not leak into the next.
    for (unsigned seed = 0; seed < 200; ++seed) {
        seed_random(seed);
        shuffle_answers(quiz);
        std::vector<std::string> got = placed(quiz);
        // Sorting both sides ignores order but keeps counts: "calf" must turn up three times.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "seed " << seed;
    }
}

TEST_F(ShuffleTest, EveryOrderOfThreeAnswersIsAboutEquallyLikely) {
    Quiz quiz = quiz_of({"a", "b", "c"});
    std::map<std::vector<std::string>, int> seen;
    const int runs = 6000;
    seed_random(2024);
    for (int i = 0; i < runs; ++i) {
        shuffle_answers(quiz);
        ++seen[placed(quiz)];
    }
    // An order that never came up would have no entry for the loop below to test, so all 3! = 6
    // are required first.
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [order, count] : seen) {
        // Each order expects 1000; a fair shuffle stays well within this band.
        EXPECT_NEAR(count, runs / 6, 150) << order[0] << order[1] << order[2];
    }
}

TEST_F(ShuffleTest, DrawsStayWithinOneToN) {
    // The largest float below 1: with n = 20 it must still give 20, not 21.
    float largest = std::nextafter(1.0f, 0.0f);
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(draw_number(0.0f, n), 1);
        EXPECT_EQ(draw_number(largest, n), n);
    }
}
