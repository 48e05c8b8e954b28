#include "terminal/tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "child.h"

using namespace quorvane;

namespace {

// A pseudo-terminal: the test holds the terminal's side, the program's side is `program`.
struct Pty {
    Pty() {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(terminal);
        unlockpt(terminal);
        program = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (program >= 0) close(program);
        if (terminal >= 0) close(terminal);
    }
    int terminal = -1;
    int program = -1;
};

sigset_t nothing_blocked() {
    sigset_t mask;
    sigemptyset(&mask);
    return mask;
}

void on_alarm(int) {}

}  // namespace

// The wait says a key is there, then Ctrl+C empties the queue before the read: the read must
// not block, or no signal could end the program.
TEST(Tty, InputGoneBetweenTheWaitAndTheReadIsNothingAndNeverBlocks) {
    Pty pty;
    ASSERT_GE(pty.program, 0);
    std::string outcome = run_child([&] {
        Tty tty(pty.program, pty.program);
        tty.enter_modes();
        if (write(pty.terminal, "x", 1) != 1) return 10;
        if (tty.wait_input(2000, nothing_blocked()) != Io::done) return 11;
        tcflush(pty.program, TCIFLUSH);
        std::string bytes;
        if (tty.read_input(bytes) != Io::nothing || !bytes.empty()) return 12;
        if (tty.wait_input(50, nothing_blocked()) != Io::nothing) return 13;
        if (write(pty.terminal, "yz", 2) != 2 ||
            tty.wait_input(2000, nothing_blocked()) != Io::done)
            return 14;
        return tty.read_input(bytes) == Io::done && bytes == "yz" ? 0 : 15;
    });
    EXPECT_EQ(outcome, "exit 0");
}

// Output stopped, or a reader that takes nothing: a write waits for room, a signal ends the
// wait, and a bounded write gives up in time.
TEST(Tty, AWriteWaitsForRoomUntilASignalOrItsLimit) {
    Pty pty;
    ASSERT_GE(pty.program, 0);
    std::string outcome = run_child([&] {
        Tty tty(pty.program, pty.program);
        tty.enter_modes();
        std::string lots(1 << 20, 'x');
        std::size_t sent = 0;
        if (tty.write(lots, sent, 100, nothing_blocked()) != Io::nothing) return 10;
        if (sent == 0 || sent >= lots.size()) return 11;
        std::size_t before = sent;
        signal(SIGALRM, on_alarm);
        alarm(1);
        if (tty.write(lots, sent, -1, nothing_blocked()) != Io::signalled) return 12;
        return sent == before ? 0 : 13;
    });
    EXPECT_EQ(outcome, "exit 0");
}

TEST(Tty, AHungUpTerminalIsClosedForReadsAndWrites) {
    std::string outcome = run_child([] {
        Pty pty;  // the child's alone, so that closing its side hangs it up
        Tty tty(pty.program, pty.program);
        tty.enter_modes();
        close(pty.terminal);
        pty.terminal = -1;
        if (!tty.hung_up()) return 10;
        if (tty.wait_input(2000, nothing_blocked()) == Io::nothing) return 11;
        std::string bytes;
        if (tty.read_input(bytes) != Io::closed) return 12;
        std::size_t sent = 0;
        return tty.write("abc", sent, -1, nothing_blocked()) == Io::closed ? 0 : 13;
    });
    EXPECT_EQ(outcome, "exit 0");
}

// Another program may set O_NONBLOCK on the terminal it shares with this one: that is its own
// open file, and this one's reads and writes go on as before. Neither goes on to a program
// started after it.
TEST(Tty, TheProgramsDescriptorsAreItsOwn) {
    Pty pty;
    ASSERT_GE(pty.program, 0);
    Tty tty(pty.program, pty.program);
    tty.enter_modes();
    EXPECT_NE(tty.input(), pty.program);
    EXPECT_NE(fcntl(tty.input(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(tty.output(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(pty.program, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(tty.output(), F_GETFL) & O_NONBLOCK, 0);
    std::size_t sent = 0;
    EXPECT_EQ(tty.write("ok", sent, -1, nothing_blocked()), Io::done);
    char got[2] = {};
    EXPECT_EQ(read(pty.terminal, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "ok");
}
