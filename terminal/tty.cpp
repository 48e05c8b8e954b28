#include "terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/console.h"
#include "console/portable.h"

namespace quorvane {

namespace {

// 1500 ms becomes 1 s and 500000000 ns. A negative limit would give a negative time, which ppoll
// refuses, so the callers pass a null pointer for it instead.
timespec duration(long ms) {
    return timespec{ms / 1000, (ms % 1000) * 1000000L};
}

// Opening by name gives a new open file description; a dup would share O_NONBLOCK with the given
// descriptor and whoever else holds it.
int open_own(int fd, int mode) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) != 0) return -1;
    return ::open(name, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// An error that says the terminal is no more, not that it is busy.
bool gone(int error) {
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

}  // namespace

Tty::Tty(int input_fd, int output_fd) : given_{input_fd, output_fd} {
    tcgetattr(input_fd, &saved_);
    // Input and output on the one terminal, as they nearly always are: it is opened once, for
    // both, as each opening by name costs several calls of the start.
    struct stat in_info {};
    struct stat out_info {};
    if (fstat(input_fd, &in_info) == 0 && fstat(output_fd, &out_info) == 0 &&
        S_ISCHR(in_info.st_mode) && in_info.st_rdev == out_info.st_rdev) {
        input_ = open_own(input_fd, O_RDWR);
        output_ = input_ >= 0 ? ::fcntl(input_, F_DUPFD_CLOEXEC, 0) : -1;
    } else {
        input_ = open_own(input_fd, O_RDONLY);
        output_ = open_own(output_fd, O_WRONLY);
    }
    own_ = input_ >= 0 && output_ >= 0;
    if (own_) return;
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    input_ = input_fd;
    output_ = output_fd;
    for (int k = 0; k < 2; ++k) saved_flags_[k] = fcntl(given_[k], F_GETFL);
}

Tty::~Tty() {
    restore_flags();
    if (!own_) return;
    ::close(input_);
    ::close(output_);
}

void Tty::enter_modes() const {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
    // With VMIN at 0 an empty queue could read as 0 bytes, which read_input takes for the end of
    // the terminal.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(input_, TCSANOW, &raw);
    for (int k = 0; k < 2; ++k) {
        if (saved_flags_[k] >= 0) fcntl(given_[k], F_SETFL, saved_flags_[k] | O_NONBLOCK);
    }
}

void Tty::restore_modes() const {
    tcsetattr(input_, TCSANOW, &saved_);
    restore_flags();
}

void Tty::restore_flags() const {
    for (int k = 0; k < 2; ++k) {
        if (saved_flags_[k] >= 0) fcntl(given_[k], F_SETFL, saved_flags_[k]);
    }
}

Io Tty::wait_input(long limit_ms, const sigset_t& mask) const {
    pollfd input{input_, POLLIN, 0};
    timespec timeout = duration(limit_ms);
    int ready = wait_ready(&input, 1, limit_ms < 0 ? nullptr : &timeout, mask);
    if (ready < 0) return errno == EINTR ? Io::signalled : Io::closed;
    if (ready == 0) return Io::nothing;
    // POLLIN is looked at before a hang-up, so bytes still queued are read first.
    if ((input.revents & POLLIN) != 0) return Io::done;
    return Io::closed;  // hung up, or no terminal
}

Io Tty::read_input(std::string& bytes) const {
    char buffer[READ_SIZE];
    ssize_t got = ::read(input_, buffer, sizeof buffer);
    if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
        return Io::done;
    }
    // Ctrl+C can empty the input queue between the wait and the read: nothing, not an end.
    if (got < 0 && !gone(errno)) return errno == EINTR ? Io::signalled : Io::nothing;
    return Io::closed;  // end of file, or an error of the terminal itself
}

Io Tty::write(std::string_view bytes, std::size_t& sent, long limit_ms,
              const sigset_t& mask) const {
    std::int64_t until = clock_ms() + limit_ms;
    while (sent < bytes.size()) {
        ssize_t wrote = ::write(output_, bytes.data() + sent, bytes.size() - sent);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && gone(errno)) return Io::closed;
        if (wrote < 0 && errno == EINTR) return Io::signalled;
        // No room: output is stopped, or its reader is slow.
        long left = limit_ms < 0 ? -1 : static_cast<long>(until - clock_ms());
        if (limit_ms >= 0 && left <= 0) return Io::nothing;
        pollfd output{output_, POLLOUT, 0};
        timespec timeout = duration(left);
        int ready = wait_ready(&output, 1, left < 0 ? nullptr : &timeout, mask);
        if (ready < 0 && errno == EINTR) return Io::signalled;
        if (ready < 0 || (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0))
            return Io::closed;
    }
    return Io::done;
}

bool Tty::hung_up() const {
    pollfd input{input_, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Tty::discard_input() const {
    tcflush(input_, TCIFLUSH);
}

}  // namespace quorvane
