// What an author should hear of a text read from a file: bytes that show other than meant, text
// wider than the room it is shown in, and a text that stood before. The program shows such texts
// as they are.
#include <cstdio>
#include <map>

#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

std::vector<std::string> text_problems(std::string_view what, std::string_view text, int room,
                                       std::string_view where) {
    std::vector<std::string> problems;
    if (text.find('\t') != std::string_view::npos) {
        problems.push_back("holds a tab, which shows as a circle; use spaces");
    }
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            problems.push_back("holds a carriage return that does not end the line; remove it");
            break;
        }
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            problems.push_back(std::string("holds the control character ") + code +
                               ", which shows as a symbol; remove it");
            break;
        }
    }
    if (!valid_utf8(text)) {
        problems.push_back(
            "is not UTF-8 (perhaps Latin-1 or Windows-1252), so it shows as code page 437; "
            "save the file as UTF-8");
    }
    if (int cells = text_cells(text); cells > room) {
        // Wide characters take two columns each: the limit is in columns, not characters.
        problems.push_back(std::string(what) + " is " + std::to_string(cells) + " columns wide; " +
                           std::string(where) + " shows " + std::to_string(room) +
                           ", so shorten it");
    }
    return problems;
}

void report_text_problems(std::string_view what, std::string_view text, int room,
                          std::string_view where) {
    for (const std::string& problem : text_problems(what, text, room, where)) {
        report_item(Severity::warning, problem);
    }
}

void report_repeat(const std::string& text, std::string_view what, std::map<std::string, int>& seen,
                   Severity severity, std::string_view consequence) {
    if (auto [at, fresh] = seen.emplace(text, last_item_line()); !fresh) {
        report_item(severity, std::string("the ") + std::string(what) + " \"" + printable(text) +
                                  "\" stands on line " + std::to_string(at->second) + " too; " +
                                  std::string(consequence));
    }
}

}  // namespace quorvane
