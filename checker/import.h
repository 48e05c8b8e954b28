// Turning a table of prompts and answers, as spreadsheets and flashcard programs export it,
// into quiz files and their catalogue entries.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"

struct ImportOptions {
    std::string table;
    std::string folder = ".";
    std::optional<std::string> title;  // default: the table's name without its extension
    std::optional<std::string> left;   // headings; default: the table's column names
    std::optional<std::string> right;
    bool header = false;  // the first row names the columns
    bool force = false;   // replace quiz files that exist
};

struct ImportResult {
    std::vector<Problem> problems;     // rows left out and texts that will not fit, in line order
    std::vector<std::string> written;  // the quiz files, then the catalogue
    std::vector<int> item_counts;      // of each quiz file
};

// Writes every file whole or none of them; a Failure says why nothing was written.
ImportResult import_table(const ImportOptions& options);
// `quorvane --import`: reports on `out`, problems on `err`; returns the exit status.
int run_import(const ImportOptions& options, std::FILE* out, std::FILE* err);
