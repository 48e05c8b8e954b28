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
    if (!S_ISREG(info.st_mode)) {
        log.problem = shown + ": not a regular file";
        return log;
    }
    // Appended to only: nothing the program does needs to read it.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    log.file = FileDescriptor(::openat(within.get(), name.c_str(), flags));
    if (!log.file.valid()) {
        log.problem = errno == ELOOP ? shown + ": a link, not a log of its own"
                                     : shown + ": cannot open: " + std::strerror(errno);
        return log;
    }
    if (::fstat(log.file.get(), &info) != 0) {
        log.problem = shown + ": cannot open: " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        log.problem = shown + ": not a regular file";
    } else if (info.st_nlink != 1) {
        log.problem = shown + ": has another name too (a hard link), not a log of its own";
    }
    if (!log.problem.empty()) {
        log.file.reset();
        return log;
    }
    log.owner = static_cast<unsigned>(info.st_uid);
    ::fcntl(log.file.get(), F_SETFL, ::fcntl(log.file.get(), F_GETFL) & ~O_NONBLOCK);
    return log;
}

QuizSource quiz_source(const FileStanding& catalogue, const FileStanding& quiz) {
    if (!holding_log()) return {};
    QuizSource source{folder_standing(), catalogue, quiz, "."};
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (!error) source.folder_path = folder.string();
    return source;
}

bool vouched_for(const FileStanding& standing, unsigned log_owner) {
    // Without an ACL the group bits are the group's; with one they are its mask, which bounds
    // every user and group it names.
    return standing.known && (standing.owner == 0 || standing.owner == log_owner) &&
           (standing.mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string logged_file(const std::string& file, const QuizSource& source) {
    const unsigned owner = held_log_owner();
    if (vouched_for(source.folder, owner) && vouched_for(source.catalogue, owner) &&
        vouched_for(source.quiz, owner))
        return file;
    // A long folder is cut here, between characters, so that the mark stays whole in the line.
    constexpr std::size_t MOST_FOLDER_BYTES = 300;
    std::string folder = source.folder_path.empty() ? std::string(".") : source.folder_path;
    if (folder.size() > MOST_FOLDER_BYTES) {
        std::size_t cut = MOST_FOLDER_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(folder[cut]) & 0xC0) == 0x80) --cut;
        folder.resize(cut);
        folder += CUT_MARK;
    }
    return file + " (learner-writable " + folder + ")";
}

}  // namespace quorvane
