// The class's log: one line per finished board, appended by many learners' programs at once.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "console.h"

namespace {

std::string log_path;

// Every learner's program appends at the bell: the lock makes the header the first line of a
// new log, and is given up on rather than waited for long, since a single write of O_APPEND
// interleaves nothing anyway.
bool lock_briefly(int fd) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

void use_result_log(const std::string& path) {
    log_path = path;
}

const std::string& result_log() {
    return log_path;
}

std::string append_to_log(const std::string& header, const std::string& line) {
    if (log_path.empty()) return "";
    int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return printable(log_path) + ": cannot open: " + std::strerror(errno);
    struct stat info {};
    bool locked = lock_briefly(fd);
    std::string out = line + "\n";
    if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd);
        return printable(log_path) + ": not a regular file";
    }
    if (info.st_size == 0) out = header + "\n" + out;
    ssize_t wrote = ::write(fd, out.data(), out.size());
    int error = errno;
    if (locked) flock(fd, LOCK_UN);
    ::close(fd);
    if (wrote == static_cast<ssize_t>(out.size())) return "";
    return printable(log_path) +
           ": cannot write: " + (wrote < 0 ? std::strerror(error) : "the line was cut short");
}

std::string local_time_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // ISO 8601 writes the zone's hours and minutes apart: +01:00.
    if (length < 5) return std::string(text, length);
    return std::string(text, length - 2) + ":" + std::string(text + length - 2, 2);
}

std::string learner_name() {
    uid_t uid = getuid();
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}
