// Turning a table of prompts and answers, as spreadsheets, flashcard apps and study-set sites
// export it, into quiz files and their catalogue entries.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"

namespace quorvane {

// As --row-separator=blank names it: a blank line ends each row, and rows may be of several lines.
inline constexpr const char* BLANK_LINE = "\n\n";

struct ImportOptions {
    std::string table;
    std::string folder = ".";
    std::optional<std::string> title;  // default: the table's name without its extension
    std::optional<std::string> left;   // headings; default: the table's column names
    std::optional<std::string> right;
    bool header = false;                       // the first row names the columns
    bool force = false;                        // replace quiz files that exist
    std::optional<std::string> encoding;       // an iconv name; default: found from the bytes
    std::optional<std::string> separator;      // between columns; default: found from the rows
    std::optional<std::string> row_separator;  // between rows; default: line ends
    std::optional<bool> html;                  // default: #html, or whether fields hold HTML
    std::optional<int> limit;                  // import the first N rows only
    bool dry_run = false;                      // plan, and say what would be written
    std::optional<std::string> sheet;          // of a workbook; default: the first
    // --columns=PROMPT,ANSWER: each a column's number from 1 or its heading; the answer may be
    // FIRST..LAST@WHICH, the column of those that the column WHICH names (1 for the first).
    std::optional<std::pair<std::string, std::string>> columns;
};

struct ImportResult {
    // Rows left out or changed and notes on how the table was read, in line order.
    std::vector<Problem> problems;
    std::vector<std::string> written;  // the quiz files, then the catalogue
    std::vector<int> item_counts;      // of each quiz file
    std::vector<std::string> titles;   // of each quiz file, as the menu lists it
    std::vector<std::string> removed;  // quiz files of an earlier import no longer needed
    int rows_read = 0;                 // rows of the table that hold anything, headings aside
    int rows_kept = 0;                 // rows that gave items, one or more (a cloze note's gaps)
    std::vector<int> left_out;         // the line of every row left out, but those after --limit's
    int beyond_limit = 0;              // rows after --limit's, left out
    int left_out_unnamed = 0;          // rows left out past the problems that are named
    bool unchanged = false;            // the folder holds what the import would write already
};

// Called before each system call that changes the folder ("write", "fsync", "rename",
// "unlink"), for tests that stop an import there.
using ImportStep = std::function<void(std::string_view call)>;

// Writes every file whole or none of them; a Failure says why nothing was written. A dry run
// reads the folder as it stands, and changes nothing in it.
ImportResult import_table(const ImportOptions& options, const ImportStep& step = nullptr);
// `quorvane --import`: the report on `out`, a refusal on `err`; returns the exit status.
int run_import(const ImportOptions& options, std::FILE* out, std::FILE* err);
// "tab", "comma", "semicolon", "pipe", "space", "colon" and "\t" name their characters; any
// other text stands for itself. Nothing when it is empty or holds a quote or a line end.
std::optional<std::string> separator_named(const std::string& value);

}  // namespace quorvane
