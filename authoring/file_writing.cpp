// Writing an import's files whole, under a lock, never through a link, and leaving nothing
// behind on any way out that can run code.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "authoring/importing.h"
#include "console/console.h"
#include "presenter/presenter.h"

namespace fs = std::filesystem;

namespace {

// The temporary files being written, for a signal handler to remove: fixed storage, as a
// handler may not allocate.
constexpr std::size_t MOST_FILES = 16;
std::array<std::array<char, 4096>, MOST_FILES> temporaries;
std::atomic<std::size_t> temporary_count{0};

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (std::size_t i = 0; i < temporary_count.load(); ++i) ::unlink(temporaries[i].data());
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// While the files are written, a signal removes them before it ends the import, and a file too
// large for `ulimit -f` is an error that the import reports rather than a signal that ends it.
class SignalGuard {
  public:
    SignalGuard() {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        for (int signal_number : ENDING_SIGNALS) {
            struct sigaction old {};
            ::sigaction(signal_number, nullptr, &old);
            previous_.push_back(old);
            // A signal ignored by whoever started us stays ignored.
            if (old.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &file_size_);
    }
    ~SignalGuard() {
        temporary_count = 0;
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
            ::sigaction(ENDING_SIGNALS[i], &previous_[i], nullptr);
        ::sigaction(SIGXFSZ, &file_size_, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

  private:
    std::vector<struct sigaction> previous_;
    struct sigaction file_size_ {};
};

// Signals wait while the files take their names: a folder is never left half renamed.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What a file written into a folder takes: the old file's owner, group and mode where there is
// one; else the folder's group and the mode of the catalogue beside it, so that a class that can
// read the folder can read what is added to it.
void keep_ownership(int fd, const fs::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        struct stat beside {
        }, place{};
        if (::stat(folder.c_str(), &place) != 0) return;
        bool catalogue = ::stat((folder / "UTILITY.DAT").c_str(), &beside) == 0;
        old.st_uid = ::geteuid();
        old.st_gid = place.st_gid;
        // Else what a file made here would have had.
        old.st_mode = catalogue ? beside.st_mode : (0666 & ~current_umask());
    }
    // Another owner only for root; the group where the importer belongs to it.
    bool owned = ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
                 ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    // Where the group cannot be kept, the file is opened to nobody more than either the old
    // mode or the umask allows.
    if (!owned) old.st_mode &= 0666 & ~current_umask();
    ::fchmod(fd, old.st_mode & 07777);
}

[[noreturn]] void cannot_write(const std::string& path, int error, const char* consequence) {
    throw Failure(path, 0, std::string("cannot write: ") + std::strerror(error) + consequence);
}

bool write_whole(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return ::fsync(fd) == 0;
}

// The name every temporary file of an import has: ".NAME.import-" and six characters.
bool temporary_name(const std::string& name) {
    std::size_t mark = name.rfind(".import-");
    if (!name.starts_with(".") || mark == std::string::npos || mark == 0 ||
        name.size() != mark + 14)
        return false;
    return std::all_of(name.begin() + static_cast<long>(mark) + 8, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

std::string in_folder(const std::string& folder, const std::string& name) {
    return folder == "." || folder.empty() ? name : (fs::path(folder) / name).string();
}

FolderLock::FolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        throw Failure(folder, 0,
                      std::string("cannot open the folder: ") + std::strerror(errno) +
                          "; nothing was written");
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd_);
        throw Failure(folder, 0,
                      std::string("cannot lock the folder: ") + std::strerror(error) +
                          "; nothing was written");
    }
}

FolderLock::~FolderLock() {
    ::close(fd_);  // and with it the lock
}

FolderState folder_state(const std::string& folder) {
    FolderState state;
    state.folder = folder;
    std::error_code error;
    state.exists = fs::is_directory(folder, error);
    if (!state.exists) return state;
    for (const auto& entry : fs::directory_iterator(folder, error))
        state.files.insert(entry.path().filename().string());
    if (state.files.contains("UTILITY.DAT")) {
        std::string path = in_folder(folder, "UTILITY.DAT");
        Catalogue catalogue;
        try {
            load_catalogue(catalogue, stop_at_errors(), path);
        } catch (const Failure& failure) {
            throw Failure(failure.file, failure.line,
                          failure.problem + "; mend the catalogue first, as nothing was written");
        }
        state.catalogue = catalogue;
    }
    if (state.files.contains(IMPORT_RECORD)) {
        std::string record;
        try {
            record =
                read_file_bytes((fs::path(folder) / IMPORT_RECORD).string(), "a record of imports");
        } catch (const Failure&) {
            // Unreadable, it tells nothing: quizzes under the table's stem are taken as its own.
        }
        std::size_t pos = 0;
        while (pos < record.size()) {
            std::size_t end = std::min(record.find('\n', pos), record.size());
            std::string_view line(record.data() + pos, end - pos);
            std::size_t tab = line.find('\t');
            if (!line.starts_with("#") && tab != std::string_view::npos)
                state.made_by[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
            pos = end + 1;
        }
    }
    return state;
}

bool remove_leftovers(const std::string& folder) {
    bool removed = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        struct stat info {};
        // Only plain files of ours: a link or a FIFO under such a name is somebody else's.
        if (!temporary_name(name) || ::lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        removed |= ::unlink(entry.path().c_str()) == 0;
    }
    return removed;
}

void write_files(const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<std::string>& removals, const std::function<void()>& between) {
    SignalGuard guard;
    std::vector<std::string> pending;
    auto discard = [&] {
        temporary_count = 0;
        for (const std::string& temporary : pending) ::unlink(temporary.c_str());
    };
    for (const auto& [name, content] : files) {
        fs::path target = in_folder(folder, name);
        // A name nobody can guess, made here alone: a link or a FIFO planted in the folder is
        // never followed or opened.
        std::string temporary =
            (target.parent_path() / ("." + target.filename().string() + ".import-XXXXXX")).string();
        if (temporary.size() >= temporaries[0].size() || pending.size() >= MOST_FILES) {
            discard();
            cannot_write(target.string(), ENAMETOOLONG, "; nothing was written");
        }
        int fd = ::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            int error = errno;
            discard();
            cannot_write(target.string(), error, "; nothing was written");
        }
        std::memcpy(temporaries[pending.size()].data(), temporary.c_str(), temporary.size() + 1);
        pending.push_back(temporary);
        temporary_count = pending.size();
        keep_ownership(fd, target);
        bool written = write_whole(fd, content);
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            discard();
            cannot_write(target.string(), error, "; nothing was written");
        }
        if (between) between();
    }
    SignalsHeld held;
    std::vector<bool> created;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        fs::path target = in_folder(folder, files[i].first);
        struct stat info {};
        created.push_back(::lstat(target.c_str(), &info) != 0);
        if (std::rename(pending[i].c_str(), target.c_str()) != 0) {
            int error = errno;
            for (std::size_t k = i; k < pending.size(); ++k) ::unlink(pending[k].c_str());
            temporary_count = 0;
            // Quiz files new to the folder go again; one replaced with --force cannot come back.
            bool replaced = false;
            for (std::size_t k = 0; k < i; ++k) {
                if (created[k]) {
                    ::unlink(in_folder(folder, files[k].first).c_str());
                } else {
                    replaced = true;
                }
            }
            cannot_write(target.string(), error,
                         replaced ? "; the quiz files replaced before it stay replaced"
                                  : "; nothing was written");
        }
    }
    temporary_count = 0;
    for (const std::string& removal : removals) ::unlink(in_folder(folder, removal).c_str());
}
