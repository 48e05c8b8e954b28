// Files that are no table of text, known by their first bytes, so that the import refuses them
// at once rather than writing their bytes as quizzes.
#include <filesystem>

#include "authoring/formats.h"
#include "authoring/importing.h"

namespace quorvane {

namespace {

struct Kind {
    std::string_view start;
    const char* what;
    const char* to_do;
};

constexpr const char* AS_TEXT =
    "export it as CSV or plain text (a prompt and an answer on each line) and import that";

// Zip holds spreadsheets' workbooks and flashcard packages alike: the name tells them apart.
// Those are read where their archive holds anything; an empty one, or another, is no table.
std::string zip_kind(const std::string& name) {
    std::string kinds;
    for (const TableFormat& format : TABLE_FORMATS) {
        if (!format.zip) continue;
        if (named_as(format, name))
            return "is " + std::string(format.what) + " whose zip archive holds nothing; " +
                   std::string(format.to_do);
        kinds += std::string(kinds.empty() ? "" : " or ") + std::string(format.what) + " (" +
                 std::string(format.extensions) + ")";
    }
    return "is a zip archive, which the importer cannot read unless it is named as " + kinds +
           "; " + AS_TEXT;
}

}  // namespace

bool json_start(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    auto next = [&] {
        while (!bytes.empty() &&
               (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\r' || bytes[0] == '\n'))
            bytes.remove_prefix(1);
        if (bytes.empty()) return '\0';
        char c = bytes[0];
        bytes.remove_prefix(1);
        return c;
    };
    char first = next();
    if (first != '[' && first != '{') return false;
    char second = next();
    // A list of lists: its first list opens on a value, where a wiki link "[[Paris]]" opens on
    // text.
    if (first == '[' && second == '[') {
        char third = next();
        return third == '"' || third == ']' || third == '[' || third == '-' ||
               (third >= '0' && third <= '9');
    }
    // A cloze gap "{{c1::" or a sound "[sound:" opens a row of text, not JSON.
    return second == '"' || (first == '[' && (second == '{' || second == ']')) ||
           (first == '{' && second == '}');
}

namespace {

// UTF-32 without a mark: ASCII text whose every character is followed or led by three zeros.
bool utf32_start(std::string_view bytes) {
    if (bytes.size() < 8) return false;
    bool little = true, big = true;
    for (std::size_t i = 0; i + 4 <= std::min<std::size_t>(bytes.size(), 64); i += 4) {
        std::string_view unit = bytes.substr(i, 4);
        little &= unit[0] != '\0' && unit.substr(1) == std::string_view("\0\0\0", 3);
        big &= unit[3] != '\0' && unit.substr(0, 3) == std::string_view("\0\0\0", 3);
    }
    return little || big;
}

}  // namespace

std::optional<std::string> binary_refusal(const std::string& name, std::string_view bytes,
                                          bool encoding_given) {
    static constexpr Kind kinds[] = {
        {"PK\x03\x04", nullptr, nullptr},
        {"PK\x05\x06", nullptr, nullptr},
        {"SQLite format 3", "is an SQLite database (a flashcard collection, perhaps)",
         "export the notes as plain text and import that"},
        {"%PDF-", "is a PDF document",
         "copy the table into a spreadsheet, save it as CSV and import that"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "is an old spreadsheet workbook (.xls)",
         "save the sheet as CSV and import that"},
        {"\x1F\x8B", "is compressed (gzip)", "uncompress it with gunzip and import what it gives"},
    };
    for (const Kind& kind : kinds) {
        if (!bytes.starts_with(kind.start)) continue;
        if (kind.what == nullptr) return zip_kind(name);
        return std::string(kind.what) + ", which the importer cannot read; " + kind.to_do;
    }
    bool utf32 = bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
                 bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)) || utf32_start(bytes);
    if (utf32 && !encoding_given) {
        return std::string(
            "is UTF-32 text, which the importer does not take for a table; save it as UTF-8, or "
            "name the encoding with --encoding=UTF-32");
    }
    return std::nullopt;
}

}  // namespace quorvane
