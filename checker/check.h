// Checking a quiz folder for its authors.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct Problem {
    std::string file;
    int line;  // 0: the file as a whole
    std::string text;
    bool note;  // worth knowing, but no fault

    std::string text_line() const;  // "FILE:LINE: text"
};

struct CheckReport {
    std::vector<Problem> problems;
    int files = 0;
};

CheckReport check_folder(const std::string& folder);
// Prints every problem and a summary; returns the exit status, 0 when there is no problem.
int run_check(const std::string& folder, std::FILE* out);
