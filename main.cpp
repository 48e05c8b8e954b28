#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "authoring/check.h"
#include "authoring/export.h"
#include "authoring/formats.h"
#include "authoring/import.h"
#include "classroom/report.h"
#include "cli/command_line.h"
#include "console/portable.h"
#include "console/signals.h"
#include "presenter/presenter.h"
#include "terminal/terminal.h"

using namespace quorvane;

namespace {

constexpr const char* HELP =
    "Usage: quorvane [--log=FILE] [FOLDER]\n"
    "  or:  quorvane --check [FOLDER]\n"
    "  or:  quorvane --import TABLE [OPTION]... [FOLDER]\n"
    "  or:  quorvane --export=FORMAT [FOLDER]\n"
    "  or:  quorvane --report FILE... [OPTION]...\n"
    "A matching quiz for the text terminal. It plays the quizzes of FOLDER (the\n"
    "current folder by default), listed in its UTILITY.DAT; leaving starts\n"
    "MAINMENU, looked for in FOLDER first.\n"
    "\n"
    "      --log=FILE        append one line per finished board to FILE, a table\n"
    "                        for the teacher (also QUORVANE_LOG=FILE); set-group-ID,\n"
    "                        a FILE without a slash is a class's log in\n"
    "                        " QUORVANE_CLASS_LOG_DIR
    "\n"
    "      --report=FILE     summarise such a log: attempts, best and last score by\n"
    "                        quiz and learner, and the items most missed; several\n"
    "                        logs (FILE..., or --report again) are read as one\n"
    "        --csv[=grid]    the summary as comma-separated values for a spreadsheet;\n"
    "                        =grid: learners by quizzes, each learner's best score\n"
    "        --since=DAY, --until=DAY  only the boards of those days and the days\n"
    "                        between (DAY as 2026-12-19)\n"
    "        --quiz=QUIZ     only that quiz (its title or its file)\n"
    "        --learner=NAME  only that learner\n"
    "        --class=GROUP   who of the group (or of a file of names, one a line)\n"
    "                        has not tried each quiz\n"
    "        --html=FILE     the report as a page for a browser too, with pictures\n"
    "      --check[=FOLDER]  check UTILITY.DAT and every quiz it names in FOLDER\n"
    "                        (the current folder by default) and report every problem\n"
    "      --export=FORMAT   write the quizzes of FOLDER (the current folder by\n"
    "                        default) as a question bank for a learning platform on\n"
    "                        standard output: gift, or moodle (its XML), each quiz a\n"
    "                        matching question\n"
    "      --import=TABLE    turn a table (a spreadsheet's CSV or Unicode text, a\n"
    "                        flashcard or study-set export; one prompt and its\n"
    "                        answer a row) into quizzes of at most 20 items in FOLDER\n"
    "                        and list them in its UTILITY.DAT; it reads:\n"
    "@FORMATS@"
    "                        and with it:\n"
    "        --title=TEXT    the quizzes' title (default: the table's name)\n"
    "        --left=TEXT     the prompts' heading (default: the table's column name)\n"
    "        --right=TEXT    the answers' heading\n"
    "        --header        the table's first row names its columns\n"
    "        --force         replace quiz files that exist, and the quizzes an\n"
    "                        earlier import of the table made\n"
    "        --separator=TEXT  what parts the columns: tab, comma, semicolon, pipe,\n"
    "                        space, or any text (default: found from the rows)\n"
    "        --row-separator=TEXT  what ends each row (default: a line end)\n"
    "        --encoding=NAME the table's encoding, as iconv names it (default:\n"
    "                        UTF-8, UTF-16 or Windows-1252, found from the bytes)\n"
    "        --html, --no-html  whether the fields are HTML (default: as the table\n"
    "                        says, or whether its fields hold tags)\n"
    "        --limit=N       import the first N rows only\n"
    "        --dry-run       say what would be written, and write nothing\n"
    "        --sheet=NAME    the sheet of a workbook to read\n"
    "        --columns=PROMPT,ANSWER  the two columns, by number from 1 or by\n"
    "                        heading; ANSWER as FIRST..LAST@WHICH takes, of those,\n"
    "                        the one that column WHICH names (1 for the first)\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "Exit status:\n"
    " 0  if all went well (for --check: no error; warnings and notes leave it 0),\n"
    " 1  on a bad quiz file or a successor that cannot start (for --check: an error\n"
    "    that stops the program; for --import: nothing written),\n"
    " 2  on a wrong argument, or when there is no terminal to use,\n"
    " 70 on an internal error (a fault of the program itself).\n";

// The help, with the formats an import reads from their one list, and where to turn.
void print_help() {
    std::string_view help = HELP;
    std::size_t at = help.find("@FORMATS@");
    std::fwrite(help.data(), 1, at, stdout);
    for (const TableFormat& format : TABLE_FORMATS)
        std::printf("                          %.*s: %.*s\n",
                    static_cast<int>(format.extensions.size()), format.extensions.data(),
                    static_cast<int>(format.what.size()), format.what.data());
    help.remove_prefix(at + std::strlen("@FORMATS@"));
    std::fwrite(help.data(), 1, help.size(), stdout);
    std::printf(
        "\nReport bugs to: %s\nQuorvane home page: <%s>\n"
        "Full documentation: man 6 quorvane\n",
        QUORVANE_BUG_ADDRESS, QUORVANE_HOMEPAGE);
}

// A first start in an empty folder: say where the installed quizzes are.
void suggest_samples() {
    // The overload with an error code does not throw when the path cannot be examined. That
    // matters because this runs inside a handler of `play`, and the handlers beside it would not
    // catch an exception thrown there.
    std::error_code error;
    if (!std::filesystem::is_regular_file(QUORVANE_SAMPLES_DIR "/UTILITY.DAT", error)) return;
    std::fprintf(stderr,
                 "quorvane: run it in a folder of quizzes; the sample quizzes are in %s.\n"
                 "To start on a copy of them:\n"
                 "  cp -r %s ~/quorvane-quizzes && cd ~/quorvane-quizzes && quorvane\n",
                 QUORVANE_SAMPLES_DIR, QUORVANE_SAMPLES_DIR);
}

int play() {
    try {
        // The terminal is restored when `terminal` goes, before any message is printed.
        TerminalDevice terminal;
        DeviceInUse in_use(terminal);
        run_presenter();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "quorvane: %s\n", failure.what());
        if (failure.file == "UTILITY.DAT" && failure.missing) suggest_samples();
        return failure.exit_status;
    } catch (const Interrupted& interrupted) {
        // The terminal is restored by now; the shell must see the signal itself, so that a
        // loop around the program stops on Ctrl+C.
        end_by_signal(interrupted.signal_number);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvane: internal error: %s\n", error.what());
        return 70;
    }
}

// Standard output is checked once at the end, as the GNU tools do: a full disk is an error too.
int finish_output(int status) {
    // The flush comes first because a short output may still be wholly in the buffer, and only
    // writing it out shows that the disk is full. `ferror` adds a write that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Saved at once, since the calls that print the message may change `errno`.
        int error = errno;
        std::fprintf(stderr, "quorvane: write error: %s\n",
                     error != 0 ? std::strerror(error) : "cannot write to standard output");
        // A failed write replaces the status passed in, so even a successful `--help` ends with 1
        // when its text could not be written.
        return 1;
    }
    return status;
}

}  // namespace

// The locale asked for; where it is not installed (a learner's own, sent over ssh) but asks for
// UTF-8, the UTF-8 every system has, so that accents still show. Only its character type is
// taken: that is all the program reads from a locale (its words are English, its numbers and
// times its own), and every category more is files opened at each start.
void take_locale() {
    if (std::setlocale(LC_CTYPE, "") != nullptr) return;
    std::string asked;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            asked = value;
            break;
        }
    }
    std::transform(asked.begin(), asked.end(), asked.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (asked.find("utf-8") != std::string::npos || asked.find("utf8") != std::string::npos)
        if (const char* utf8 = utf8_locale_name()) std::setlocale(LC_CTYPE, utf8);
}

namespace {

// Set-group-ID, a log named by its name alone is the one opened from the class's folder before
// the group was given up, or what the learner is told; a path is the learner's own file.
bool take_held_log(const CommandLine& line, HeldLog& held) {
    // True means that `held` speaks for the log, either as an open file or as a problem to tell
    // the learner; false leaves `play_quizzes` to treat `--log` as an ordinary path or as no log.
    if (!held.privileged) return false;
    std::string_view log = line.log != nullptr ? line.log : "";
    // The variable is looked up only to explain why it is not used; its value is never read.
    if (log.empty() && std::getenv("QUORVANE_LOG") != nullptr) {
        held.path = "QUORVANE_LOG";
        held.problem =
            "QUORVANE_LOG: a program that keeps the class's logs takes the log from "
            "--log=NAME alone";
        return true;
    }
    if (log.empty() || log.find('/') != std::string_view::npos) return false;
    // Two readings of the arguments must agree here: the early one in `main`, which opened the
    // file, and `getopt_long`, which also takes a shortened `--lo=NAME`. Where they differ, the
    // open file is dropped, so nothing is written to a log other than the one named.
    if (log != held.name) {
        held.path = std::string(log);
        held.problem = "--log: a class's log is named by --log=NAME or --log NAME, in full";
        held.file.reset();
    }
    return true;
}

int play_quizzes(const CommandLine& line, HeldLog held) {
    bool class_log = take_held_log(line, held);
    // A log named from here stays here, wherever the quizzes are.
    std::string log_path;
    if (!class_log && line.log != nullptr && *line.log != '\0') {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(line.log, error);
        log_path = error ? std::string(line.log) : absolute.string();
    }
    if (line.play_folder != nullptr && chdir(line.play_folder) != 0) {
        std::fprintf(stderr, "quorvane: %s: cannot enter the folder: %s\n",
                     printable(line.play_folder).c_str(), std::strerror(errno));
        return 1;
    }
    if (class_log) {
        use_held_log(std::move(held));
    } else {
        use_result_log(log_path);
    }
    return play();
}

#if !defined(QUORVANE_AUTHORS_TOOLS)
// The author's tools: this program built with the checker and the readers of tables, workbooks
// and decks, beside this one where it was built, else where it is installed.
std::string authors_tools_path() {
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::filesystem::path beside =
            std::filesystem::path(std::string(self, static_cast<std::size_t>(length)))
                .parent_path() /
            "quorvane-author";
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return QUORVANE_AUTHORS_TOOLS_PATH;
}

// --check and --import are the author's tools, started in this program's place with the same
// command line (found sound here already), so that the program a learner plays loads none of
// the readers' libraries.
int start_authors_tools(char** argv) {
    const std::string path = authors_tools_path();
    std::fflush(nullptr);
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "quorvane: cannot start the author's tools, %s: %s\n",
                 printable(path).c_str(), std::strerror(errno));
    return 1;
}
#endif

#if defined(QUORVANE_AUTHORS_TOOLS)
// --export: a quiz the program refuses is said as the program says it, and nothing written.
int export_bank(const CommandLine& line) {
    try {
        return run_export(line.folder != nullptr ? line.folder : ".", *line.export_format, stdout);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "quorvane: %s; nothing was written\n", failure.what());
        return failure.exit_status;
    }
}
#endif

void print_version() {
    std::printf(
        "quorvane %s\n"
        "Copyright (C) 2026 The Quorvane project.\n"
        "License MIT (Expat): the full text is in %s/copyright.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        QUORVANE_VERSION, QUORVANE_DOC_DIR);
}

}  // namespace

int main(int argc, char** argv) {
    // Set-group-ID, the class's log is opened first, by the one option that names it, and the
    // group is given up for good before the locale, the environment, the other options or any
    // file is looked at: the open log is all that the learner gets of it.
    HeldLog held;
    if (::getegid() != ::getgid()) {
        const char* name = log_option(argc, argv);
        if (name != nullptr && std::strchr(name, '/') == nullptr)
            held = open_held_log(QUORVANE_CLASS_LOG_DIR, name);
        held.privileged = true;
    }
    if (!give_up_group()) {
        std::fprintf(stderr, "quorvane: cannot give up the group it was started with: %s\n",
                     std::strerror(errno));
        return 70;
    }
    take_locale();
    CommandLine line;
    if (auto refused = read_command_line(argc, argv, line)) return *refused;
    if (line.playing()) return play_quizzes(line, std::move(held));
    held = HeldLog();
    if (line.help) {
        print_help();
        return finish_output(0);
    }
    if (line.version) {
        print_version();
        return finish_output(0);
    }
    if (!line.report.files.empty()) return finish_output(run_report(line.report, stdout, stderr));
#if defined(QUORVANE_AUTHORS_TOOLS)
    if (line.import) return finish_output(run_import(line.import_options, stdout, stderr));
    if (line.export_format) return finish_output(export_bank(line));
    return finish_output(run_check(line.folder != nullptr ? line.folder : ".", stdout));
#else
    return start_authors_tools(argv);
#endif
}
