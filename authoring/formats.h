// The formats an import reads, from the one list of them in authoring/formats.def: plain data,
// which the learner's program's --help reads too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

struct TableFormat {
    std::string_view name;
    bool zip;                     // a zip archive
    std::string_view extensions;  // each with its dot, a space between
    std::string_view what;
    std::string_view to_do;  // for an author whose file of this format cannot be read
};

inline constexpr TableFormat TABLE_FORMATS[] = {
#define QUORVANE_FORMAT(name, signature, extensions, what, to_do) \
    {#name, std::string_view(#signature) == "zip", extensions, what, to_do},
#include "authoring/formats.def"
#undef QUORVANE_FORMAT
};

inline const TableFormat& table_format(std::string_view name) {
    for (const TableFormat& format : TABLE_FORMATS)
        if (format.name == name) return format;
    return TABLE_FORMATS[std::size(TABLE_FORMATS) - 1];
}

// Whether the file's name ends in one of the format's extensions, in any case.
inline bool named_as(const TableFormat& format, const std::string& file) {
    std::string extension = std::filesystem::path(file).extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension.empty()) return false;
    std::string_view rest = format.extensions;
    while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == extension) return true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

}  // namespace quorvane
