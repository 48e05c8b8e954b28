// What a school's whole year comes to on every machine, 32-bit ones among them: logs past 2 GiB,
// sums past 2^31, boards played after January 2038.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "classroom/report.h"
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace {

constexpr off_t PAST_TWO_GIB = (off_t{5} << 29) + 123;  // 2.5 GiB and a part of a line

const std::string LINE = "2026-12-19T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t";

class LargeLogTest : public HeadlessTest {
  protected:
    void TearDown() override {
        use_result_log("");
        HeadlessTest::TearDown();
    }
    // A log that long, which takes no room: its bytes are a hole.
    static void sparse(const std::string& path) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, PAST_TWO_GIB), 0);
        ::close(fd);
    }
    static std::string tail_of(const std::string& path, std::size_t size) {
        std::string bytes(size, '\0');
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, bytes.data(), size, PAST_TWO_GIB), static_cast<ssize_t>(size));
        ::close(fd);
        return bytes;
    }
};

}  // namespace

// A log past 2 GiB is opened, held and appended to as any other, and a file that large is
// refused for its size, never taken for something that is not a file.
TEST_F(LargeLogTest, ALogPastTwoGibibytesIsAppendedTo) {
    std::filesystem::create_directory("logs");
    sparse("logs/4b.log");
    use_held_log(open_held_log("logs", "4b.log"));
    ASSERT_TRUE(holding_log());
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE), std::nullopt);
    EXPECT_EQ(tail_of("logs/4b.log", LINE.size() + 1), LINE + "\n");

    sparse("own.log");
    use_result_log("own.log");
    EXPECT_EQ(append_to_log(RESULT_HEADER, LINE), std::nullopt);
    EXPECT_EQ(tail_of("own.log", LINE.size() + 1), LINE + "\n");

    try {
        read_file_bytes("own.log");
        ADD_FAILURE() << "a file of 2.5 GiB was read whole";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.problem.starts_with("is larger than 1 MiB")) << failure.problem;
    }
}

// The mean of 110,000 boards at 100 % sums 11,000,000 points out of 11,000,000 in a figure of
// twice that and more: past 2^31 where a long is 32 bits.
TEST(LargeNumbers, TheReportsSumsHoldAYearOfBoards) {
    struct Case {
        int high_boards;
        int low_boards;
        int mean;
    } cases[] = {{110000, 0, 100}, {125000, 125000, 50}};
    for (const Case& c : cases) {
        ClassLogReader reader;
        const std::string high = "2026-12-19T08:00:00+00:00\tann\tPlanets\tP.DAT\t3\t3\t100\t9\t";
        const std::string low = "2026-12-19T08:00:00+00:00\tbo\tPlanets\tP.DAT\t3\t0\t0\t9\ta|b|c";
        for (int k = 0; k < c.high_boards; ++k) reader.add_line(high, "log", 1);
        for (int k = 0; k < c.low_boards; ++k) reader.add_line(low, "log", 1);
        ClassReport report = reader.finish();
        ASSERT_EQ(report.quizzes.size(), 1u);
        EXPECT_EQ(report.quizzes[0].attempts, c.high_boards + c.low_boards);
        EXPECT_EQ(report.quizzes[0].mean, c.mean) << c.high_boards << " " << c.low_boards;
        for (const MissedItem& missed : report.quizzes[0].most_missed)
            EXPECT_EQ(missed.percent_correct, 100 * c.high_boards / (c.high_boards + c.low_boards));
    }
}

// A board played in 2040 is logged in 2040.
TEST(LargeNumbers, ABoardAfter2038IsLoggedWithItsTime) {
    const char* zone = std::getenv("TZ");
    std::string before = zone != nullptr ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(local_time_text(2208988800), "2040-01-01T00:00:00+00:00");
    EXPECT_EQ(local_time_text(0), "1970-01-01T00:00:00+00:00");
    if (zone != nullptr) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
