#include <cmath>
#include <map>

#include "../console/console.h"
#include "presenter.h"

namespace {

void read_entries(Catalogue& read, int& crowded_line) {
    std::map<std::string, int> titles;
    for (int i = 1; i <= read.count; ++i) {
        std::string n = std::to_string(i);
        CatalogueEntry& entry = read.entry(i);
        entry.title = read_field("the title of quiz " + n);
        report_text("title", entry.title, TITLE_ROOM, "the menu");
        report_repeat(entry.title, "title", titles, Severity::note,
                      "give each quiz a title of its own");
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

}  // namespace

void load_catalogue(Catalogue& catalogue, ProblemSink& sink, const std::string& file_name) {
    open_text(file_name, sink);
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
    int crowded_line = 0;
    try {
        read_entries(read, crowded_line);
        read_number("the closing number");
    } catch (const Failure& failure) {
        if (crowded_line == 0) throw;
        throw Failure(failure.file, crowded_line,
                      "holds more than a title and a file name; a title holding a comma must be "
                      "put in double quotes");
    }
    if (int line = next_text_line(); line != 0) {
        report_line(line, Severity::warning,
                    "extra text after the closing number; the program never reads it, so remove "
                    "it or count it among the quizzes");
    }
    close_text();
    catalogue = read;
}

void load_catalogue(Catalogue& catalogue) {
    load_catalogue(catalogue, stop_at_errors(), "UTILITY.DAT");
}
