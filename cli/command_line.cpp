/*
 * Turns argv into a CommandLine in two stages: a loop over getopt_long hands each option to the
 * function that stores its value, then the words left over become operands and the combination is
 * checked. Each step answers with nothing to go on, or with the status of a usage error whose
 * message is already printed, and the first such status ends the reading. As options may come in
 * any order, an option that needs --import or --report is only noted when met and judged once all
 * are read. The stages share getopt's globals (optind, optopt, optarg), so operands cannot be
 * taken before the loop has ended.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace quorvane {

// Prints and returns in one call, so that a caller can write `return usage_error(...)`; in the
// functions that return an optional, the 2 becomes a held value, which means refused.
int usage_error(const std::string& problem) {
    // The problem is an argument, not part of the format, so a percent sign in what the user typed
    // prints as it stands.
    std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help' for more information.\n",
                 problem.c_str());
    return 2;
}

namespace {

// Every option once: its name, whether it takes a value, its letter within the program, and the
// use it belongs to. getopt's table and the check that an option goes with its use are made
// from this alone.
enum class Use { any, import, report };
// `argument` is one of getopt's three constants. `letter` is only what getopt_long returns for the
// option: a user cannot type it, as the string of short options is empty.
struct OptionEntry {
    const char* name;
    int argument;
    char letter;
    Use use;
};
// Letters must differ, case included ('s' is --separator, 'S' is --since), as both the switches
// and use_of go by them. A new row also needs its case: in take_option for Use::any, otherwise in
// the function for its use.
constexpr OptionEntry OPTION_TABLE[] = {
    {"check", optional_argument, 'c', Use::any},
    {"import", required_argument, 'i', Use::any},
    {"export", required_argument, 'E', Use::any},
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
    // The braces zero every row and the loop fills all but the last, which so becomes the end
    // mark.
    std::array<option, OPTION_COUNT + 1> table{};
    // The null third field makes getopt_long return the letter, rather than store it through a
    // pointer and return 0.
    for (std::size_t k = 0; k < OPTION_COUNT; ++k)
        table[k] = {OPTION_TABLE[k].name, OPTION_TABLE[k].argument, nullptr,
                    OPTION_TABLE[k].letter};
    return table;
}();

// Looks the letter up in the table by a plain search; a letter that is not there counts as
// Use::any, which ties it to no use.
Use use_of(int letter) {
    for (const OptionEntry& entry : OPTION_TABLE) {
        if (entry.letter == letter) return entry.use;
    }
    return Use::any;
}

// An option that only --report takes (--html=FILE among them) into `line`; a usage error's
// status, or nothing.
std::optional<int> take_report_option(int option, const char* name, const char* value,
                                      CommandLine& line) {
    // Only the first is kept, for take_operands to name if no --report turns up: --since and then
    // --quiz gives "--since goes with --report".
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
            // Reached by --html=FILE, whose letter 'x' has no case above.
            line.report.html = value;
    }
    return std::nullopt;
}

// --columns=PROMPT,ANSWER into `options`; a usage error's status, or nothing.
std::optional<int> take_columns(std::string_view given, ImportOptions& options) {
    // The first comma divides, so "a,b,c" gives "a" and "b,c". Both sides must hold something:
    // ",b" has its comma at 0, and "a," has it at 1 with a size of 2, so both are refused.
    std::size_t comma = given.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == given.size())
        return usage_error("--columns takes PROMPT,ANSWER: two columns' numbers or headings");
    options.columns = {std::string(given.substr(0, comma)), std::string(given.substr(comma + 1))};
    return std::nullopt;
}

// --separator (`rows` false) or --row-separator into `options`.
std::optional<int> take_separator(const char* value, bool rows, ImportOptions& options) {
    // The blank line is a choice for rows alone, so it is tried before the names that both options
    // share; for --separator the same word goes on to separator_named.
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
    // All three tests are needed: "99999999999" overflows and sets the error, "12x" parses as 12
    // but stops short of the end, and "0" parses whole but is below 1. An empty text sets the
    // error too.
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
            // --html and --no-html write the same field, so the later one on the command line
            // wins.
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
    // Cuts off a value, so "--limit=5" is looked up and reported as "--limit".
    std::string name = given.substr(0, given.find('='));
    // For a long option, optopt is 0 if the name was unknown or ambiguous, and the option's letter
    // if its argument was at fault. For a short one it is the character typed.
    if (optopt != 0 && !given.starts_with("--"))
        return usage_error("invalid option -- '" +
                           printable(std::string(1, static_cast<char>(optopt))) + "'");
    bool needs_argument = std::any_of(OPTIONS.begin(), OPTIONS.end(), [](const option& o) {
        return o.name != nullptr && o.val == optopt && o.has_arg == required_argument;
    });
    std::string possibilities;
    for (const option& o : OPTIONS) {
        // The null test must come first, as the closing row has no name to make a string of. The
        // size test keeps a bare "--" from matching every option.
        if (o.name != nullptr && name.size() > 2 && std::string(o.name).starts_with(name.substr(2)))
            possibilities += std::string(" '--") + o.name + "'";
    }
    // Each candidate adds two quote marks, so more than two means at least two candidates: "--he"
    // fits --header and --help and counts four.
    if (optopt == 0 && std::count(possibilities.begin(), possibilities.end(), '\'') > 2)
        return usage_error("option '" + printable(name) +
                           "' is ambiguous; possibilities:" + possibilities);
    // The name was known but its value is missing, as when --limit is the last word.
    if (optopt != 0 && needs_argument && given.find('=') == std::string::npos)
        return usage_error("option '" + printable(name) + "' requires an argument");
    // The name was known and came with a value it does not take, as in --force=1.
    if (given.find('=') != std::string::npos && optopt != 0)
        return usage_error("option '" + printable(name) + "' doesn't allow an argument");
    return usage_error("unrecognized option '" + printable(given) + "'");
}

// --export=FORMAT into `line`; a usage error's status, or nothing.
std::optional<int> take_export(std::string_view format, CommandLine& line) {
    if (format == "gift")
        line.export_format = BankFormat::gift;
    else if (format == "moodle")
        line.export_format = BankFormat::moodle_xml;
    else
        return usage_error("--export takes gift or moodle");
    return std::nullopt;
}

// One option into `line`; a usage error's status, or nothing.
std::optional<int> take_option(int option, const char* name, const char* value, CommandLine& line) {
    // One letter serves two uses: --html alone has a null value and belongs to --import, while
    // --html=FILE belongs to --report, although the table files it under import.
    const bool page = option == 'x' && value != nullptr;
    if (use_of(option) == Use::import && !page && line.import_option.empty())
        line.import_option = std::string("--") + name;
    // The name passed on includes "=FILE", so that a later complaint tells this form from plain
    // --html.
    if (page) return take_report_option(option, "html=FILE", value, line);
    switch (option) {
        case 'c':
            line.check = true;
            // Null when --check came without "=FOLDER"; take_operands then fills it from the first
            // operand.
            line.folder = value;
            return std::nullopt;
        case 'i':
            line.import = true;
            line.import_options.table = value;
            return std::nullopt;
        case 'E':
            return take_export(value, line);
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
            // Adds rather than replaces, so --report may be repeated, and operands join the same
            // list later.
            line.report.files.emplace_back(value);
            return std::nullopt;
        case 'C':
            line.report.csv = true;
            if (value != nullptr && std::strcmp(value, "grid") != 0)
                return usage_error("--csv takes grid, or nothing");
            // A value other than grid has been refused by now, so a value that is present means
            // grid.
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
    if ((line.check || line.export_format) && line.folder == nullptr && optind < argc)
        line.folder = argv[optind++];
    // Each word taken moves optind on, so the steps below see only what is still unclaimed.
    if (line.import && optind < argc) line.import_options.folder = argv[optind++];
    if (line.playing() && optind < argc) line.play_folder = argv[optind++];
    // `--report A B ...`: every log named is read, as one.
    if (!line.report.files.empty()) {
        while (optind < argc) line.report.files.emplace_back(argv[optind++]);
    }
    // Whatever no use has claimed is refused before the options are checked against each other.
    if (optind < argc) return usage_error("unexpected argument '" + printable(argv[optind]) + "'");
    // The noted name is the first import option given: --limit=5 without --import gives "--limit
    // goes with --import".
    if (!line.import_option.empty() && !line.import)
        return usage_error(line.import_option + " goes with --import");
    if (line.import && line.check) return usage_error("--check and --import cannot go together");
    if (line.export_format && (line.import || line.check))
        return usage_error("--export goes alone, without --check or --import");
    // --csv is Use::any in the table and so leaves no noted name; its own flag is checked here
    // instead.
    if (line.report.csv && line.report.files.empty())
        return usage_error("--csv goes with --report");
    if (!line.report_option.empty() && line.report.files.empty())
        return usage_error(line.report_option + " goes with --report");
    return std::nullopt;
}

}  // namespace

// The options, then the one operand each use takes; a usage error's status, or nothing.
std::optional<int> read_command_line(int argc, char** argv, CommandLine& line) {
    opterr = 0;  // the messages name the program by its own name, not argv[0]
    for (;;) {
        // Kept from before the call, as getopt_long moves optind on even when it refuses a word,
        // and the message needs that word.
        int previous = optind;
        int long_index = 0;
        // With no short options declared, "-x" comes back as '?', as does a long option whose
        // argument is missing.
        int option = getopt_long(argc, argv, "", OPTIONS.data(), &long_index);
        if (option == -1) break;
        if (option == '?') return unknown_option(argv[std::min(previous, argc - 1)]);
        // long_index is set by each accepted long option, so the name is the full one even if the
        // user shortened it: --lim=5 is reported as --limit.
        if (auto refused = take_option(option, OPTIONS[long_index].name, optarg, line))
            return refused;
    }
    return take_operands(argc, argv, line);
}

}  // namespace quorvane
