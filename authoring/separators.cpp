// What --separator and --row-separator name, in a file of its own: the program that plays links
// it to check a command line, and nothing of the readers with it.
#include <map>

#include "authoring/import.h"

namespace quorvane {

std::optional<std::string> separator_named(const std::string& value) {
    static const std::map<std::string, std::string> NAMES = {
        {"tab", "\t"}, {"\\t", "\t"},  {"comma", ","}, {"semicolon", ";"},
        {"pipe", "|"}, {"space", " "}, {"colon", ":"}};
    // ASCII alone, in every locale: a Turkish one would lower I to a dotless i.
    std::string lower = value;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (auto named = NAMES.find(lower); named != NAMES.end()) return named->second;
    if (value.empty() || value.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
    return value;
}

}  // namespace quorvane
