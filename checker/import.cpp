// `quorvane --import`: reads a table the way spreadsheets write it (RFC 4180 quoting, tab or
// comma) or as flashcard programs export it (header lines such as "#separator:tab"), and writes
// quiz files of at most 20 items with their entries in the catalogue.
#include "import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "console/console.h"
#include "presenter/presenter.h"

namespace fs = std::filesystem;

namespace {

struct Row {
    int line;
    std::vector<std::string> fields;
};

struct Table {
    char separator = 0;  // 0: not said by the table
    bool html = false;
    std::vector<std::string> columns;  // from "#columns:"
    std::vector<Row> rows;
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return "";
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    auto unit = [&](std::size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = U'\uFFFD';
        append_utf8(out, c);
    }
    return out;
}

// The table's text as UTF-8 (or as the 8-bit bytes it holds).
std::string table_text(const std::string& name) {
    std::string data = read_file_bytes(name);
    TextStart start = prepare_text(data);
    if (start.encoding == TextEncoding::utf8) return data;
    std::string_view units(data);
    if (start.byte_order_mark) units.remove_prefix(2);
    return utf16_to_utf8(units, start.encoding == TextEncoding::utf16_big);
}

char separator_named(const std::string& file, int line, const std::string& value) {
    static const std::map<std::string, char> NAMES = {{"tab", '\t'},      {"comma", ','},
                                                      {"semicolon", ';'}, {"space", ' '},
                                                      {"pipe", '|'},      {"colon", ':'}};
    if (auto named = NAMES.find(lower(value)); named != NAMES.end()) return named->second;
    if (value.size() == 1 && value[0] != '"') return value[0];
    if (value == "\\t") return '\t';
    throw Failure(file, line,
                  "the separator \"" + printable(value) +
                      "\" is not one the importer knows; use tab, comma, semicolon, space, pipe, "
                      "colon or a single character");
}

// Fields split as spreadsheets write them: a quoted field may hold separators, line ends and
// doubled quotes.
std::vector<std::string> split_fields(std::string_view text, char separator) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    for (;;) {
        std::string field;
        if (i < text.size() && text[i] == '"') {
            ++i;
            for (; i < text.size(); ++i) {
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            // Text after the closing quote is kept, as spreadsheets keep it.
            while (i < text.size() && text[i] != separator) field += text[i++];
        } else {
            while (i < text.size() && text[i] != separator) field += text[i++];
        }
        fields.push_back(field);
        if (i >= text.size()) break;
        ++i;  // the separator
    }
    return fields;
}

// Whether a quote at `at` opens a quoted field: only at a field's start, as the common readers
// take it; anywhere else (`a 32" screen`) it is a character of the text. The separator is not
// known yet here, so any of the usual ones may stand before it.
bool opens_field(const std::string& text, std::size_t at, std::size_t record_start) {
    if (at == record_start) return true;
    char before = text[at - 1];
    return before == '\t' || before == ',' || before == ';';
}

// The records of the table from `pos` on, each with the line it starts on. A line ends with LF,
// CRLF or CR alone (a spreadsheet's "CSV (Macintosh)"); one inside a quoted field belongs to it.
std::vector<std::pair<int, std::string>> records(const std::string& text, std::size_t pos,
                                                 int line) {
    std::vector<std::pair<int, std::string>> out;
    while (pos < text.size()) {
        int first = line;
        bool quoted = false;
        std::string record;
        std::size_t start = pos;
        for (; pos < text.size(); ++pos) {
            char c = text[pos];
            if (quoted && c == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
                record += "\"\"";  // a doubled quote stands for one, and the field goes on
                ++pos;
                continue;
            }
            if (c == '"' && (quoted || opens_field(text, pos, start))) quoted = !quoted;
            bool line_end =
                c == '\n' || (c == '\r' && (pos + 1 == text.size() || text[pos + 1] != '\n'));
            if (line_end) {
                ++line;
                if (!quoted) {
                    ++pos;
                    break;
                }
            }
            record += c;
        }
        if (!record.empty() && record.back() == '\r') record.pop_back();
        out.emplace_back(first, record);
    }
    return out;
}

std::string decode_entities(std::string_view text) {
    static const std::map<std::string, char32_t> NAMED = {
        {"amp", U'&'},   {"lt", U'<'},        {"gt", U'>'},         {"quot", U'"'},
        {"apos", U'\''}, {"nbsp", U'\u00A0'}, {"ndash", U'\u2013'}, {"mdash", U'\u2014'}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (end == std::string_view::npos || end - i > 10) {
            out += text[i];
            continue;
        }
        std::string name(text.substr(i + 1, end - i - 1));
        char32_t c = 0;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits = name.substr(hex ? 2 : 1);
            if (!digits.empty() &&
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                    std::string::npos) {
                c = static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
            }
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
        } else if (auto named = NAMED.find(name); named != NAMED.end()) {
            c = named->second;
        }
        if (c == 0) {
            out += text[i];
            continue;
        }
        append_utf8(out, c);
        i = end;
    }
    return out;
}

// Flashcard exports keep formatting as HTML: the text without its tags.
std::string html_text(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') {
            plain += text[i];
            continue;
        }
        std::size_t end = text.find('>', i);
        if (end == std::string_view::npos) {
            plain += text.substr(i);
            break;
        }
        std::string tag = lower(std::string(text.substr(i + 1, end - i - 1)));
        // Tags that break a line part words; the rest join them.
        if (tag.starts_with("br") || tag.starts_with("div") || tag.starts_with("/div") ||
            tag.starts_with("p") || tag.starts_with("/p") || tag.starts_with("li")) {
            plain += ' ';
        }
        i = end;
    }
    return decode_entities(plain);
}

// A field as one line of text: line ends and tabs inside it become spaces. Other control bytes
// are dropped: in a quiz file a zero byte could make it look like UTF-16, and Ctrl+Z would end
// it early.
std::string one_line(std::string text, bool html) {
    if (html) text = html_text(text);
    std::string squeezed;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if ((byte < 0x20 && c != ' ') || byte == 0x7F) continue;
        if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
        squeezed += c;
    }
    // A byte-order mark at a quiz file's start would be taken for the file's own.
    for (std::size_t at; (at = squeezed.find("\xEF\xBB\xBF")) != std::string::npos;)
        squeezed.erase(at, 3);
    return trimmed(squeezed);
}

Table read_table(const std::string& name) {
    std::string text = table_text(name);
    Table table;
    std::size_t pos = 0;
    int line = 1;
    std::string columns_text;
    // Header lines come first, each "#key:value".
    while (pos < text.size() && text[pos] == '#') {
        std::size_t end = text.find('\n', pos);
        std::string header =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!header.empty() && header.back() == '\r') header.pop_back();
        std::size_t colon = header.find(':');
        if (colon == std::string::npos) break;
        std::string key = lower(trimmed(header.substr(1, colon - 1)));
        std::string value = header.substr(colon + 1);
        if (key == "separator") {
            table.separator = separator_named(name, line, trimmed(value));
        } else if (key == "html") {
            table.html = lower(trimmed(value)) == "true";
        } else if (key == "columns") {
            columns_text = value;
        }
        pos = end == std::string::npos ? text.size() : end + 1;
        ++line;
    }
    auto found = records(text, pos, line);
    if (table.separator == 0) {
        std::string extension = lower(fs::path(name).extension().string());
        if (extension == ".tsv" || extension == ".tab") {
            table.separator = '\t';
        } else {
            // The first line that holds anything shows which of the usual separators it is.
            table.separator = ',';
            for (const auto& [at, record] : found) {
                if (trimmed(record).empty()) continue;
                std::map<char, int> seen;
                bool quoted = false;
                for (std::size_t k = 0; k < record.size(); ++k) {
                    if (record[k] == '"' && (quoted || opens_field(record, k, 0))) quoted = !quoted;
                    if (!quoted) ++seen[record[k]];
                }
                if (seen['\t'] > 0) {
                    table.separator = '\t';
                } else if (seen[';'] > seen[',']) {
                    table.separator = ';';
                }
                break;
            }
        }
    }
    if (!columns_text.empty()) {
        for (const std::string& column : split_fields(columns_text, table.separator))
            table.columns.push_back(one_line(column, false));
    }
    for (const auto& [at, record] : found) {
        table.rows.push_back(Row{at, split_fields(record, table.separator)});
    }
    return table;
}

bool blank(const Row& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const std::string& field) { return trimmed(field).empty(); });
}

// A file name of plain letters and digits, from the table's name.
std::string quiz_stem(const std::string& table) {
    std::string stem;
    for (char c : fs::path(table).stem().string()) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) {
            stem += static_cast<char>(std::toupper(byte));
        } else if (!stem.empty() && stem.back() != '_') {
            stem += '_';
        }
    }
    while (!stem.empty() && stem.back() == '_') stem.pop_back();
    if (stem.empty()) stem = "QUIZ";
    if (stem == "UTILITY") stem += "_QUIZ";  // the catalogue's own name
    return stem;
}

// A catalogue field as the program reads it back; nothing when no form of it would be.
std::optional<std::string> catalogue_field(const std::string& text) {
    bool plain = !text.empty() && text.find(',') == std::string::npos && text.front() != ' ' &&
                 text.back() != ' ' && text.front() != '"';
    if (plain) return text;
    if (text.find('"') != std::string::npos) return std::nullopt;
    return "\"" + text + "\"";
}

struct Pending {
    std::string path;
    std::string temporary;
};

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What a file written into a folder takes: the old file's owner, group and mode where there is
// one; else the folder's group and the mode of the catalogue beside it, so that a class that can
// read the folder can read what is added to it.
void keep_ownership(int fd, const fs::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        struct stat beside {
        }, place{};
        if (::stat(folder.c_str(), &place) != 0) return;
        bool catalogue = ::stat((folder / "UTILITY.DAT").c_str(), &beside) == 0;
        old.st_uid = ::geteuid();
        old.st_gid = place.st_gid;
        // Else what a file made here would have had.
        old.st_mode = catalogue ? beside.st_mode : (0666 & ~current_umask());
    }
    // Another owner only for root; the group where the importer belongs to it.
    bool owned = ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
                 ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    // Where the group cannot be kept, the file is opened to nobody more than either the old
    // mode or the umask allows.
    if (!owned) old.st_mode &= 0666 & ~current_umask();
    ::fchmod(fd, old.st_mode & 07777);
}

// Every file goes to a temporary name first; only when all are written do they take their
// names, the catalogue last, so that a failure leaves the folder as it was.
void write_all(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<Pending> pending;
    auto discard = [&] {
        for (const Pending& file : pending) ::unlink(file.temporary.c_str());
    };
    for (const auto& [path, content] : files) {
        fs::path target(path);
        // A name nobody can guess, made here alone: a link or a FIFO planted in the folder is
        // never followed or opened.
        std::string name =
            (target.parent_path() / ("." + target.filename().string() + ".import-XXXXXX")).string();
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            int error = errno;
            discard();
            throw Failure(
                path, 0,
                std::string("cannot write: ") + std::strerror(error) + "; nothing was written");
        }
        pending.push_back({path, name});
        std::FILE* out = ::fdopen(fd, "wb");
        if (out == nullptr) ::close(fd);
        if (out != nullptr) keep_ownership(::fileno(out), target);
        bool written = out != nullptr &&
                       std::fwrite(content.data(), 1, content.size(), out) == content.size() &&
                       std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
        int error = errno;
        if (out != nullptr && std::fclose(out) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            discard();
            throw Failure(
                path, 0,
                std::string("cannot write: ") + std::strerror(error) + "; nothing was written");
        }
    }
    std::vector<std::string> created;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        std::error_code exists_error;
        bool existed = fs::exists(pending[i].path, exists_error);
        if (std::rename(pending[i].temporary.c_str(), pending[i].path.c_str()) != 0) {
            int error = errno;
            for (std::size_t k = i; k < pending.size(); ++k) ::unlink(pending[k].temporary.c_str());
            // Quiz files new to the folder go again; one replaced with --force cannot come back.
            bool replaced = false;
            for (std::size_t k = 0; k < i; ++k) {
                bool was_created =
                    std::find(created.begin(), created.end(), pending[k].path) != created.end();
                if (was_created) {
                    ::unlink(pending[k].path.c_str());
                } else {
                    replaced = true;
                }
            }
            throw Failure(pending[i].path, 0,
                          std::string("cannot write: ") + std::strerror(error) +
                              (replaced ? "; the quiz files replaced before it stay replaced"
                                        : "; nothing was written"));
        }
        if (!existed) created.push_back(pending[i].path);
    }
}

struct Item {
    std::string prompt;
    std::string answer;
};

std::string quiz_text(const std::string& left, const std::string& right,
                      const std::vector<Item>& items) {
    std::string text = left + "\n" + right + "\n" + std::to_string(items.size()) + "\n";
    for (const Item& item : items) text += item.prompt + "\n" + item.answer + "\n";
    return text;
}

}  // namespace

ImportResult import_table(const ImportOptions& options) {
    const std::string& name = options.table;
    ImportResult result;
    auto warn = [&](int line, const std::string& text) {
        result.problems.push_back(Problem{name, line, Severity::warning, text, ""});
    };
    auto warn_text = [&](int line, const char* what, const std::string& text, int room,
                         const char* where) {
        for (const std::string& problem : text_problems(what, text, room, where))
            warn(line, problem);
    };
    Table table = read_table(name);

    std::vector<std::string> names = table.columns;
    std::vector<Item> items;
    bool header_pending = options.header;
    for (const Row& row : table.rows) {
        if (blank(row)) continue;
        if (header_pending) {
            header_pending = false;
            names.clear();
            for (const std::string& field : row.fields)
                names.push_back(one_line(field, table.html));
            continue;
        }
        if (row.fields.size() < 2) {
            warn(row.line,
                 "has one column; a row needs a prompt and then an answer, so it is "
                 "left out");
            continue;
        }
        Item item{one_line(row.fields[0], table.html), one_line(row.fields[1], table.html)};
        if (item.prompt.empty() || item.answer.empty()) {
            warn(row.line, std::string("has an empty ") +
                               (item.prompt.empty() ? "prompt" : "answer") + ", so it is left out");
            continue;
        }
        warn_text(row.line, "prompt", item.prompt, PROMPT_ROOM, "the board");
        warn_text(row.line, "answer", item.answer, ANSWER_ROOM, "the board");
        items.push_back(item);
    }
    if (items.empty()) {
        throw Failure(name, 0, "holds no row with a prompt and an answer; nothing was written");
    }

    std::string left =
        options.left.value_or(names.size() > 0 && !names[0].empty() ? names[0] : "PROMPT");
    std::string right =
        options.right.value_or(names.size() > 1 && !names[1].empty() ? names[1] : "ANSWER");
    warn_text(0, "left heading", left, HEADING_ROOM, "the board");
    warn_text(0, "right heading", right, HEADING_ROOM, "the board");
    for (const std::string* heading : {&left, &right}) {
        if (heading->find_first_of("\r\n") != std::string::npos)
            throw Failure("", 0, "a heading cannot hold a line end; nothing was written");
    }

    // Even parts: 45 rows make three quizzes of 15, not two of 20 and one of 5.
    const int parts = (static_cast<int>(items.size()) + MAX_ITEMS - 1) / MAX_ITEMS;
    const std::string title = options.title.value_or(fs::path(name).stem().string());
    if (trimmed(title).empty() || title.find_first_of("\r\n") != std::string::npos) {
        throw Failure("", 0, "the title is empty or holds a line end; give one with --title");
    }
    const std::string stem = quiz_stem(name);
    std::error_code folder_error;
    if (!fs::is_directory(options.folder, folder_error)) {
        if (fs::exists(options.folder, folder_error))
            throw Failure(options.folder, 0, "is not a folder; nothing was written");
        if (!fs::create_directory(options.folder, folder_error))
            throw Failure(
                options.folder, 0,
                "cannot make the folder: " + folder_error.message() + "; nothing was written");
    }
    auto in_folder = [&](const std::string& file) {
        return options.folder == "." ? file : (fs::path(options.folder) / file).string();
    };

    // The catalogue as it stands, read by the program's own reader.
    const std::string catalogue_path = in_folder("UTILITY.DAT");
    Catalogue catalogue;
    std::string first_line = "Quorvane catalogue";
    std::string second_line = "Title, file name";
    std::error_code exists_error;
    if (fs::exists(catalogue_path, exists_error)) {
        try {
            load_catalogue(catalogue, stop_at_errors(), catalogue_path);
            open_text(catalogue_path);
            first_line = read_line();
            second_line = read_line();
            close_text();
        } catch (const Failure& failure) {
            close_text();
            throw Failure(failure.file, failure.line,
                          failure.problem + "; mend the catalogue first, as nothing was written");
        }
    }
    std::vector<CatalogueEntry> entries(catalogue.entries.begin(),
                                        catalogue.entries.begin() + catalogue.count);

    std::vector<std::pair<std::string, std::string>> files;
    std::size_t next = 0;
    for (int part = 1; part <= parts; ++part) {
        std::size_t left_over = static_cast<std::size_t>(parts - part + 1);
        std::size_t size = (items.size() - next + left_over - 1) / left_over;
        std::vector<Item> chunk(items.begin() + static_cast<long>(next),
                                items.begin() + static_cast<long>(next + size));
        next += size;
        std::string file_name =
            parts == 1 ? stem + ".DAT" : stem + "-" + std::to_string(part) + ".DAT";
        std::string part_title =
            parts == 1 ? title : title + " " + std::to_string(part) + "/" + std::to_string(parts);
        std::string path = in_folder(file_name);
        if (fs::exists(path, exists_error) && !options.force) {
            throw Failure(path, 0,
                          "exists already; nothing was written. Give --force to replace it, or "
                          "import into another folder");
        }
        warn_text(0, "title", part_title, TITLE_ROOM, "the menu");
        files.emplace_back(path, quiz_text(left, right, chunk));
        result.item_counts.push_back(static_cast<int>(chunk.size()));
        // A quiz imported again keeps its place in the menu.
        auto listed = std::find_if(entries.begin(), entries.end(), [&](const CatalogueEntry& e) {
            return e.file_name == file_name;
        });
        if (listed != entries.end()) {
            listed->title = part_title;
        } else {
            entries.push_back({part_title, file_name});
        }
    }
    if (entries.size() > MAX_ENTRIES) {
        throw Failure(catalogue_path, 0,
                      "would list " + std::to_string(entries.size()) +
                          " quizzes, and a catalogue lists at most 12; nothing was written. "
                          "Import into another folder, or shorten the table");
    }
    std::string catalogue_text =
        first_line + "\n" + second_line + "\n" + std::to_string(entries.size()) + "\n";
    for (const CatalogueEntry& entry : entries) {
        auto title_field = catalogue_field(entry.title);
        auto name_field = catalogue_field(entry.file_name);
        if (!title_field || !name_field) {
            throw Failure(catalogue_path, 0,
                          "cannot hold the title \"" + printable(entry.title) +
                              "\": a title with a comma is quoted, and then cannot hold a "
                              "double quote; nothing was written");
        }
        catalogue_text += *title_field + "," + *name_field + "\n";
    }
    catalogue_text += "0\n";
    files.emplace_back(catalogue_path, catalogue_text);

    write_all(files);
    for (const auto& [path, content] : files) result.written.push_back(path);
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return result;
}

int run_import(const ImportOptions& options, std::FILE* out, std::FILE* err) {
    ImportResult result;
    try {
        result = import_table(options);
    } catch (const Failure& failure) {
        std::fprintf(err, "quorvane: %s\n", failure.what());
        return 1;
    }
    for (const Problem& problem : result.problems) {
        std::fprintf(err, "%s\n", problem.text_line().c_str());
    }
    for (std::size_t i = 0; i < result.item_counts.size(); ++i) {
        std::fprintf(out, "%s: %d item%s\n", printable(result.written[i]).c_str(),
                     result.item_counts[i], result.item_counts[i] == 1 ? "" : "s");
    }
    std::fprintf(out, "%s: written\n", printable(result.written.back()).c_str());
    std::error_code ignored;
    if (!fs::exists(fs::path(options.folder) / "MAINMENU", ignored)) {
        std::string folder = options.folder.empty() ? "." : options.folder;
        std::fprintf(out,
                     "%s: note: has no MAINMENU, which learners who leave start; copy the sample "
                     "MAINMENU in, or write one (see the manual page)\n",
                     printable(folder).c_str());
    }
    return 0;
}
