/*
 * Runs the whole presenter from scripted keys, through title and menu to the hand-over or a
 * failure. HandedOff carries the successor's name out of run_presenter and is caught in run, while
 * a Failure passes through run to the test. The tests then look at the screens recorded at each
 * key, or at the final one.
 */
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

class ProgramFlowTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The quiz file is missing on purpose: leaving must never load one.
        write_file("UTILITY.DAT", "x\ny\n2\nFirst,NONE1.DAT\nSecond,NONE2.DAT\n0\n");
    }

    // Runs the whole program; returns the successor it handed over to.
    std::string run(std::vector<std::string> keys) {
        script(std::move(keys));
        try {
            run_presenter();
        } catch (const HandedOff& handed_off) {
            return handed_off.program;
        }
        return "";
    }
};

}  // namespace

TEST_F(ProgramFlowTest, TitleScreenPlacesAndColoursEveryBlock) {
    run({"x", keys::ESC});
    const Screen& s = device->screens_at_keys[0];
    EXPECT_EQ(s.width, 80);
    // The banner's 26 cells from column 27 end at 52, so columns 26 and 53 show that its colours
    // do not spill over.
    for (int r : {2, 3, 4}) {
        EXPECT_TRUE(coloured(r, 27, 26, 0, 7, s)) << r;
        EXPECT_TRUE(coloured(r, 26, 1, 13, 0, s)) << r;
        EXPECT_TRUE(coloured(r, 53, 1, 13, 0, s)) << r;
    }
    EXPECT_EQ(cells(3, 27, 26, s), "         Quorvane         ");
    struct Block {
        int row, column, length, fg;
    } blocks[] = {{7, 29, 23, 13},  {10, 5, 70, 13},  {11, 23, 34, 13}, {13, 33, 14, 13},
                  {18, 20, 43, 11}, {19, 20, 37, 11}, {21, 27, 26, 15}};
    // The text must start at the block's column and end with it: row 7 starts at 29 and is 28 + 23
    // = 51 characters long.
    for (const Block& b : blocks) {
        std::string text = row(b.row, s);
        EXPECT_EQ(text.size(), static_cast<std::size_t>(b.column - 1 + b.length)) << b.row;
        EXPECT_EQ(text.find_first_not_of(' '), static_cast<std::size_t>(b.column - 1)) << b.row;
        EXPECT_TRUE(coloured(b.row, b.column, b.length, b.fg, 0, s)) << b.row;
    }
    EXPECT_EQ(row(21, s), std::string(26, ' ') + "Press any key to continue.");
}

TEST_F(ProgramFlowTest, EscOnTheFirstMenuSaysGoodbyeAndHandsOver) {
    EXPECT_EQ(run({"x", keys::ESC}), "MAINMENU");
    const Screen& s = current_screen();
    EXPECT_EQ(s.width, 40);
    for (int r = 1; r <= 25; ++r) {
        if (r != 10) {
            EXPECT_EQ(row(r, s), "") << r;
        }
    }
    EXPECT_EQ(row(10, s), std::string(15, ' ') + "GOODBYE");
    EXPECT_TRUE(coloured(10, 16, 7, 13, 0, s));
    // The farewell stands long enough to be read before the successor takes the screen.
    EXPECT_EQ(device->pauses, 1);
    EXPECT_EQ(device->paused_milliseconds, 800);
}

TEST_F(ProgramFlowTest, TheTitleKeyIsConsumedWhateverItIs) {
    for (const std::string& key :
         {keys::ENTER, keys::ESC, keys::DOWN, keys::SPACE, std::string("q")}) {
        // Had the title's key leaked into the menu, Down would move the highlight to row 7 and Esc
        // would leave the second Esc unread.
        EXPECT_EQ(run({key, keys::ESC}), "MAINMENU");
        EXPECT_EQ(device->keys_left(), 0u);
        // The menu opened on the first entry, untouched by the title's key.
        EXPECT_EQ(device->screens_at_keys[1].at(6, 10).bg, 7);
    }
}

TEST_F(ProgramFlowTest, AFailingServiceStopsTheProgram) {
    try {
        // Enter picks the first entry, whose file NONE1.DAT was never written.
        run({"x", keys::ENTER});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "NONE1.DAT: cannot open: No such file or directory");
    }
}
