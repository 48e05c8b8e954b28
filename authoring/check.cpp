// `quorvane --check`: reads a quiz folder with the program's own loaders, collecting what they
// find rather than stopping at the first error, and reports it the way compilers do.
#include "authoring/check.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "authoring/importing.h"
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

struct Collector : ProblemSink {
    std::vector<Problem> problems;
    void report(const Problem& problem) override { problems.push_back(problem); }
};

// Reads one file as the program does; an error ends the file, as it ends the program.
template <typename Load>
void read_collecting(Collector& all, Load load) {
    Collector found;
    try {
        load(found);
    } catch (const Failure& failure) {
        found.report(
            Problem{failure.file, failure.line, Severity::error, failure.problem, failure.advice});
        close_text();
    }
    std::stable_sort(found.problems.begin(), found.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    // Each problem of a line once, however many of its texts share it.
    auto same = [](const Problem& a, const Problem& b) {
        return a.line == b.line && a.severity == b.severity && a.text == b.text;
    };
    found.problems.erase(std::unique(found.problems.begin(), found.problems.end(), same),
                         found.problems.end());
    for (Problem& problem : found.problems) all.problems.push_back(std::move(problem));
}

// An import stopped part-way is finished, or its temporary files taken back, before the folder is
// read: what is checked is what the program will read.
void tidy_for_check(const std::string& folder, Collector& all) {
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored)) return;
    bool journal = fs::exists(fs::symlink_status(in_folder(folder, IMPORT_JOURNAL), ignored));
    try {
        FolderLock lock(folder);
        for (const Problem& note : tidy_stopped_import(folder)) all.report(note);
    } catch (const Failure& failure) {
        // A folder that cannot even be listed holds nothing this user could tidy.
        if (!journal) return;
        all.report(
            Problem{failure.file, failure.line, Severity::error,
                    "an import was stopped part-way and cannot be finished: " + failure.problem,
                    "run quorvane --check as the folder's owner"});
    }
}

}  // namespace

int CheckReport::count(Severity severity) const {
    return static_cast<int>(std::count_if(problems.begin(), problems.end(), [&](const Problem& p) {
        return p.severity == severity;
    }));
}

CheckReport check_folder(const std::string& folder) {
    auto path = [&](const std::string& name) { return in_folder(folder, name); };
    CheckReport report;
    Collector all;
    const std::string catalogue_file = path("UTILITY.DAT");
    Catalogue catalogue;
    tidy_for_check(folder, all);
    ++report.files;
    if (!fs::exists(catalogue_file)) {
        all.report(Problem{catalogue_file, 0, Severity::error,
                           "does not exist; the program reads its catalogue from it, so write "
                           "one (see the manual page) or run the program in the quiz folder",
                           ""});
    } else {
        read_collecting(
            all, [&](ProblemSink& sink) { load_catalogue(catalogue, sink, catalogue_file); });
    }
    // Quizzes of a catalogue the program refuses are never reached, and misread names would
    // only add noise.
    std::set<std::string> seen;
    for (int i = 1; i <= catalogue.count; ++i) {
        const std::string& name = catalogue.entry(i).file_name;
        // An empty name is the catalogue's problem, told already.
        if (name.empty() || !seen.insert(name).second) continue;
        ++report.files;
        const std::string file = path(name);
        Quiz quiz;
        read_collecting(all, [&](ProblemSink& sink) { load_quiz(file, quiz, sink); });
    }
    if (std::optional<Problem> problem = successor_problem(folder)) all.report(*problem);
    report.problems = std::move(all.problems);
    return report;
}

std::optional<Problem> successor_problem(const std::string& folder) {
    const std::string file = in_folder(folder, "MAINMENU");
    std::error_code ignored;
    if (fs::exists(file, ignored) && ::access(file.c_str(), X_OK) != 0) {
        // A class folder's files made readable and no more (chmod 640 *) take this one's right
        // to run with them.
        return Problem{file, 0, Severity::warning,
                       "cannot be run, so learners who leave will see an error",
                       "make it runnable: chmod 755 MAINMENU (or 750 for the class's group)"};
    }
    if (successor_found(folder)) return std::nullopt;
    return Problem{file, 0, Severity::warning,
                   "is missing here and on PATH, so learners who leave will see an error",
                   "copy the sample MAINMENU into the folder, or write one (see the manual page)"};
}

bool successor_found(const std::string& folder) {
    std::error_code ignored;
    if (fs::exists(fs::path(folder) / "MAINMENU", ignored)) return true;
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        if (dir.empty()) continue;  // the working folder, looked at already
        if (::access((fs::path(dir) / "MAINMENU").c_str(), X_OK) == 0) return true;
    }
    return false;
}

int run_check(const std::string& folder, std::FILE* out) {
    CheckReport report = check_folder(folder);
    for (const Problem& problem : report.problems) {
        std::fprintf(out, "%s\n", problem.text_line().c_str());
    }
    int errors = report.count(Severity::error);
    std::vector<std::string> parts;
    if (errors > 0) parts.push_back(counted(errors, "error", "errors"));
    if (int n = report.count(Severity::warning); n > 0)
        parts.push_back(counted(n, "warning", "warnings"));
    if (int n = report.count(Severity::note); n > 0) parts.push_back(counted(n, "note", "notes"));
    std::string summary = parts.empty() ? "no problems" : parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        summary += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    std::fprintf(out, "%s: %s in %s\n", printable(folder).c_str(), summary.c_str(),
                 counted(report.files, "file", "files").c_str());
    return errors == 0 ? 0 : 1;
}

}  // namespace quorvane
