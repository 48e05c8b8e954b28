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

namespace {

// What the name stands for, looked at before it is opened, so that a FIFO is never waited on
// and a device never woken; why it is no log, or nothing.
WhyNot not_a_log_by_name(int within, const std::string& name, const std::string& shown) {
    struct stat info {};
    if (::fstatat(within, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? shown +
                                     ": no such log (the class's logs are made there by its "
                                     "administrator, see the manual)"
                               : shown + ": cannot open: " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) return shown + ": a link, not a log of its own";
    if (!S_ISREG(info.st_mode)) return shown + ": not a regular file";
    return std::nullopt;
}

// The file opened, looked at again; why it is no log, or nothing.
WhyNot not_a_log_as_opened(int file, const std::string& shown, unsigned& owner) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return shown + ": cannot open: " + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return shown + ": not a regular file";
    if (info.st_nlink != 1)
        return shown + ": has another name too (a hard link), not a log of its own";
    owner = static_cast<unsigned>(info.st_uid);
    return std::nullopt;
}

}  // namespace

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
    log.problem = not_a_log_by_name(within.get(), name, shown);
    if (log.problem) return log;
    // Appended to only: nothing the program does needs to read it.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    log.file = FileDescriptor(::openat(within.get(), name.c_str(), flags));
    if (!log.file.valid()) {
        log.problem = errno == ELOOP ? shown + ": a link, not a log of its own"
                                     : shown + ": cannot open: " + std::strerror(errno);
        return log;
    }
    log.problem = not_a_log_as_opened(log.file.get(), shown, log.owner);
    if (log.problem) {
        log.file.reset();
        return log;
    }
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
