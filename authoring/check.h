// Checking a quiz folder for its authors.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"

namespace quorvane {

struct CheckReport {
    std::vector<Problem> problems;  // file by file, each in line order
    int files = 0;
    int count(Severity severity) const;
};

CheckReport check_folder(const std::string& folder);
// Prints every problem and a summary; returns the exit status: 1 when the program would stop
// on an error, 0 otherwise (warnings and notes are for the author).
int run_check(const std::string& folder, std::FILE* out);

// Whether a learner who leaves the folder's quizzes finds a MAINMENU: the folder's own, or one
// on PATH.
bool successor_found(const std::string& folder);
// What stands in the way of the learners who leave: no MAINMENU, or one that cannot be run.
std::optional<Problem> successor_problem(const std::string& folder);

}  // namespace quorvane
