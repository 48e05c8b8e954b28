#include <cmath>

#include "../console/console.h"
#include "presenter.h"

void load_catalogue(Catalogue& catalogue) {
    open_text("UTILITY.DAT");
    read_line("its first line");
    read_line("its second line");
    float count = read_number("the number of quizzes");
    if (count != std::floor(count) || count < 1 || count > MAX_ENTRIES) {
        reject_item("the catalogue lists " + plain_number(count) +
                    " quizzes; it must list 1 to 12");
    }
    // Filled aside, so that a catalogue that fails part-way is never used.
    Catalogue read;
    read.count = static_cast<int>(count);
    for (int i = 1; i <= read.count; ++i) {
        std::string n = std::to_string(i);
        read.entry(i).title = read_field("the title of quiz " + n);
        read.entry(i).file_name = read_field("the file name of quiz " + n);
    }
    read_number("the closing number");
    close_text();
    catalogue = read;
}
