// `quorvane --check`: reads a quiz folder with the program's own readers and reports every
// problem it finds, file by file, the way compilers do.
#include "check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "console/console.h"
#include "presenter/records.h"

namespace fs = std::filesystem;

namespace {

// Walks one quiz folder from its catalogue, UTILITY.DAT, to the quiz files listed there, and
// gathers what it finds in one list in the order found. Each file is gone through twice: first its
// raw bytes, line by line, then its items through the program's readers, which take no handle and
// so work on whichever file was opened last. That is why the catalogue is closed before a quiz is
// opened. A reader's Failure becomes one more entry and ends the reading of that file alone. The
// list and the file count only grow, so a Checker serves a single run, and the count is read after
// it.
class Checker {
  public:
    explicit Checker(std::string folder) : folder_(std::move(folder)) {}

    std::vector<Problem> run() {
        check_catalogue();
        return problems_;
    }

    int files_read() const { return files_; }

  private:
    std::string path(const std::string& name) const {
        // For the current folder the name stays bare, so reports say "UTILITY.DAT" and not
        // "./UTILITY.DAT".
        return folder_ == "." ? name : (fs::path(folder_) / name).string();
    }

    void add(const std::string& file, int line, const std::string& text, bool note = false) {
        problems_.push_back(Problem{file, line, text, note});
    }

    // What the readers do not see: bytes that show other than their author meant.
    void scan_bytes(const std::string& file) {
        std::string data;
        // A file that cannot be opened leaves the data empty, and this scan then reports nothing.
        if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, got);
            std::fclose(in);
        }
        if (data.starts_with("\xEF\xBB\xBF")) {
            add(file, 1, "starts with a byte-order mark; save it as UTF-8 without one");
            data.erase(0, 3);
        }
        // Ctrl+Z ends the text. Cutting there keeps the byte itself, and whatever follows it, out
        // of the reports.
        if (auto eof = data.find('\x1A'); eof != std::string::npos) data.resize(eof);
        int line = 1;
        std::size_t start = 0;
        while (start < data.size()) {
            std::size_t end = data.find('\n', start);
            if (end == std::string::npos) end = data.size();
            std::string text = data.substr(start, end - start);
            // The CR of a CRLF goes first, or scan_line would report 0x0D on each line of such a
            // file. A CR elsewhere in the line is still reported.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            scan_line(file, line, text);
            start = end + 1;
            ++line;
        }
    }

    void scan_line(const std::string& file, int line, const std::string& text) {
        if (text.find('\t') != std::string::npos) {
            add(file, line, "holds a tab, which shows as a circle; use spaces");
        }
        for (char c : text) {
            // Where char is signed, bytes from 0x80 up would be negative and pass for control
            // characters without this cast.
            auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", byte);
                add(file, line, std::string("holds the control character ") + code);
                // One report a line is enough, so only the first control character is named.
                break;
            }
        }
        if (!valid_utf8(text)) add(file, line, "is not UTF-8; it shows as code page 437");
    }

    void check_width(const std::string& file, int line, const std::string& what,
                     const std::string& text, int room, const std::string& where) {
        int cells = text_cells(text);
        // Text that exactly fills the room passes: with room for 20, a prompt of 20 cells is fine
        // and one of 21 is reported.
        if (cells > room) {
            add(file, line,
                what + " is " + std::to_string(cells) + " characters; " + where + " shows " +
                    std::to_string(room));
        }
    }

    // A count must be whole and within its limits.
    bool check_count(const std::string& file, float count, int most, const std::string& what) {
        // NaN is unequal to itself and so is refused here, while infinity passes and is caught by
        // the upper limit below. After a true result the callers can cast the count to int without
        // loss.
        if (count != std::floor(count)) {
            add(file, last_item_line(),
                "the number of " + what + " is not a whole number: " + plain_number(count));
            return false;
        }
        if (count < 1 || count > most) {
            add(file, last_item_line(),
                "the number of " + what + " is " + plain_number(count) + "; it must be 1 to " +
                    std::to_string(most));
            return false;
        }
        return true;
    }

    void check_rest(const std::string& file, const std::string& after) {
        if (int line = next_text_line(); line != 0) {
            add(file, line, "extra text after " + after + "; the program never reads it");
        }
    }

    // The name as it stands in the folder, or what stands there in another letter case.
    bool locate_file(const std::string& catalogue, int line, const std::string& name) {
        if (fs::is_regular_file(path(name))) return true;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        fs::path named(path(name));
        // A bare file name has an empty parent path, which cannot be listed, so "." stands in for
        // it.
        fs::path parent = named.parent_path().empty() ? fs::path(".") : named.parent_path();
        std::error_code error;
        // With the error code given, a folder that cannot be listed yields no entries instead of
        // throwing, and the plain "does not exist" below is reported.
        for (const auto& entry : fs::directory_iterator(parent, error)) {
            std::string other = entry.path().filename().string();
            std::string other_lower = other;
            std::transform(other_lower.begin(), other_lower.end(), other_lower.begin(), ::tolower);
            // Only the last part of the name is compared, both sides in lower case, so a listed
            // "Rivers.dat" finds "RIVERS.DAT" in the same folder.
            if (other_lower == fs::path(lower).filename().string()) {
                add(catalogue, line,
                    "the quiz file " + printable(name) + " does not exist; " + printable(other) +
                        " differs only in letter case, and names are read exactly");
                return false;
            }
        }
        add(catalogue, line, "the quiz file " + printable(name) + " does not exist");
        return false;
    }

    void check_catalogue() {
        const std::string file = path("UTILITY.DAT");
        // Counted before the existence test, so a folder without a catalogue is still summed up as
        // "1 file".
        ++files_;
        if (!fs::exists(file)) {
            add(file, 0, "does not exist; the program reads its catalogue from it");
            return;
        }
        scan_bytes(file);
        std::vector<std::pair<std::string, int>> quizzes;
        try {
            open_text(file);
            read_line("its first line");
            read_line("its second line");
            float count = read_number("the number of quizzes");
            // With an unusable count there is no telling where the entries end, so neither they
            // nor the closing number are read, and no quiz is checked.
            if (check_count(file, count, MAX_ENTRIES, "quizzes")) {
                for (int i = 1; i <= static_cast<int>(count); ++i) {
                    std::string n = std::to_string(i);
                    std::string title = read_field("the title of quiz " + n);
                    check_width(file, last_item_line(), "title", title, 31, "the menu");
                    std::string name = read_field("the file name of quiz " + n);
                    quizzes.emplace_back(name, last_item_line());
                }
                read_number("the closing number");
                check_rest(file, "the closing number");
            }
            close_text();
        } catch (const Failure& failure) {
            // Entries read before the failure stay in the list, and their quiz files are still
            // checked below.
            add(failure.file, failure.line, failure.problem);
            close_text();
        }
        // The catalogue's own problems first, then each quiz's, once per file.
        std::vector<std::string> found;
        std::set<std::string> seen;
        for (const auto& [name, line] : quizzes) {
            // The insert must come first: a name listed twice is then looked up once, and if
            // missing is reported only at its first line.
            if (seen.insert(name).second && locate_file(file, line, name)) found.push_back(name);
        }
        for (const std::string& name : found) check_quiz(path(name));
    }

    // An item line just read: its width, and whether the same text stood before.
    void check_item(const std::string& file, const std::string& text, const std::string& what,
                    int room, std::map<std::string, int>& seen, const std::string& consequence,
                    bool note) {
        int line = last_item_line();
        check_width(file, line, what, text, room, "the board");
        if (auto [at, fresh] = seen.emplace(text, line); !fresh) {
            add(file, line,
                "the " + what + " \"" + printable(text) + "\" stands on line " +
                    std::to_string(at->second) + " too" + consequence,
                note);
        }
    }

    void check_quiz(const std::string& file) {
        ++files_;
        scan_bytes(file);
        try {
            open_text(file);
            check_width(file, 1, "left heading", read_line("the left heading"), 20, "the board");
            check_width(file, 2, "right heading", read_line("the right heading"), 20, "the board");
            float count = read_number("the number of items");
            if (check_count(file, count, MAX_ITEMS, "items")) {
                // Prompts and answers have a map each, so a prompt that equals an answer is not
                // reported.
                std::map<std::string, int> prompts;
                std::map<std::string, int> answers;
                for (int i = 1; i <= static_cast<int>(count); ++i) {
                    std::string n = std::to_string(i);
                    check_item(file, read_line("the prompt of item " + n), "prompt", 20, prompts,
                               "", false);
                    // Equal answers are no fault: either order scores as matched.
                    check_item(file, read_line("the answer of item " + n), "answer", 19, answers,
                               "; the two are interchangeable when scored", true);
                }
                check_rest(file, "the last answer");
            }
            close_text();
        } catch (const Failure& failure) {
            add(failure.file, failure.line, failure.problem);
            close_text();
        }
    }

    std::string folder_;
    std::vector<Problem> problems_;
    int files_ = 0;
};

std::string plural(int n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string Problem::text_line() const {
    std::string out = printable(file);
    if (line > 0) out += ":" + std::to_string(line);
    return out + ": " + (note ? "note: " : "") + text;
}

CheckReport check_folder(const std::string& folder) {
    Checker checker(folder);
    CheckReport report;
    report.problems = checker.run();
    report.files = checker.files_read();
    return report;
}

int run_check(const std::string& folder, std::FILE* out) {
    CheckReport report = check_folder(folder);
    int errors = 0;
    int notes = 0;
    for (const Problem& problem : report.problems) {
        std::fprintf(out, "%s\n", problem.text_line().c_str());
        // Notes are counted apart because they do not affect the exit status: two notes alone
        // print "no problems and 2 notes" and return 0.
        ++(problem.note ? notes : errors);
    }
    std::string summary = errors == 0 ? "no problems" : plural(errors, "problem");
    if (notes > 0) summary += " and " + plural(notes, "note");
    std::fprintf(out, "%s: %s in %s\n", printable(folder).c_str(), summary.c_str(),
                 plural(report.files, "file").c_str());
    return errors == 0 ? 0 : 1;
}
