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
#include "authoring/import.h"
#include "classroom/report.h"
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
    "      --import=TABLE    turn a table (a spreadsheet's CSV or Unicode text, a\n"
    "                        flashcard or study-set export; one prompt and its\n"
    "                        answer a row) into quizzes of at most 20 items in FOLDER\n"
    "                        and list them in its UTILITY.DAT; with it:\n"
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
    "        --sheet=NAME    the sheet of a workbook (.xlsx, .ods, .fods) to read\n"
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

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help' for more information.\n",
                 problem.c_str());
    return 2;
}

// A first start in an empty folder: say where the installed quizzes are.
void suggest_samples() {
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
        if (failure.file == "UTILITY.DAT" && failure.line == 0 &&
            failure.problem.ends_with(std::strerror(ENOENT)))
            suggest_samples();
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
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int error = errno;
        std::fprintf(stderr, "quorvane: write error: %s\n",
                     error != 0 ? std::strerror(error) : "cannot write to standard output");
        return 1;
    }
    return status;
}

}  // namespace

// The locale asked for; where it is not installed (a learner's own, sent over ssh) but asks for
// UTF-8, the UTF-8 every system has, so that accents still show.
void take_locale() {
    if (std::setlocale(LC_ALL, "") != nullptr) return;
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
        if (const char* utf8 = utf8_locale_name()) std::setlocale(LC_ALL, utf8);
}

namespace {

// Every option once: its name, whether it takes a value, its letter within the program, and the
// use it belongs to. getopt's table and the check that an option goes with its use are made
// from this alone.
enum class Use { any, import, report };
struct OptionEntry {
    const char* name;
    int argument;
    char letter;
    Use use;
};
constexpr OptionEntry OPTION_TABLE[] = {
    {"check", optional_argument, 'c', Use::any},
    {"import", required_argument, 'i', Use::any},
    {"title", required_argument, 't', Use::import},
    {"left", required_argument, 'l', Use::import},
    {"right", required_argument, 'r', Use::import},
    {"header", no_argument, 'H', Use::import},
    {"force", no_argument, 'f', Use::import},
    {"separator", required_argument, 's', Use::import},
    {"row-separator", required_argument, 'w', Use::import},
    {"encoding", required_argument, 'e', Use::import},
    // --html alone goes with --import, --html=FILE with --report
    {"html", optional_argument, 'x', Use::import},
    {"no-html", no_argument, 'X', Use::import},
    {"limit", required_argument, 'n', Use::import},
    {"dry-run", no_argument, 'd', Use::import},
    {"columns", required_argument, 'k', Use::import},
    {"sheet", required_argument, 'g', Use::import},
    {"help", no_argument, 'h', Use::any},
    {"version", no_argument, 'V', Use::any},
    {"log", required_argument, 'L', Use::any},
    {"report", required_argument, 'R', Use::any},
    {"csv", optional_argument, 'C', Use::any},
    {"since", required_argument, 'S', Use::report},
    {"until", required_argument, 'U', Use::report},
    {"quiz", required_argument, 'Q', Use::report},
    {"learner", required_argument, 'N', Use::report},
    {"class", required_argument, 'K', Use::report},
};
constexpr std::size_t OPTION_COUNT = std::size(OPTION_TABLE);

// getopt_long's table, ended by its row of zeros.
const std::array<option, OPTION_COUNT + 1> OPTIONS = [] {
    std::array<option, OPTION_COUNT + 1> table{};
    for (std::size_t k = 0; k < OPTION_COUNT; ++k)
        table[k] = {OPTION_TABLE[k].name, OPTION_TABLE[k].argument, nullptr,
                    OPTION_TABLE[k].letter};
    return table;
}();

Use use_of(int letter) {
    for (const OptionEntry& entry : OPTION_TABLE) {
        if (entry.letter == letter) return entry.use;
    }
    return Use::any;
}

struct CommandLine {
    bool check = false, help = false, version = false, csv = false, import = false;
    ReportRequest report;       // its logs from every --report and the operands after
    std::string report_option;  // the first option given that only --report takes
    // A ForceCommand line or a wrapper can ask for the log through the environment, unless the
    // program is set-group-ID: then only --log names it.
    const char* log = secure_variable("QUORVANE_LOG");
    std::string import_option;  // the first option given that goes with --import
    ImportOptions import_options;
    const char* folder = nullptr;       // of --check
    const char* play_folder = nullptr;  // of the quizzes to play
    bool playing() const { return !check && !import && report.files.empty() && !help && !version; }
};

// An option that only --report takes (--html=FILE among them) into `line`; a usage error's
// status, or nothing.
std::optional<int> take_report_option(int option, const char* name, const char* value,
                                      CommandLine& line) {
    if (line.report_option.empty()) line.report_option = std::string("--") + name;
    switch (option) {
        case 'S':
        case 'U':
            if (!is_day(value))
                return usage_error(std::string("--") + name + " takes a day, such as 2026-12-19");
            (option == 'S' ? line.report.filter.since : line.report.filter.until) = value;
            break;
        case 'Q':
            line.report.filter.quiz = value;
            break;
        case 'N':
            line.report.filter.learner = value;
            break;
        case 'K':
            line.report.class_list = value;
            break;
        default:
            line.report.html = value;
    }
    return std::nullopt;
}

// --columns=PROMPT,ANSWER into `options`; a usage error's status, or nothing.
std::optional<int> take_columns(std::string_view given, ImportOptions& options) {
    std::size_t comma = given.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == given.size())
        return usage_error("--columns takes PROMPT,ANSWER: two columns' numbers or headings");
    options.columns = {std::string(given.substr(0, comma)), std::string(given.substr(comma + 1))};
    return std::nullopt;
}

// --separator (`rows` false) or --row-separator into `options`.
std::optional<int> take_separator(const char* value, bool rows, ImportOptions& options) {
    if (rows && (std::strcmp(value, "blank") == 0 || std::strcmp(value, "blank line") == 0)) {
        options.row_separator = BLANK_LINE;
        return std::nullopt;
    }
    auto separator = separator_named(value);
    if (!separator)
        return usage_error(std::string(rows ? "--row-separator" : "--separator") +
                           " takes tab, comma, semicolon, pipe, space or a text without quotes "
                           "or line ends" +
                           (rows ? ", or blank for a blank line" : ""));
    (rows ? options.row_separator : options.separator) = separator;
    return std::nullopt;
}

std::optional<int> take_limit(std::string_view text, ImportOptions& options) {
    int limit = 0;
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (error != std::errc() || rest != text.data() + text.size() || limit < 1)
        return usage_error("--limit takes a number of rows, 1 or more");
    options.limit = limit;
    return std::nullopt;
}

// An option that goes with --import into `options`; a usage error's status, or nothing. A case
// an option: longer than the house's functions, but a table to read.
// NOLINTNEXTLINE(readability-function-size)
std::optional<int> take_import_option(int option, const char* value, ImportOptions& options) {
    switch (option) {
        case 't':
            options.title = value;
            break;
        case 'l':
            options.left = value;
            break;
        case 'r':
            options.right = value;
            break;
        case 'H':
            options.header = true;
            break;
        case 'f':
            options.force = true;
            break;
        case 'd':
            options.dry_run = true;
            break;
        case 'g':
            options.sheet = value;
            break;
        case 'e':
            options.encoding = value;
            break;
        case 'x':
        case 'X':
            options.html = option == 'x';
            break;
        case 'k':
            return take_columns(value, options);
        case 's':
        case 'w':
            return take_separator(value, option == 'w', options);
        case 'n':
            return take_limit(value, options);
        default:
            break;
    }
    return std::nullopt;
}

// What getopt_long could not take, worded as the GNU tools word it.
int unknown_option(const std::string& given) {
    std::string name = given.substr(0, given.find('='));
    if (optopt != 0 && !given.starts_with("--"))
        return usage_error("invalid option -- '" +
                           printable(std::string(1, static_cast<char>(optopt))) + "'");
    bool needs_argument = std::any_of(OPTIONS.begin(), OPTIONS.end(), [](const option& o) {
        return o.name != nullptr && o.val == optopt && o.has_arg == required_argument;
    });
    std::string possibilities;
    for (const option& o : OPTIONS) {
        if (o.name != nullptr && name.size() > 2 && std::string(o.name).starts_with(name.substr(2)))
            possibilities += std::string(" '--") + o.name + "'";
    }
    if (optopt == 0 && std::count(possibilities.begin(), possibilities.end(), '\'') > 2)
        return usage_error("option '" + printable(name) +
                           "' is ambiguous; possibilities:" + possibilities);
    if (optopt != 0 && needs_argument && given.find('=') == std::string::npos)
        return usage_error("option '" + printable(name) + "' requires an argument");
    if (given.find('=') != std::string::npos && optopt != 0)
        return usage_error("option '" + printable(name) + "' doesn't allow an argument");
    return usage_error("unrecognized option '" + printable(given) + "'");
}

// One option into `line`; a usage error's status, or nothing.
std::optional<int> take_option(int option, const char* name, const char* value, CommandLine& line) {
    const bool page = option == 'x' && value != nullptr;
    if (use_of(option) == Use::import && !page && line.import_option.empty())
        line.import_option = std::string("--") + name;
    if (page) return take_report_option(option, "html=FILE", value, line);
    switch (option) {
        case 'c':
            line.check = true;
            line.folder = value;
            return std::nullopt;
        case 'i':
            line.import = true;
            line.import_options.table = value;
            return std::nullopt;
        case 'h':
            line.help = true;
            return std::nullopt;
        case 'V':
            line.version = true;
            return std::nullopt;
        case 'L':
            line.log = value;
            return std::nullopt;
        case 'R':
            line.report.files.emplace_back(value);
            return std::nullopt;
        case 'C':
            line.report.csv = true;
            if (value != nullptr && std::strcmp(value, "grid") != 0)
                return usage_error("--csv takes grid, or nothing");
            line.report.grid = value != nullptr;
            return std::nullopt;
        default:
            break;
    }
    if (use_of(option) == Use::report) return take_report_option(option, name, value, line);
    return take_import_option(option, value, line.import_options);
}

// The one operand each use takes, then whether the options given go together.
std::optional<int> take_operands(int argc, char** argv, CommandLine& line) {
    // `--check FOLDER` and `--import TABLE FOLDER` name their folder as the one operand.
    if (line.check && line.folder == nullptr && optind < argc) line.folder = argv[optind++];
    if (line.import && optind < argc) line.import_options.folder = argv[optind++];
    if (line.playing() && optind < argc) line.play_folder = argv[optind++];
    // `--report A B ...`: every log named is read, as one.
    if (!line.report.files.empty()) {
        while (optind < argc) line.report.files.emplace_back(argv[optind++]);
    }
    if (optind < argc) return usage_error("unexpected argument '" + printable(argv[optind]) + "'");
    if (!line.import_option.empty() && !line.import)
        return usage_error(line.import_option + " goes with --import");
    if (line.import && line.check) return usage_error("--check and --import cannot go together");
    if (line.report.csv && line.report.files.empty())
        return usage_error("--csv goes with --report");
    if (!line.report_option.empty() && line.report.files.empty())
        return usage_error(line.report_option + " goes with --report");
    return std::nullopt;
}

// The options, then the one operand each use takes; a usage error's status, or nothing.
std::optional<int> read_command_line(int argc, char** argv, CommandLine& line) {
    opterr = 0;  // the messages name the program by its own name, not argv[0]
    for (;;) {
        int previous = optind;
        int long_index = 0;
        int option = getopt_long(argc, argv, "", OPTIONS.data(), &long_index);
        if (option == -1) break;
        if (option == '?') return unknown_option(argv[std::min(previous, argc - 1)]);
        if (auto refused = take_option(option, OPTIONS[long_index].name, optarg, line))
            return refused;
    }
    return take_operands(argc, argv, line);
}

// Set-group-ID, a log named by its name alone is the one opened from the class's folder before
// the group was given up, or what the learner is told; a path is the learner's own file.
bool take_held_log(const CommandLine& line, HeldLog& held) {
    if (!held.privileged) return false;
    std::string_view log = line.log != nullptr ? line.log : "";
    if (log.empty() && std::getenv("QUORVANE_LOG") != nullptr) {
        held.path = "QUORVANE_LOG";
        held.problem =
            "QUORVANE_LOG: a program that keeps the class's logs takes the log from "
            "--log=NAME alone";
        return true;
    }
    if (log.empty() || log.find('/') != std::string_view::npos) return false;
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
        std::fputs(HELP, stdout);
        std::printf(
            "\nReport bugs to: %s\nQuorvane home page: <%s>\n"
            "Full documentation: man 6 quorvane\n",
            QUORVANE_BUG_ADDRESS, QUORVANE_HOMEPAGE);
        return finish_output(0);
    }
    if (line.version) {
        print_version();
        return finish_output(0);
    }
    if (!line.report.files.empty()) return finish_output(run_report(line.report, stdout, stderr));
#if defined(QUORVANE_AUTHORS_TOOLS)
    if (line.import) return finish_output(run_import(line.import_options, stdout, stderr));
    return finish_output(run_check(line.folder != nullptr ? line.folder : ".", stdout));
#else
    return start_authors_tools(argv);
#endif
}
