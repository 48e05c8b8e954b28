#include <algorithm>
#include <cmath>
#include <map>

#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// Where a count stands lower than the entries after it, the closing number is read from an
// entry. The entries the file holds, counted from its lines: those between the count and the
// last number, a title and file name to a line, or one each on two lines.
int entries_written(const std::string& file_name, int count_line) {
    std::string data = read_file_bytes(file_name);
    std::vector<std::string> lines;
    // A last line without a newline still counts: find gives npos there, and min turns that into
    // the end of the data.
    for (std::size_t pos = 0; pos < data.size();) {
        std::size_t end = std::min(data.find('\n', pos), data.size());
        std::string line = data.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    auto number = [](const std::string& line) {
        std::size_t start = line.find_first_not_of(' ');
        return start != std::string::npos &&
               line.find_first_not_of("0123456789+-. ", start) == std::string::npos;
    };
    std::size_t closing = lines.size();
    while (closing > 0 && (lines[closing - 1].find_first_not_of(' ') == std::string::npos))
        --closing;
    if (closing == 0 || !number(lines[closing - 1])) return 0;
    int whole = 0, halves = 0;
    for (std::size_t i = static_cast<std::size_t>(count_line); i + 1 < closing; ++i) {
        if (lines[i].find_first_not_of(' ') == std::string::npos) continue;
        (lines[i].find(',') != std::string::npos ? whole : halves) += 1;
    }
    // Lines without a comma pair up, an odd one rounding up: two whole and three halves give 2 + 4
    // / 2 = 4.
    return whole + (halves + 1) / 2;
}

// Needs read.count set. The two line numbers stay 0 until the first such line is met; being
// references, they still reach the caller when a read throws midway.
void read_entries(Catalogue& read, int& crowded_line, int& tab_line) {
    std::map<std::string, int> titles;
    for (int i = 1; i <= read.count; ++i) {
        std::string n = std::to_string(i);
        CatalogueEntry& entry = read.entry(i);
        entry.title = read_field("the title of quiz " + n);
        // A title and its file name parted by a tab, as a spreadsheet writes two columns.
        if (entry.title.find('\t') != std::string::npos) {
            if (tab_line == 0) tab_line = last_item_line();
            std::string spaced = entry.title;
            std::replace(spaced.begin(), spaced.end(), '\t', ' ');
            report_text_problems("title", spaced, TITLE_ROOM, "the menu");
        } else {
            report_text_problems("title", entry.title, TITLE_ROOM, "the menu");
        }
        report_repeat(entry.title, "title", titles, Severity::note,
                      "give each quiz a title of its own");
        // Asked before the file name is read, because the same question is then put about that
        // field.
        bool title_went_on = field_went_on();
        entry.file_name = read_field("the file name of quiz " + n);
        if (entry.file_name.empty()) {
            report_item(Severity::warning, "the file name of quiz " + n +
                                               " is empty, so the quiz cannot be opened; put "
                                               "its file name after its title");
        }
        // Title, name and more on one line: most often a title with a comma of its own.
        if (title_went_on && field_went_on() && crowded_line == 0) crowded_line = last_item_line();
    }
}

// Where the lines went wrong, the fault most likely behind a failure to read them.
struct CatalogueFaults {
    int count_line = 0;
    int crowded_line = 0;  // a title, a name and more on one line
    int tab_line = 0;      // a tab between the title and the file name
    bool closing = false;  // the failure came at the closing number
};

[[noreturn]] void explain(const Failure& failure, const std::string& file_name, int count,
                          const CatalogueFaults& faults) {
    if (faults.tab_line != 0) {
        throw Failure(failure.file, faults.tab_line,
                      "holds a tab between the title and the file name; separate the title "
                      "and the file name with a comma");
    }
    // An entry where the closing number should be: more entries than the count says.
    int written = faults.closing ? entries_written(file_name, faults.count_line) : 0;
    if (written > count) {
        throw Failure(failure.file, faults.count_line,
                      "the number of quizzes is " + std::to_string(count) + ", but " +
                          std::to_string(written) + " entries follow it; make it " +
                          std::to_string(written) +
                          (written > MAX_ENTRIES ? ", and move all past the 12th to a "
                                                   "catalogue of their own"
                                                 : ""));
    }
    if (faults.crowded_line == 0) throw failure;
    throw Failure(failure.file, faults.crowded_line,
                  "holds more than a title and a file name; a title holding a comma must be "
                  "put in double quotes");
}

}  // namespace

void load_catalogue(Catalogue& catalogue, ProblemSink& sink, const std::string& file_name) {
    OpenText text(file_name, sink);
    std::array<std::string, 2> opening{read_line("its first line"), ""};
    opening[1] = read_line("its second line");
    float count = read_number("the number of quizzes");
    if (count != std::floor(count) || count < 1 || count > MAX_ENTRIES) {
        reject_item("the catalogue lists " + plain_number(count) + " quizzes; it must list 1 to 12",
                    "count the entries again, or split them over two folders");
    }
    // Filled aside, so that a catalogue that fails part-way is never used.
    Catalogue read;
    read.opening = opening;
    read.count = static_cast<int>(count);
    CatalogueFaults faults;
    faults.count_line = last_item_line();
    try {
        read_entries(read, faults.crowded_line, faults.tab_line);
        faults.closing = true;
        read_number("the closing number");
    } catch (const Failure& failure) {
        explain(failure, file_name, read.count, faults);
    }
    if (faults.tab_line != 0) {
        report_line(faults.tab_line, Severity::warning,
                    "holds a tab, which shows as a circle; if it parts the title from the file "
                    "name, separate the title and the file name with a comma");
    }
    if (int line = next_text_line(); line != 0) {
        report_line(line, Severity::warning,
                    "extra text after the closing number; the program never reads it, so remove "
                    "it or count it among the quizzes");
    }
    catalogue = read;
}

// run_menu calls this on every turn, so changes to the file show at the next menu.
void load_catalogue(Catalogue& catalogue) {
    load_catalogue(catalogue, stop_at_errors(), "UTILITY.DAT");
}

}  // namespace quorvane
