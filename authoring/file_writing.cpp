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
#include "console/file_descriptor.h"
#include "console/signals.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The temporary files being written and the folder the import made, for a signal handler to
// remove: fixed storage, as a handler may not allocate.
constexpr std::size_t MOST_FILES = 16;
std::array<std::array<char, 4096>, MOST_FILES> temporaries;
std::atomic<std::size_t> temporary_count{0};
std::array<char, 4096> made_folder{};
std::atomic<bool> folder_was_made{false};

// Every signal that ends the program but SIGXFSZ, which the import takes as an error of its own.
constexpr std::array<int, std::size(STOP_SIGNALS) + std::size(ENDING_SIGNALS) - 1> IMPORT_ENDING =
    [] {
        std::array<int, std::size(STOP_SIGNALS) + std::size(ENDING_SIGNALS) - 1> all{};
        std::size_t n = 0;
        for (int s : STOP_SIGNALS) all[n++] = s;
        for (int s : ENDING_SIGNALS) {
            if (s != SIGXFSZ) all[n++] = s;
        }
        return all;
    }();

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (std::size_t i = 0; i < temporary_count.load(); ++i) ::unlink(temporaries[i].data());
    // Only an empty folder goes: one that holds anything is not the import's alone.
    if (folder_was_made.load()) ::rmdir(made_folder.data());
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Signals wait while the journal's promise is kept, so that the import ends whole.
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
    // Permission bits only: a quiz never needs set-user-ID, set-group-ID or sticky.
    ::fchmod(fd, old.st_mode & 0777);
}

[[noreturn]] void cannot_write(const std::string& path, int error, const char* consequence) {
    throw Failure(path, 0, std::string("cannot write: ") + std::strerror(error) + consequence);
}

// Every step that changes the folder is announced first, so that a test can stop the import there.
void announce(const ImportStep& step, std::string_view call) {
    if (step) step(call);
}

bool write_whole(int fd, const std::string& content, const ImportStep& step) {
    std::size_t done = 0;
    while (done < content.size()) {
        announce(step, "write");
        ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    announce(step, "fsync");
    return ::fsync(fd) == 0;
}

// What the renames did lasts a power cut only once the folder itself is synced.
bool sync_folder(const std::string& folder, const ImportStep& step) {
    FileDescriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return false;
    announce(step, "fsync");
    return ::fsync(fd.get()) == 0;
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

std::string record_field(std::string_view text) {
    return log_field(text);  // one escape for every file of ours made of tab-separated lines
}

FolderLock::FolderLock(const std::string& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.valid()) {
        throw Failure(folder, 0,
                      std::string("cannot open the folder: ") + std::strerror(errno) +
                          "; nothing was written");
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        throw Failure(folder, 0,
                      std::string("cannot lock the folder: ") + std::strerror(error) +
                          "; nothing was written");
    }
}

namespace {

// The files an import writes, as they stand; one that cannot be read is left out, as one that
// would change.
void read_written(FolderState& state) {
    std::vector<std::string> names{"UTILITY.DAT", IMPORT_RECORD};
    for (const auto& [file, table] : state.made_by) names.push_back(file);
    for (const std::string& name : names) {
        if (!state.files.contains(name)) continue;
        try {
            state.texts[name] = read_file_bytes(in_folder(state.folder, name), "a quiz");
        } catch (const Failure&) {
        }
    }
}

}  // namespace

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
    read_written(state);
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

ImportGuard::ImportGuard() {
    static_assert(IMPORT_ENDING.size() <= sizeof previous_ / sizeof previous_[0]);
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < IMPORT_ENDING.size(); ++i) {
        ::sigaction(IMPORT_ENDING[i], nullptr, &previous_[i]);
        // Only a signal that would end the import as it stands: one ignored by whoever started
        // us stays ignored, and one a host program handles (a fuzzer's timer) stays its own.
        bool by_default =
            (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_DFL;
        if (by_default) ::sigaction(IMPORT_ENDING[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &file_size_);
}

ImportGuard::~ImportGuard() {
    temporary_count = 0;
    folder_was_made = false;
    for (std::size_t i = 0; i < IMPORT_ENDING.size(); ++i)
        ::sigaction(IMPORT_ENDING[i], &previous_[i], nullptr);
    ::sigaction(SIGXFSZ, &file_size_, nullptr);
}

void ImportGuard::made(const std::string& folder) {
    if (folder.size() >= made_folder.size()) return;
    std::memcpy(made_folder.data(), folder.c_str(), folder.size() + 1);
    folder_was_made = true;
}

void ImportGuard::kept() {
    folder_was_made = false;
}

namespace {

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

struct Journal {
    std::vector<std::pair<std::string, std::string>> renames;  // temporary name, name
    std::vector<std::string> removals;
};

std::string journal_text(const Journal& journal) {
    std::string text = "# An import's renames and removals, to finish if it stopped part-way.\n";
    for (const auto& [temporary, name] : journal.renames)
        text += "rename\t" + temporary + "\t" + name + "\n";
    for (const std::string& name : journal.removals) text += "remove\t" + name + "\n";
    return text + "end\n";
}

Journal read_journal(const std::string& path) {
    std::string text = read_file_bytes(path, "an import's journal");
    Journal journal;
    bool ended = false;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++number;
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos || ended) break;  // no line after "end", and none cut short
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (line.starts_with("#")) continue;
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        if (fields.size() == 1 && fields[0] == "end") {
            ended = true;
        } else if (fields.size() == 3 && fields[0] == "rename" &&
                   temporary_name(std::string(fields[1])) && plain_name(fields[2])) {
            journal.renames.emplace_back(fields[1], fields[2]);
        } else if (fields.size() == 2 && fields[0] == "remove" && plain_name(fields[1])) {
            journal.removals.emplace_back(fields[1]);
        } else {
            throw Failure(path, number,
                          "is not a step of an import; look at the folder, then remove the "
                          "journal");
        }
    }
    if (!ended || pos != text.size()) {
        throw Failure(path, number,
                      "is not a whole journal of an import; look at the folder, then remove the "
                      "journal");
    }
    return journal;
}

// The journal's renames where they are still to do, then its removals; then it goes. Done again
// after a kill part-way, it does only what is left.
void carry_out(const std::string& folder, const Journal& journal, const ImportStep& step) {
    auto fail = [&](const std::string& name, int error) {
        throw Failure(in_folder(folder, name), 0,
                      std::string("cannot write: ") + std::strerror(error) +
                          "; the import stopped part-way, and the next import into the folder "
                          "or quorvane --check finishes it");
    };
    for (const auto& [temporary, name] : journal.renames) {
        std::string from = in_folder(folder, temporary);
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0) continue;  // renamed already
        if (!S_ISREG(info.st_mode)) fail(temporary, EINVAL);
        announce(step, "rename");
        if (std::rename(from.c_str(), in_folder(folder, name).c_str()) != 0) fail(name, errno);
    }
    if (!sync_folder(folder, step)) fail(".", errno);
    for (const std::string& name : journal.removals) {
        announce(step, "unlink");
        if (::unlink(in_folder(folder, name).c_str()) != 0 && errno != ENOENT) fail(name, errno);
    }
    announce(step, "unlink");
    if (::unlink(in_folder(folder, IMPORT_JOURNAL).c_str()) != 0 && errno != ENOENT)
        fail(IMPORT_JOURNAL, errno);
    if (!sync_folder(folder, step)) fail(".", errno);
}

}  // namespace

std::vector<Problem> tidy_stopped_import(const std::string& folder) {
    std::vector<Problem> notes;
    std::string journal = in_folder(folder, IMPORT_JOURNAL);
    struct stat info {};
    if (::lstat(journal.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw Failure(journal, 0,
                          "is not a plain file, so it is no journal of an import; look at the "
                          "folder, then remove it");
        carry_out(folder, read_journal(journal), nullptr);
        notes.push_back(Problem{folder, 0, Severity::note,
                                "an import was stopped part-way; what it had still to do is done",
                                ""});
    }
    if (remove_leftovers(folder)) {
        notes.push_back(Problem{folder, 0, Severity::note,
                                "held temporary files of an import that was stopped; they are "
                                "removed",
                                ""});
    }
    return notes;
}

namespace {

// The temporary files of one import, each written whole and synced under a name nobody can
// guess; every one of them removed again when one cannot be.
class Temporaries {
  public:
    Temporaries(const std::string& folder, const ImportStep& step) : folder_(folder), step_(step) {}

    // The temporary's name in the folder, holding `content`, for the file `name`.
    std::string write(const std::string& name, const std::string& content) {
        fs::path target = in_folder(folder_, name);
        struct stat info {};
        // A folder in the way would stop the renames after the journal has promised them.
        if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail(target, EISDIR);
        // Made here alone: a link or a FIFO planted in the folder is never followed or opened.
        std::string temporary =
            (target.parent_path() / ("." + target.filename().string() + ".import-XXXXXX")).string();
        if (temporary.size() >= temporaries[0].size() || pending_.size() >= MOST_FILES)
            fail(target, ENAMETOOLONG);
        FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) fail(target, errno);
        std::memcpy(temporaries[pending_.size()].data(), temporary.c_str(), temporary.size() + 1);
        pending_.push_back(temporary);
        temporary_count = pending_.size();
        keep_ownership(fd.get(), target);
        bool written = write_whole(fd.get(), content, step_);
        int error = errno;
        if (fd.close() != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) fail(target, error);
        return fs::path(temporary).filename().string();
    }

    [[noreturn]] void fail(const fs::path& target, int error) {
        discard();
        cannot_write(target.string(), error, "; nothing was written");
    }

    void discard() {
        temporary_count = 0;
        for (const std::string& temporary : pending_) ::unlink(temporary.c_str());
    }

  private:
    const std::string& folder_;
    const ImportStep& step_;
    std::vector<std::string> pending_;
};

}  // namespace

void write_files(const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<std::string>& removals, const ImportStep& step) {
    Temporaries written(folder, step);
    Journal journal;
    for (const auto& [name, content] : files)
        journal.renames.emplace_back(written.write(name, content), name);
    journal.removals = removals;
    std::string journal_temporary = written.write(IMPORT_JOURNAL, journal_text(journal));
    // From the journal on, the import is promised whole: signals wait until it is.
    SignalsHeld held;
    announce(step, "rename");
    if (std::rename(in_folder(folder, journal_temporary).c_str(),
                    in_folder(folder, IMPORT_JOURNAL).c_str()) != 0)
        written.fail(in_folder(folder, IMPORT_JOURNAL), errno);
    temporary_count = 0;  // the journal's now
    if (!sync_folder(folder, step)) {
        // The journal stands: the next import, or --check, finishes what it promises.
        cannot_write(folder, errno,
                     "; the import stopped part-way, and the next import into the folder or "
                     "quorvane --check finishes it");
    }
    carry_out(folder, journal, step);
}

}  // namespace quorvane
