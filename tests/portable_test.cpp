// The calls that differ between systems, as the program uses them: each test runs on the
// system's own call here, and on its fallback in the build that forces the fallbacks.
#include "console/portable.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "child.h"
#include "console/signals.h"

using namespace quorvane;

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

}  // namespace

TEST(Portable, AWaitReportsWhatIsReadyAndNothingElse) {
    Pipe pipe;
    sigset_t none;
    sigemptyset(&none);
    timespec brief{0, 20000000};
    pollfd both[2] = {{pipe.ends[0], POLLIN, 0}, {pipe.ends[1], POLLOUT, 0}};
    EXPECT_EQ(wait_ready(both, 2, &brief, none), 1) << "only the writing end is ready";
    EXPECT_EQ(both[0].revents & POLLIN, 0);
    EXPECT_NE(both[1].revents & POLLOUT, 0);

    ASSERT_EQ(write(pipe.ends[1], "x", 1), 1);
    pollfd reading{pipe.ends[0], POLLIN, 0};
    EXPECT_EQ(wait_ready(&reading, 1, &brief, none), 1);
    EXPECT_NE(reading.revents & POLLIN, 0);
}

// The mask is the wait's alone: a stop signal held until then ends the wait at once, however
// long it was to last, and is held again after it.
TEST(Portable, AHeldSignalEndsTheWaitThatLetsItThrough) {
    std::string outcome = run_child(
        [] {
            catch_signals();
            Pipe pipe;
            raise(SIGTERM);
            pollfd reading{pipe.ends[0], POLLIN, 0};
            timespec long_wait{4, 0};
            int ready = wait_ready(&reading, 1, &long_wait, waiting_mask());
            if (ready != -1 || errno != EINTR) return 10;
            if (stop_requested() != SIGTERM) return 11;
            sigset_t now;
            sigprocmask(SIG_BLOCK, nullptr, &now);
            return sigismember(&now, SIGTERM) == 1 ? 0 : 12;
        },
        3);
    EXPECT_EQ(outcome, "exit 0");
}

TEST(Portable, APendingSignalIsTakenOnceWithoutWaiting) {
    std::string outcome = run_child(
        [] {
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            sigprocmask(SIG_BLOCK, &usr1, nullptr);
            if (take_pending_signal(usr1) != 0) return 10;
            raise(SIGUSR1);
            if (take_pending_signal(usr1) != SIGUSR1) return 11;
            return take_pending_signal(usr1) == 0 ? 0 : 12;
        },
        3);
    EXPECT_EQ(outcome, "exit 0");
}

TEST(Portable, NumbersAreReadAsCWritesThem) {
    struct Case {
        const char* digits;
        float value;
        bool out_of_range;
    };
    for (const Case& c :
         {Case{"2.5", 2.5F, false}, Case{"0.1", 0.1F, false}, Case{"1e3", 1000.0F, false},
          Case{"1e60", 0, true}, Case{"1e-60", 0, true}}) {
        FloatRead read = read_float(c.digits);
        EXPECT_EQ(read.error == std::errc::result_out_of_range, c.out_of_range) << c.digits;
        if (!c.out_of_range) {
            EXPECT_EQ(read.value, c.value) << c.digits;
        }
    }
}
