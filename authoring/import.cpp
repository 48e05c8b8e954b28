// `quorvane --import`: read the table, plan against the folder as it stands under the lock, write.
#include "authoring/import.h"

#include <unistd.h>

#include <filesystem>
#include <new>
#include <numeric>

#include "authoring/check.h"
#include "authoring/importing.h"
#include "console/console.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The table's whole path with links resolved, so that one table is known however it is named and
// two tables of one file name are never taken for one.
std::string table_identity(const std::string& table) {
    std::error_code error;
    fs::path whole = fs::weakly_canonical(fs::absolute(table, error), error);
    // A path that cannot be resolved gives an empty identity instead of stopping the import.
    // weakly_canonical resolves links in the part of the path that exists and only tidies the
    // rest.
    return error ? "" : record_field(whole.string());
}

// The plan's result, its files named as the folder holds them.
ImportResult named_in(ImportPlan& plan, const std::string& folder) {
    for (const auto& [name, content] : plan.files) {
        if (name != IMPORT_RECORD) plan.result.written.push_back(in_folder(folder, name));
    }
    for (std::string& removed : plan.result.removed) removed = in_folder(folder, removed);
    return std::move(plan.result);
}

ImportResult dry_run(const Table& table, const UsableRows& rows, const ImportOptions& options) {
    std::error_code error;
    if (fs::exists(options.folder, error) && !fs::is_directory(options.folder, error))
        throw Failure(options.folder, 0, "is not a folder; nothing would be written");
    ImportPlan plan = plan_import(table, rows, options, folder_state(options.folder));
    return named_in(plan, options.folder);
}

// The folder made where it is not there yet, once the plan is known to be taken; whether it
// was made here.
bool make_folder(const Table& table, const UsableRows& rows, const ImportOptions& options,
                 ImportGuard& guard) {
    const std::string& folder = options.folder;
    FolderState before = folder_state(folder);
    if (before.exists) return false;
    std::error_code error;
    if (fs::exists(folder, error)) throw Failure(folder, 0, "is not a folder; nothing was written");
    // Refused before the folder is made, a refusal leaves nothing behind.
    plan_import(table, rows, options, before);
    bool made = fs::create_directory(folder, error);
    std::error_code ignored;
    if (!made && !fs::is_directory(folder, ignored))
        throw Failure(folder, 0,
                      "cannot make the folder: " + error.message() + "; nothing was written");
    if (made) guard.made(folder);
    return made;
}

}  // namespace

ImportResult import_table(const ImportOptions& options, const ImportStep& step) {
    Table table = read_table(
        options.table, read_file_bytes(options.table, "a table to import; split it", 16), options);
    table.identity = table_identity(options.table);
    const UsableRows rows = usable_rows(table, options);
    const std::string& folder = options.folder;
    if (options.dry_run) return dry_run(table, rows, options);
    ImportGuard guard;
    const bool made = make_folder(table, rows, options, guard);
    ImportPlan plan;
    std::vector<Problem> tidied;
    try {
        FolderLock lock(folder);
        tidied = tidy_stopped_import(folder);
        plan = plan_import(table, rows, options, folder_state(folder));
        if (!plan.result.unchanged) write_files(folder, plan.files, plan.removals, step);
    } catch (const Failure&) {
        // Nothing was written: a folder made for it goes too, unless another import uses it.
        std::error_code ignored;
        if (made) fs::remove(folder, ignored);
        throw;
    }
    guard.kept();
    plan.result.problems.insert(plan.result.problems.begin(), tidied.begin(), tidied.end());
    return named_in(plan, folder);
}

namespace {

// The folder holds the table's quizzes as this import would write them.
void report_unchanged(const ImportResult& result, const ImportOptions& options, std::FILE* out) {
    int items = std::accumulate(result.item_counts.begin(), result.item_counts.end(), 0);
    int quizzes = static_cast<int>(result.item_counts.size());
    std::fprintf(out, "%s: %s read: its %s in %s are there already as they stand; nothing %s\n",
                 printable(options.table).c_str(), counted(result.rows_read, "row", "rows").c_str(),
                 counted(items, "item", "items").c_str(),
                 counted(quizzes, "quiz", "quizzes").c_str(),
                 options.dry_run ? "would be written (--dry-run)" : "was written");
}

// What was written (or would be), file by file, then the sum of it.
void report_written(const ImportResult& result, const ImportOptions& options, std::FILE* out) {
    if (result.unchanged) return report_unchanged(result, options, out);
    const bool dry = options.dry_run;
    for (std::size_t i = 0; i < result.item_counts.size(); ++i) {
        std::fprintf(
            out, "%s: %s%s\n", printable(result.written[i]).c_str(),
            counted(result.item_counts[i], "item", "items").c_str(),
            dry ? (", would be written as \"" + printable(result.titles[i]) + "\"").c_str() : "");
    }
    for (const std::string& removed : result.removed) {
        std::fprintf(out, "%s: %s, as the table now needs fewer quizzes\n",
                     printable(removed).c_str(), dry ? "would be removed" : "removed");
    }
    std::fprintf(out, "%s: %s\n", printable(result.written.back()).c_str(),
                 dry ? "would be written" : "written");
    int items = std::accumulate(result.item_counts.begin(), result.item_counts.end(), 0);
    int quizzes = static_cast<int>(result.item_counts.size());
    int left_out =
        static_cast<int>(result.left_out.size()) + result.beyond_limit + result.left_out_unnamed;
    std::fprintf(
        out, "%s: %s read: %s %s in %s, %s left out%s\n", printable(options.table).c_str(),
        counted(result.rows_read, "row", "rows").c_str(), counted(items, "item", "items").c_str(),
        dry ? "would be written" : "written", counted(quizzes, "quiz", "quizzes").c_str(),
        counted(left_out, "row", "rows").c_str(), dry ? "; nothing was written (--dry-run)" : "");
}

}  // namespace

int run_import(const ImportOptions& options, std::FILE* out, std::FILE* err) {
    ImportResult result;
    try {
        result = import_table(options);
    } catch (const Failure& failure) {
        std::fprintf(err, "quorvane: %s\n", failure.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "quorvane: %s: needs more memory than this machine gives it\n",
                     printable(options.table).c_str());
        return 1;
    }
    for (const Problem& problem : result.problems)
        std::fprintf(out, "%s\n", problem.text_line().c_str());
    report_written(result, options, out);
    // Said as --check says it.
    if (std::optional<Problem> problem =
            successor_problem(options.folder.empty() ? "." : options.folder))
        std::fprintf(out, "%s\n", problem->text_line().c_str());
    return 0;
}

}  // namespace quorvane
