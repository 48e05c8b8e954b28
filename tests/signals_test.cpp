#include "console/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include "child.h"
#include "console/portable.h"

using namespace quorvane;

namespace {

// Waits as the program waits, until a signal is let through.
void wait_for_a_signal() {
    timespec limit{3, 0};
    wait_ready(nullptr, 0, &limit, waiting_mask());
}

bool disposition_is(int signal_number, void (*handler)(int)) {
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler == handler;
}

}  // namespace

// A stop signal is held until the wait, then ends the program by that very signal, so that a
// shell loop around it stops on Ctrl+C.
TEST(Signals, AStopSignalIsHeldUntilTheWaitThenEndsTheProgramByItself) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        std::string outcome = run_child([number] {
            catch_signals();
            raise(number);
            if (stop_requested() != 0) return 10;  // held: no check can miss it before a wait
            wait_for_a_signal();
            if (stop_requested() != number) return 11;
            end_by_signal(number);
        });
        EXPECT_EQ(outcome, "signal " + std::to_string(number));
    }
}

TEST(Signals, ASignalTheCallerIgnoredStaysIgnored) {
    std::string outcome = run_child([] {
        signal(SIGUSR1, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        catch_signals();
        raise(SIGUSR1);
        raise(SIGHUP);
        timespec brief{0, 50000000};
        wait_ready(nullptr, 0, &brief, waiting_mask());
        return stop_requested() == 0 ? 0 : 10;
    });
    EXPECT_EQ(outcome, "exit 0");
}

// What exec would hand on: the mask and dispositions the program was started with.
TEST(Signals, TheSuccessorGetsTheSignalsTheProgramWasGiven) {
    std::string outcome = run_child([] {
        sigset_t given;
        sigemptyset(&given);
        sigaddset(&given, SIGUSR2);
        sigprocmask(SIG_SETMASK, &given, nullptr);
        signal(SIGQUIT, SIG_IGN);
        // The standard signals; the C library keeps the first real-time ones for itself.
        struct sigaction before[NSIG] = {};
        for (int s = 1; s < SIGRTMIN; ++s) sigaction(s, nullptr, &before[s]);
        catch_signals();
        if (disposition_is(SIGINT, before[SIGINT].sa_handler)) return 9;  // caught meanwhile
        restore_signals();
        sigset_t now;
        sigprocmask(SIG_SETMASK, nullptr, &now);
        for (int s = 1; s < SIGRTMIN; ++s) {
            if (sigismember(&now, s) != sigismember(&given, s)) return 10;
            if (!disposition_is(s, before[s].sa_handler)) return 11;
        }
        return disposition_is(SIGQUIT, SIG_IGN) ? 0 : 12;
    });
    EXPECT_EQ(outcome, "exit 0");
}

// Stopped from outside and continued, the program hears of it at its next wait.
TEST(Signals, AContinueAfterAStopFromOutsideIsNoted) {
    std::string outcome = run_child(
        [] {
            catch_signals();
            wait_for_a_signal();
            return take_continue() && !take_continue() ? 0 : 10;
        },
        5,
        [](pid_t pid) {
            usleep(100000);
            kill(pid, SIGSTOP);
            if (wait_stopped(pid)) kill(pid, SIGCONT);
        });
    EXPECT_EQ(outcome, "exit 0");
}

// Ctrl+Z stops the program as the default would; its own continue is no second repaint.
TEST(Signals, StoppingItselfReturnsOnceContinued) {
    std::string outcome = run_child(
        [] {
            catch_signals();
            stop_self();
            return take_continue() ? 10 : 0;
        },
        5,
        [](pid_t pid) {
            if (wait_stopped(pid)) kill(pid, SIGCONT);
        });
    EXPECT_EQ(outcome, "exit 0");
}

// An ending signal that lands while the crash restore is being rewritten (the keyboard protocol
// turning on does so) still writes one whole reset, the old or the new.
TEST(Signals, ACrashWhileTheRestoreIsRewrittenWritesOneWholeReset) {
    const std::string resets[2] = {std::string(256, 'A'), std::string(256, 'B')};
    for (int trial = 0; trial < 40; ++trial) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        std::string ending = run_child([&]() -> int {
            close(out[0]);
            catch_signals();
            termios modes{};
            const int none[2] = {-1, -1};
            arm_crash_restore(-1, out[1], modes, none, none, resets[0]);
            set_terminal_active(true);
            itimerval when{};
            when.it_value.tv_usec = 200 + 37 * trial;
            setitimer(ITIMER_REAL, &when, nullptr);
            for (unsigned long k = 0;; ++k)
                arm_crash_restore(-1, out[1], modes, none, none, resets[k & 1]);
        });
        close(out[1]);
        std::string written(600, '\0');
        ssize_t got = read(out[0], written.data(), written.size());
        close(out[0]);
        ASSERT_EQ(ending, "signal " + std::to_string(SIGALRM));
        ASSERT_EQ(got, 256);
        written.resize(256);
        EXPECT_TRUE(written == resets[0] || written == resets[1]) << "trial " << trial;
    }
}
