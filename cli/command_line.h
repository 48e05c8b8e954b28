// The command line of quorvane and quorvane-author, read from one table of its options.
#pragma once

#include <optional>
#include <string>

#include "authoring/export.h"
#include "authoring/import.h"
#include "classroom/report.h"
#include "console/portable.h"

namespace quorvane {

// What the command line asks for.
struct CommandLine {
    bool check = false, help = false, version = false, csv = false, import = false;
    ReportRequest report;       // its logs from every --report and the operands after
    std::string report_option;  // the first option given that only --report takes
    // A ForceCommand line or a wrapper can ask for the log through the environment, unless the
    // program is set-group-ID: then only --log names it.
    const char* log = secure_variable("QUORVANE_LOG");
    std::string import_option;  // the first option given that goes with --import
    ImportOptions import_options;
    const char* folder = nullptr;       // of --check and --export
    const char* play_folder = nullptr;  // of the quizzes to play
    std::optional<BankFormat> export_format;
    bool playing() const {
        return !check && !import && !export_format && report.files.empty() && !help && !version;
    }
};

// The options, then the one operand each use takes: nothing, or the status of a usage error,
// which is said on standard error.
std::optional<int> read_command_line(int argc, char** argv, CommandLine& line);

// A usage error, said as the GNU tools say one; its status.
int usage_error(const std::string& problem);

}  // namespace quorvane
