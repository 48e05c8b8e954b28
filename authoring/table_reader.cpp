// Bytes to rows, as spreadsheets, flashcard apps and study-set sites write their tables.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "authoring/importing.h"
#include "console/console.h"

namespace quorvane {

namespace {

// The text in `from` as UTF-8, through the system's converter; what it cannot convert becomes
// U+FFFD, `unit` bytes at a time.
std::string converted(const std::string& name, std::string_view in, const std::string& from,
                      std::size_t unit) {
    iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw Failure(name, 0,
                      "the encoding \"" + printable(from) +
                          "\" is not one the system knows; `iconv -l` lists the names");
    }
    std::string out(in.size() * 3 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t source_left = in.size();
    std::size_t used = 0;
    for (;;) {
        char* target = out.data() + used;
        std::size_t target_left = out.size() - used;
        std::size_t done = ::iconv(cd, &source, &source_left, &target, &target_left);
        used = out.size() - target_left;
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // A byte the encoding does not define, or a sequence cut short.
        out.resize(std::max(out.size(), used + 3 + source_left * 3 + 16));
        out.replace(used, 3, "\xEF\xBF\xBD");
        used += 3;
        std::size_t skip = std::min(unit, source_left);
        source += skip;
        source_left -= skip;
        if (source_left == 0) break;
    }
    ::iconv_close(cd);
    out.resize(used);
    return out;
}

// How many multi-byte UTF-8 characters the text holds, and how many bytes are in none.
std::pair<int, int> utf8_sequences(std::string_view text) {
    int decoded = 0, stray = 0;
    for (std::size_t i = 0; i < text.size();) {
        Utf8Character c = utf8_at(text, i);
        if (c.length == 0) {
            ++stray;
            ++i;
        } else {
            decoded += c.length > 1;
            i += c.length;
        }
    }
    return {decoded, stray};
}

bool cr_line_ends(std::string_view text) {
    return text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos;
}

// Where a row ends at `at`: the length of the row separator there, or 0.
std::size_t row_end(std::string_view text, std::size_t at,
                    const std::optional<std::string>& row_separator) {
    if (row_separator)
        return text.substr(at).starts_with(*row_separator) ? row_separator->size() : 0;
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return 0;
}

bool blank(const TableRow& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const std::string& field) { return trimmed(field).empty(); });
}

struct Choice {
    std::string separator;
    std::string tied_with;
};

// How well a separator parts the rows: the lines that share the column count most lines have
// (more columns win a tie), and then the fewer quotes left inside fields, as a separator that
// cuts through quoted fields leaves them.
std::pair<int, int> fit(const std::vector<TableRow>& rows) {
    std::map<std::size_t, int> counts;
    int quotes = 0;
    for (const TableRow& row : rows) {
        if (blank(row)) continue;
        ++counts[row.fields.size()];
        for (const std::string& field : row.fields) quotes += field.find('"') != std::string::npos;
    }
    std::size_t columns = 0;
    int lines = 0;
    for (const auto& [count, seen] : counts) {
        if (seen >= lines) {
            columns = count;
            lines = seen;
        }
    }
    if (columns < 2) return {0, 0};
    return {lines, -quotes};
}

// The usual separator that gives the same column count on most lines. In a tie the comma comes
// last: it is the one most often inside a text (prose, decimal commas).
Choice choose_separator(std::string_view text, std::size_t from, int line,
                        const std::optional<std::string>& row_separator) {
    static const char* const CANDIDATES[] = {"\t", ";", "|", ","};
    Choice choice{",", ""};
    std::pair<int, int> best{0, 0};
    for (const char* candidate : CANDIDATES) {
        std::pair<int, int> score = fit(split_rows(text, from, line, candidate, row_separator));
        if (score.first == 0) continue;
        if (best.first == 0 || score > best) {
            best = score;
            choice = {candidate, ""};
        } else if (score == best && choice.tied_with.empty()) {
            choice.tied_with = candidate;
        }
    }
    return choice;
}

std::string separator_word(const std::string& separator) {
    static const std::map<std::string, std::string> WORDS = {
        {"\t", "tab"}, {",", "comma"}, {";", "semicolon"}, {"|", "pipe"}, {" ", "space"}};
    auto word = WORDS.find(separator);
    return word == WORDS.end() ? "\"" + printable(separator) + "\"" : word->second;
}

}  // namespace

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

namespace {

// The length of the space that `text` begins (or, with `at_end`, ends) with: a space, a tab,
// or one of Unicode's spaces a spreadsheet cell can hold (no-break, the typographic ones, the
// ideographic); 0 where it begins with none.
std::size_t space_length(std::string_view text, bool at_end) {
    static constexpr std::string_view SPACES[] = {
        " ",      "\t",     "\u00A0", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
        "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (std::string_view space : SPACES) {
        if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string trimmed(std::string_view text) {
    while (std::size_t length = space_length(text, false)) text.remove_prefix(length);
    while (std::size_t length = space_length(text, true)) text.remove_suffix(length);
    return std::string(text);
}

std::optional<std::string> separator_named(const std::string& value) {
    static const std::map<std::string, std::string> NAMES = {
        {"tab", "\t"}, {"\\t", "\t"},  {"comma", ","}, {"semicolon", ";"},
        {"pipe", "|"}, {"space", " "}, {"colon", ":"}};
    if (auto named = NAMES.find(lower_ascii(value)); named != NAMES.end()) return named->second;
    if (value.empty() || value.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
    return value;
}

std::string table_utf8(const std::string& name, const std::string& bytes,
                       const std::optional<std::string>& encoding, std::string& note) {
    std::string data = bytes;
    TextStart start = prepare_text(data);
    std::string_view text(data);
    if (encoding) {
        const std::string& from = *encoding;
        if (start.encoding != TextEncoding::utf8 && start.byte_order_mark) text.remove_prefix(2);
        bool sixteen =
            lower_ascii(from).starts_with("utf-16") || lower_ascii(from).starts_with("ucs-2");
        return converted(name, text, from, sixteen ? 2 : 1);
    }
    if (start.encoding != TextEncoding::utf8) {
        if (start.byte_order_mark) text.remove_prefix(2);
        return converted(name, text,
                         start.encoding == TextEncoding::utf16_big ? "UTF-16BE" : "UTF-16LE", 2);
    }
    if (valid_utf8(text)) return data;
    // A UTF-8 table with a stray byte or two is still UTF-8: as many of its characters decode
    // as not. Read as Windows-1252, all of them would be garbled; Windows-1252 text seldom
    // holds a byte pair that is UTF-8.
    auto [decoded, stray] = utf8_sequences(text);
    if (decoded > 0 && decoded >= stray) {
        note = "is UTF-8 but for " + counted(stray, "byte that is", "bytes that are") +
               " not, shown as \xEF\xBF\xBD";
        return converted(name, text, "UTF-8", 1);
    }
    // Spreadsheets save their plain CSV in the system's 8-bit code page: Windows-1252, or on a
    // Mac, whose CSV alone ends its lines with CR, Mac Roman.
    bool mac = cr_line_ends(text);
    note = std::string("is not UTF-8, so it is read as ") +
           (mac ? "Mac Roman (its lines end with CR alone, as a Mac spreadsheet's CSV)"
                : "Windows-1252, as a spreadsheet's CSV") +
           "; give --encoding=NAME if it is another";
    return converted(name, text, mac ? "MACINTOSH" : "WINDOWS-1252", 1);
}

namespace {

// One table's rows, character by character: fields parted by the separator, rows ended by the
// row separator or a line end, quotes where spreadsheets put them.
struct RowReader {
    std::string_view text;
    std::string_view separator;
    const std::optional<std::string>& row_separator;
    std::size_t pos;
    int line;

    enum class State { start, plain, quoted };

    bool line_end_at(std::size_t at) const {
        char c = text[at];
        return c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
    }

    TableRow next_row() {
        const std::size_t row_start = pos;
        const int row_line = line;
        TableRow row{line, {}};
        if (read_row(row, false)) return row;
        // A quote that opens a field and never closes would take every later row: the row is
        // read again with its quotes as text.
        pos = row_start;
        line = row_line;
        row = TableRow{line, {}};
        read_row(row, true);
        return row;
    }

    // False when a quote opened a field and the text ended before it closed.
    bool read_row(TableRow& row, bool literal_quotes) {
        std::string field;
        State state = State::start;
        while (pos < text.size()) {
            char c = text[pos];
            if (state == State::quoted) {
                take_quoted(c, field, state);
            } else if (std::size_t end = row_end(text, pos, row_separator); end > 0) {
                count_lines_of_row_end(end);
                pos += end;
                row.fields.push_back(std::move(field));
                return true;
            } else if (text.substr(pos).starts_with(separator)) {
                row.fields.push_back(std::move(field));
                field.clear();
                state = State::start;
                pos += separator.size();
            } else if (state == State::start && c == '"' && !literal_quotes) {
                state = State::quoted;
                ++pos;
            } else {
                state = State::plain;
                line += line_end_at(pos);
                field += c;
                ++pos;
            }
        }
        if (state == State::quoted) return false;
        row.fields.push_back(std::move(field));
        return true;
    }

    void take_quoted(char c, std::string& field, State& state) {
        if (c == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
            field += '"';
            pos += 2;
            return;
        }
        if (c == '"') {
            state = State::plain;  // text after the closing quote is kept, as spreadsheets keep it
        } else {
            field += c;
        }
        line += line_end_at(pos);
        ++pos;
    }

    void count_lines_of_row_end(std::size_t end) {
        if (!row_separator) {
            ++line;
            return;
        }
        for (std::size_t k = 0; k < end; ++k) line += line_end_at(pos + k);
    }
};

}  // namespace

std::vector<TableRow> split_rows(std::string_view text, std::size_t from, int line,
                                 std::string_view separator,
                                 const std::optional<std::string>& row_separator) {
    RowReader reader{text, separator, row_separator, from, line};
    std::vector<TableRow> rows;
    while (reader.pos < text.size()) rows.push_back(reader.next_row());
    return rows;
}

namespace {

struct Separator {
    std::string text;
    std::string tie_note;  // where another did as well
};

// As the author names it, as the export's header does, as the file's name says, or as the rows
// split most evenly.
Separator choose_column_separator(const std::string& name, const std::string& text,
                                  const TableHeaders& headers, const ImportOptions& options) {
    if (options.separator) return {*options.separator, ""};
    if (headers.separator) return {*headers.separator, ""};
    std::string extension = lower_ascii(std::filesystem::path(name).extension().string());
    if (extension == ".tsv" || extension == ".tab") return {"\t", ""};
    Choice choice = choose_separator(text, headers.end, headers.lines + 1, options.row_separator);
    Separator chosen{choice.separator, ""};
    if (!choice.tied_with.empty()) {
        const std::string taken = separator_word(choice.separator);
        const std::string other = separator_word(choice.tied_with);
        chosen.tie_note = "its rows split as evenly at a " + other + " as at a " + taken +
                          "; the " + taken + " was taken; give --separator=" + other +
                          " to take the other";
    }
    return chosen;
}

// Cards of several lines with a blank line between them, as a study set exports them: each
// card a row, its first separator parting the term from its definition (line ends within are
// spaces on the board). Each card's first line is its line.
std::vector<TableRow> blank_line_rows(std::string_view text, std::size_t from, int line,
                                      std::string_view separator) {
    std::vector<TableRow> rows;
    std::string card;
    int first = 0;
    auto end_card = [&] {
        if (card.empty()) return;
        std::size_t at = card.find(separator);
        if (at == std::string::npos) {
            rows.push_back({first, {card}});
        } else {
            rows.push_back({first, {card.substr(0, at), card.substr(at + separator.size())}});
        }
        card.clear();
    };
    for (std::size_t at = from; at < text.size(); ++line) {
        std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        std::string_view content = text.substr(at, end - at);
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n' && (at == end || text[end] == '\r')) ++at;
        if (trimmed(content).empty()) {
            end_card();
            continue;
        }
        if (card.empty()) {
            first = line;
        } else {
            card += '\n';
        }
        card += content;
    }
    end_card();
    return rows;
}

// Cheaply, before any card is made: a blank line stands between lines, and some line holds no
// separator (a card's second line), as a table of one row a line never has.
bool might_be_cards(std::string_view text, std::size_t from, std::string_view separator) {
    bool blank_line = false, unparted = false, before = false;
    for (std::size_t at = from; at < text.size();) {
        std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        std::string_view content = text.substr(at, end - at);
        at = end + 1;
        if (at < text.size() && text[end] == '\r' && text[at] == '\n') ++at;
        if (content.find_first_not_of(" \t") == std::string_view::npos) {
            blank_line = blank_line || before;
            continue;
        }
        before = true;
        unparted = unparted || content.find(separator) == std::string_view::npos;
        if (blank_line && unparted) return true;
    }
    return false;
}

// Whether the rows are cards of several lines with blank lines between: most cards hold a
// separator, and in some of them a line holds none (a card that holds none is a row to name).
bool blank_line_cards(const std::vector<TableRow>& cards, std::string_view separator) {
    bool several_lines = false;
    std::size_t parted_cards = 0;
    for (const TableRow& card : cards) {
        if (card.fields.size() < 2) continue;
        ++parted_cards;
        const std::string whole = card.fields[0] + std::string(separator) + card.fields[1];
        std::size_t lines = 0, parted = 0;
        for (std::size_t at = 0; at <= whole.size();) {
            std::size_t end = std::min(whole.find('\n', at), whole.size());
            ++lines;
            if (whole.substr(at, end - at).find(separator) != std::string::npos) ++parted;
            at = end + 1;
        }
        several_lines = several_lines || parted < lines;
    }
    return several_lines && parted_cards >= 2 && 2 * parted_cards >= cards.size();
}

// A study-set export may put ";" between its rows: one long row of texts that end in it. True
// when the rows were split again so. Where ";" itself was taken to part the columns, the
// study set's default parts them with a comma.
bool split_study_set(const std::string& text, const TableHeaders& headers,
                     const std::string& separator, std::vector<TableRow>& rows,
                     std::vector<Problem>& notes, const std::string& name) {
    const std::string columns = separator == ";" ? "," : separator;
    std::vector<TableRow> split = split_rows(text, headers.end, headers.lines + 1, columns, ";");
    std::erase_if(split, blank);
    bool pairs = split.size() > 1 && std::all_of(split.begin(), split.end(), [](const TableRow& r) {
                     return r.fields.size() == 2;
                 });
    if (pairs) {
        rows = std::move(split);
        notes.push_back(Problem{name, rows[0].line, Severity::note,
                                "holds one line of texts separated by \";\", so \";\" is taken to "
                                "end each row; give --row-separator=TEXT to say otherwise",
                                ""});
    } else {
        notes.push_back(Problem{name, rows[0].line, Severity::note,
                                "holds one row of " + std::to_string(rows[0].fields.size()) +
                                    " columns; if its rows are separated by something other "
                                    "than line ends, say what with --row-separator=TEXT",
                                ""});
    }
    return pairs;
}

// Flashcard exports name the columns that hold the note type, deck, id and tags.
void keep_data_columns(const TableHeaders& headers, std::vector<std::string>& fields) {
    if (headers.metadata_columns.empty()) return;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!headers.metadata_columns.contains(static_cast<int>(i)))
            kept.push_back(std::move(fields[i]));
    }
    fields = std::move(kept);
}

// As the author says, as the export's header says, or whether a field plainly holds HTML.
void decide_html(Table& table, const TableHeaders& headers, const ImportOptions& options) {
    if (options.html || headers.html) {
        table.html = options.html ? *options.html : *headers.html;
        return;
    }
    for (const TableRow& row : table.rows) {
        auto found = std::find_if(row.fields.begin(), row.fields.end(),
                                  [](const std::string& field) { return holds_html(field); });
        if (found == row.fields.end()) continue;
        table.html = true;
        table.notes.push_back(Problem{table.name, row.line, Severity::note,
                                      "holds HTML (\"" + printable(*found, 30) +
                                          "\"), so tags are removed and character references "
                                          "decoded; give --no-html to keep them as text",
                                      ""});
        return;
    }
}

std::string_view trimmed_view(std::string_view text) {
    while (std::size_t length = space_length(text, false)) text.remove_prefix(length);
    while (std::size_t length = space_length(text, true)) text.remove_suffix(length);
    return text;
}

// A Markdown table's line as its cells: the bars at either end dropped, "\|" a bar in a cell.
std::vector<std::string> markdown_cells(std::string_view line) {
    std::string_view rest = trimmed_view(line);
    if (rest.starts_with('|')) rest.remove_prefix(1);
    if (rest.ends_with('|') && !rest.ends_with("\\|")) rest.remove_suffix(1);
    std::vector<std::string> cells(1);
    for (std::size_t k = 0; k < rest.size(); ++k) {
        if (rest[k] == '\\' && k + 1 < rest.size() && rest[k + 1] == '|') {
            cells.back() += '|';
            ++k;
        } else if (rest[k] == '|') {
            cells.emplace_back();
        } else {
            cells.back() += rest[k];
        }
    }
    for (std::string& cell : cells) cell = trimmed(cell);
    return cells;
}

// "|---|:---:|": the line under a Markdown table's headings.
bool markdown_rule(std::string_view line) {
    std::vector<std::string> cells = markdown_cells(line);
    return cells.size() >= 2 && std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
               std::string_view dashes(c);
               if (dashes.starts_with(':')) dashes.remove_prefix(1);
               if (dashes.ends_with(':')) dashes.remove_suffix(1);
               return !dashes.empty() && dashes.find_first_not_of('-') == std::string_view::npos;
           });
}

// A Markdown pipe table: its headings, then its rows; false where the text is none.
bool markdown_table(std::string_view text, Table& table) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size() && lines.size() < 2;) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (!trimmed_view(line).empty() || !lines.empty()) lines.push_back(line);
        at = end + 1;
    }
    if (lines.size() < 2 || trimmed_view(lines[0]).find('|') == std::string_view::npos ||
        !markdown_rule(lines[1]))
        return false;
    int number = 0;
    bool headings = true;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (trimmed_view(line).empty()) continue;
        if (headings) {
            table.columns = markdown_cells(line);
            headings = false;
            continue;
        }
        if (table.rows.empty() && markdown_rule(line)) continue;
        table.rows.push_back({number, markdown_cells(line)});
    }
    return true;
}

}  // namespace

Table read_table(const std::string& name, const std::string& bytes, const ImportOptions& options) {
    if (auto refusal = binary_refusal(name, bytes, options.encoding.has_value()))
        throw Failure(name, 0, *refusal + "; nothing was written");
    Table table;
    table.name = name;
    std::string encoding_note;
    std::string text = table_utf8(name, bytes, options.encoding, encoding_note);
    if (!encoding_note.empty())
        table.notes.push_back(Problem{name, 0, Severity::note, encoding_note, ""});

    if (!options.separator && !options.row_separator && markdown_table(text, table)) {
        table.notes.push_back(Problem{name, 0, Severity::note,
                                      "is a Markdown table: its first row names the columns", ""});
        table.width = table.columns.size();
        decide_html(table, TableHeaders{}, options);
        return table;
    }
    TableHeaders headers = read_headers(name, text);
    Separator separator = choose_column_separator(name, text, headers, options);
    const bool blank_lines = options.row_separator == BLANK_LINE;
    std::vector<TableRow> rows =
        blank_lines ? blank_line_rows(text, headers.end, headers.lines + 1, separator.text)
                    : split_rows(text, headers.end, headers.lines + 1, separator.text,
                                 options.row_separator);
    std::erase_if(rows, blank);
    if (!options.row_separator && might_be_cards(text, headers.end, separator.text)) {
        std::vector<TableRow> cards =
            blank_line_rows(text, headers.end, headers.lines + 1, separator.text);
        if (blank_line_cards(cards, separator.text)) {
            rows = std::move(cards);
            table.notes.push_back(
                Problem{name, rows[0].line, Severity::note,
                        "holds cards of several lines with a blank line between them, so a blank "
                        "line is taken to end each row; give --row-separator=TEXT to say "
                        "otherwise",
                        ""});
        }
    }
    bool semicolon_given = separator.text == ";" && (options.separator || headers.separator);
    // A flashcard export says how it is laid out: one note is one row.
    bool flashcard = headers.html || !headers.metadata_columns.empty() ||
                     !headers.columns.empty() || (headers.separator && !text.starts_with("sep="));
    if (!options.row_separator && !semicolon_given && !flashcard && rows.size() == 1 &&
        rows[0].fields.size() > 2 &&
        split_study_set(text, headers, separator.text, rows, table.notes, name)) {
        separator.tie_note.clear();
        if (separator.text == ";") separator.text = ",";
    }
    if (!separator.tie_note.empty())
        table.notes.push_back(Problem{name, 0, Severity::note, separator.tie_note, ""});

    for (TableRow& row : rows) keep_data_columns(headers, row.fields);
    std::erase_if(rows, blank);  // a note's id and deck alone are no row
    if (!headers.columns.empty()) {
        std::vector<TableRow> named =
            split_rows(headers.columns, 0, 1, separator.text, std::nullopt);
        if (!named.empty()) {
            keep_data_columns(headers, named[0].fields);
            for (const std::string& column : named[0].fields)
                table.columns.push_back(field_text(column, false).text);
        }
    }
    std::map<std::size_t, int> widths;
    for (const TableRow& row : rows) ++widths[row.fields.size()];
    int most = 0;
    for (const auto& [width, seen] : widths) {
        if (seen >= most) {
            table.width = width;
            most = seen;
        }
    }
    table.rows = std::move(rows);
    decide_html(table, headers, options);
    return table;
}

}  // namespace quorvane
