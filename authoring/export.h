// A folder's quizzes written as a question bank that learning platforms import: each quiz a
// matching question, its items the pairs.
#pragma once

#include <cstdio>
#include <string>

namespace quorvane {

enum class BankFormat { gift, moodle_xml };

// The folder's quizzes, in its catalogue's order, as a bank on `out`; a quiz the program would
// refuse ends it (a Failure) before anything is written. Its exit status.
int run_export(const std::string& folder, BankFormat format, std::FILE* out);

}  // namespace quorvane
