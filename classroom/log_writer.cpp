// The class's log: one line per finished board, appended by many learners' programs at once.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "classroom/log.h"
#include "console/console.h"
#include "console/file_descriptor.h"
#include "console/portable.h"
#include "console/signals.h"

namespace quorvane {

namespace {

std::string log_path;
HeldLog held;  // where the log was opened before the group was given up

// How long a learner waits for the log at most: a lock held by a stuck program, or a mount that
// does not answer, costs the result, never the program.
constexpr long LOG_LIMIT_MS = 2000;

// Writers that had to be left behind, reaped when they end.
std::vector<pid_t> abandoned;

void reap_abandoned() {
    std::erase_if(abandoned, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool write_whole(int fd, const std::string& bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The lock is the writer's own, so that it goes with the writer, however that ends: a lock on
// a file the program holds open would outlive a writer that was killed.
bool lock_whole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(fd, F_SETLKW, &whole) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Under the lock: end a line a writer before us left cut short, write, and take back a line of
// ours that could only be written in part.
std::string append_locked(int fd, bool readable, const std::string& name, const std::string& header,
                          const std::string& line) {
    if (!lock_whole(fd)) return name + ": cannot lock: " + std::strerror(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return name + ": cannot write: " + std::strerror(errno);
    std::string out = line + "\n";
    // The header only under the lock, so it is written once.
    if (info.st_size == 0) out = header + "\n" + out;
    char last = '\n';
    if (info.st_size > 0 && readable && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
        last != '\n')
        out = "\n" + out;
    int error = 0;
    if (!write_whole(fd, out, error)) {
        // Where the log is append-only the part stays, and the next writer ends it.
        int ignored = ::ftruncate(fd, info.st_size);
        (void)ignored;
        return name + ": cannot write: " + std::strerror(error);
    }
    return "";
}

// The whole append, in a process of its own so that nothing here can hold the learner: open
// without waiting for a FIFO's reader, then append under the lock.
std::string append_now(const std::string& path, const std::string& header,
                       const std::string& line) {
    const std::string name = printable(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return name + ": not a regular file";
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Reading the last byte needs read access, which a log open to writers alone does not give.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | flags, 0644));
    bool readable = fd.valid();
    if (!fd.valid() && errno == EACCES)
        fd = FileDescriptor(::open(path.c_str(), O_WRONLY | flags, 0644));
    if (!fd.valid()) return name + ": cannot open: " + std::strerror(errno);
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return name + ": not a regular file";
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    std::string problem = append_locked(fd.get(), readable, name, header, line);
    if (!problem.empty()) return problem;
    if (fd.close() != 0) return name + ": cannot write: " + std::strerror(errno);
    return "";
}

void end_writer(pid_t pid) {
    ::kill(pid, SIGKILL);
    if (waitpid(pid, nullptr, WNOHANG) == 0) abandoned.push_back(pid);
}

}  // namespace

void use_result_log(const std::string& path) {
    log_path = path;
    held = HeldLog();
}

void use_held_log(HeldLog log) {
    held = std::move(log);
    log_path = held.path;
    // The time a line gives is the server's, whatever zone the learner's environment names.
    ::unsetenv("TZ");
    ::tzset();
}

bool holding_log() {
    return held.privileged && !log_path.empty();
}

const std::string& result_log() {
    return log_path;
}

namespace {

// What the writer says, read until it ends: its problem, or "" when the line went in; nothing
// when it has not ended within the limit. A stop signal meanwhile ends the writer, then throws.
std::optional<std::string> writers_answer(const FileDescriptor& answer, pid_t writer) {
    std::string problem;
    long deadline = clock_ms() + LOG_LIMIT_MS;
    for (;;) {
        long left = deadline - clock_ms();
        if (left <= 0) return std::nullopt;
        pollfd ready{answer.get(), POLLIN, 0};
        timespec limit{left / 1000, (left % 1000) * 1000000};
        int found = wait_ready(&ready, 1, &limit, waiting_mask());
        if (int signal_number = stop_requested(); signal_number != 0) {
            end_writer(writer);
            throw Interrupted{signal_number};
        }
        if (found <= 0) continue;
        char bytes[512];
        ssize_t got = ::read(answer.get(), bytes, sizeof bytes);
        if (got > 0) {
            problem.append(bytes, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return problem;
        }
    }
}

}  // namespace

std::string append_to_log(const std::string& header, const std::string& line) {
    if (log_path.empty()) return "";
    if (!held.problem.empty()) return held.problem;
    reap_abandoned();
    const std::string name = printable(log_path);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return name + ": cannot write: " + std::strerror(errno);
    FileDescriptor answer(ends[0]), telling(ends[1]);
    pid_t writer = ::fork();
    if (writer < 0) return name + ": cannot write: " + std::strerror(errno);
    if (writer == 0) {
        answer.reset();
        // Ended by its parent alone, and at once.
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        std::string problem =
            held.file.valid() ? append_locked(held.file.get(), held.readable, name, header, line)
                              : append_now(log_path, header, line);
        ssize_t ignored = ::write(telling.get(), problem.data(), problem.size());
        (void)ignored;
        ::_exit(0);
    }
    telling.reset();
    std::optional<std::string> problem = writers_answer(answer, writer);
    if (!problem) {
        end_writer(writer);
        return name + ": cannot write: no answer within " + std::to_string(LOG_LIMIT_MS / 1000) +
               " seconds (another program holds its lock, or its disk does not answer)";
    }
    // It has said all it will and is ending; reaped now or at the next line.
    if (waitpid(writer, nullptr, WNOHANG) == 0) abandoned.push_back(writer);
    return *problem;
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

}  // namespace quorvane
