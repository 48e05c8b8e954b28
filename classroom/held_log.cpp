// The class's log as a set-group-ID program opens it: before anything else the learner
// controls is read, by its name alone, in the one folder where the class's logs are kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "classroom/log.h"
#include "console/console.h"

namespace quorvane {

const char* log_option(int argc, char** argv) {
    const char* name = nullptr;
    for (int k = 1; k < argc; ++k) {
        std::string_view given(argv[k]);
        if (given == "--") break;
        if (given.starts_with("--log=")) {
            name = argv[k] + 6;
        } else if (given == "--log" && k + 1 < argc) {
            name = argv[++k];
        }
    }
    return name;
}

HeldLog open_held_log(const std::string& folder, const std::string& name) {
    HeldLog log;
    log.privileged = true;
    log.name = name;
    log.path = folder + "/" + name;
    const std::string shown = printable(log.path);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        log.problem = "--log=" + printable(name) +
                      ": a class's log is named by its name alone, in " + printable(folder);
        return log;
    }
    FileDescriptor within(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!within.valid()) {
        log.problem = printable(folder) + ": cannot open: " + std::strerror(errno);
        return log;
    }
    // Looked at before it is opened, so that a FIFO is never waited on and a device never woken.
    struct stat info {};
    if (::fstatat(within.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        log.problem = errno == ENOENT ? shown +
                                            ": no such log (the class's logs are made there by its "
                                            "administrator, see the manual)"
                                      : shown + ": cannot open: " + std::strerror(errno);
        return log;
    }
    if (S_ISLNK(info.st_mode)) {
        log.problem = shown + ": a link, not a log of its own";
        return log;
    }
    const int flags = O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    log.file = FileDescriptor(::openat(within.get(), name.c_str(), O_RDWR | flags));
    log.readable = log.file.valid();
    if (!log.file.valid() && errno == EACCES)
        log.file = FileDescriptor(::openat(within.get(), name.c_str(), O_WRONLY | flags));
    if (!log.file.valid()) {
        log.problem = errno == ELOOP ? shown + ": a link, not a log of its own"
                                     : shown + ": cannot open: " + std::strerror(errno);
        return log;
    }
    if (::fstat(log.file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        log.problem = shown + ": not a regular file";
    } else if (info.st_nlink != 1) {
        log.problem = shown + ": has another name too (a hard link), not a log of its own";
    }
    if (!log.problem.empty()) {
        log.file.reset();
        return log;
    }
    ::fcntl(log.file.get(), F_SETFL, ::fcntl(log.file.get(), F_GETFL) & ~O_NONBLOCK);
    return log;
}

namespace {

// What the learner owns, they can make writable at any moment, the end of the board among them.
bool learner_could_write(const std::string& path) {
    struct stat info {};
    return ::access(path.c_str(), W_OK) == 0 ||
           (::stat(path.c_str(), &info) == 0 && info.st_uid == ::getuid());
}

}  // namespace

std::string logged_file(const std::string& file, const std::string& catalogue) {
    if (!learner_could_write(".") && !learner_could_write(catalogue) && !learner_could_write(file))
        return file;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return file + " (learner-writable " + (error ? std::string(".") : folder.string()) + ")";
}

}  // namespace quorvane
