// What --separator and --row-separator name, and the lowering of ASCII letters they are found
// by, in a file of their own: the program that plays links it to check a command line, and
// nothing of the readers with it.
#include <map>

#include "authoring/importing.h"

namespace quorvane {

std::string lower_ascii(std::string text) {
    // ASCII alone, in every locale: a Turkish one would lower I to a dotless i.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<std::string> separator_named(const std::string& value) {
    static const std::map<std::string, std::string> NAMES = {
        {"tab", "\t"}, {"\\t", "\t"},  {"comma", ","}, {"semicolon", ";"},
        {"pipe", "|"}, {"space", " "}, {"colon", ":"}};
    if (auto named = NAMES.find(lower_ascii(value)); named != NAMES.end()) return named->second;
    if (value.empty() || value.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
    return value;
}

}  // namespace quorvane
