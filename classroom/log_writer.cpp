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

// How long a learner waits for the log at most: a disk or a mount that does not answer costs the
// result, never the program.
constexpr long LOG_LIMIT_MS = 2000;

// Writers that had to be left behind, reaped when they end.
std::vector<pid_t> abandoned;

void reap_abandoned() {
    std::erase_if(abandoned, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// The writer's word that its line went in whole; anything else it says is why not, and a
// writer that ends without a word (killed part-way) has recorded nothing.
constexpr char WRITTEN = '\x06';

void (*before_write)() = nullptr;

// The line, with the header where the log is new, in one write to a file open for appending:
// the kernel keeps it whole against every other learner's, so that there is no lock that a
// learner's stopped or orphaned program could hold. Two new writers may both write the header;
// the report takes any header as one.
std::string append_whole(int fd, const std::string& name, const std::string& header,
                         const std::string& line) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return name + ": cannot write: " + std::strerror(errno);
    std::string out = line + "\n";
    if (info.st_size == 0) out = header + "\n" + out;
    if (before_write != nullptr) before_write();
    ssize_t wrote = 0;
    do {
        wrote = ::write(fd, out.data(), out.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote < 0) return name + ": cannot write: " + std::strerror(errno);
    // Never written twice nor taken back: others may have appended since. The part that stays
    // is named by the report, and the next record, which it then begins, still counts.
    if (static_cast<std::size_t>(wrote) < out.size())
        return name + ": cannot write: only part of the line went in (the disk may be full)";
    return std::string(1, WRITTEN);
}

// The whole append, in a process of its own so that nothing here can hold the learner: open
// without waiting for a FIFO's reader, then append.
std::string append_now(const std::string& path, const std::string& header,
                       const std::string& line) {
    const std::string name = printable(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return name + ": not a regular file";
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    FileDescriptor fd(::open(path.c_str(), flags, 0644));
    if (!fd.valid()) return name + ": cannot open: " + std::strerror(errno);
    if (::fstat(fd.get(), &info) != 0) return name + ": cannot open: " + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return name + ": not a regular file";
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    std::string answer = append_whole(fd.get(), name, header, line);
    if (answer[0] == WRITTEN && fd.close() != 0)
        return name + ": cannot write: " + std::strerror(errno);
    return answer;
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

unsigned held_log_owner() {
    return held.owner;
}

void before_log_write(void (*step)()) {
    before_write = step;
}

const std::string& result_log() {
    return log_path;
}

namespace {

// What the writer says, read until it ends: its problem, or "" when the line went in; nothing
// when it has not ended within the limit. A stop signal meanwhile ends the writer, then throws.
std::optional<std::string> writers_answer(const FileDescriptor& answer, pid_t writer) {
    std::string problem;
    std::int64_t deadline = clock_ms() + LOG_LIMIT_MS;
    for (;;) {
        long left = static_cast<long>(deadline - clock_ms());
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

WhyNot append_to_log(const std::string& header, const std::string& line) {
    if (log_path.empty()) return std::nullopt;
    if (held.problem) return held.problem;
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
        std::string problem = held.file.valid() ? append_whole(held.file.get(), name, header, line)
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
               " seconds (its disk, or the program writing it, does not answer)";
    }
    // It has said all it will and is ending; reaped now or at the next line.
    if (waitpid(writer, nullptr, WNOHANG) == 0) abandoned.push_back(writer);
    if (*problem == std::string(1, WRITTEN)) return std::nullopt;
    if (problem->empty())
        return name + ": cannot write: the program writing it ended before it was written";
    return *problem;
}

std::string local_time_text() {
    return local_time_text(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string local_time_text(std::int64_t seconds) {
    std::time_t now = static_cast<std::time_t>(seconds);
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
