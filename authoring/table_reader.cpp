// Bytes to rows, as spreadsheets, flashcard apps and study-set sites write their tables.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <map>

#include "authoring/formats.h"
#include "authoring/importing.h"
#include "console/console.h"

namespace quorvane {

namespace {

// How many bytes of a text of `bytes` its encoding may leave undefined: a stray few, shown as
// U+FFFD. More, and the text is in another encoding.
std::size_t most_undefined(std::size_t bytes) {
    return std::max<std::size_t>(1000, bytes / 100);
}

// A text with more bytes its encoding does not define than a stray few is in another one;
// `before` is the text up to the first of them.
[[noreturn]] void refuse_undefined(const std::string& name, const std::string& encoding,
                                   std::size_t most, std::string_view before) {
    int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    throw Failure(name, 0,
                  "is not text in " + encoding + ": more than " + std::to_string(most) +
                      " of its bytes are no character of it, the first on line " +
                      std::to_string(line) +
                      "; give --encoding=NAME to name the table's encoding; nothing was written");
}

// The text in `from` as UTF-8, through the system's converter; what it cannot convert becomes
// U+FFFD, `unit` bytes at a time. A text with more of those than a stray few is refused: it is
// not in that encoding.
iconv_t converter_from(const std::string& name, const std::string& from) {
    iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw Failure(name, 0,
                      "the encoding \"" + printable(from) +
                          "\" is not one the system knows; `iconv -l` lists the names");
    }
    return cd;
}

std::string converted(const std::string& name, std::string_view in, const std::string& from,
                      std::size_t unit) {
    iconv_t cd = converter_from(name, from);
    // Room for the text as most texts convert, grown by what is left as it fills: a buffer of
    // twice the text at once would be most of the memory an import has.
    std::size_t expected = in.size() / unit;
    std::string out(expected + expected / 8 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t source_left = in.size();
    std::size_t used = 0;
    std::size_t replaced = 0, first_replaced = 0;
    const std::size_t most_replaced = most_undefined(in.size());
    for (;;) {
        char* target = out.data() + used;
        std::size_t target_left = out.size() - used;
        std::size_t done = ::iconv(cd, &source, &source_left, &target, &target_left);
        used = out.size() - target_left;
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() + source_left * 2 + 64);
            continue;
        }
        // A byte the encoding does not define, or a sequence cut short.
        if (replaced++ == 0) first_replaced = in.size() - source_left;
        if (replaced > most_replaced) {
            ::iconv_close(cd);
            refuse_undefined(name, from, most_replaced, in.substr(0, first_replaced));
        }
        if (out.size() - used < 3) out.resize(out.size() + source_left * 2 + 64);
        out.replace(used, 3, "\xEF\xBF\xBD");  // U+FFFD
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

// Each byte's character in `from` as UTF-8 ("" where it defines none), where `from` gives every
// character a byte of its own; nothing where it does not (Shift_JIS and the like).
struct ByteCharacter {
    unsigned char length = 0;  // 0: none
    char bytes[4] = {};
};

std::optional<std::array<ByteCharacter, 256>> single_byte_characters(const std::string& from) {
    iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::array<ByteCharacter, 256> characters;
    bool single = true;
    for (int byte = 0; byte < 256 && single; ++byte) {
        char in = static_cast<char>(byte);
        char out[8];
        char* source = &in;
        char* target = out;
        std::size_t source_left = 1, target_left = sizeof out;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(cd, &source, &source_left, &target, &target_left) ==
            static_cast<std::size_t>(-1)) {
            single = errno == EILSEQ;  // undefined; an incomplete one means bytes go in pairs
            continue;
        }
        std::size_t length = sizeof out - target_left;
        if (length == 0 || length > 4) {
            single = false;
            continue;
        }
        ByteCharacter& c = characters[static_cast<std::size_t>(byte)];
        c.length = static_cast<unsigned char>(length);
        std::copy(out, out + length, c.bytes);
    }
    ::iconv_close(cd);
    if (!single) return std::nullopt;
    return characters;
}

// 8-bit text to UTF-8 where it stands: made as long as the UTF-8 needs, then filled from its end,
// where each character is at least as long as its byte, so that no byte is overwritten before it
// is read. Only the UTF-8 is ever held.
bool convert_in_place(const std::string& name, std::string& data, std::size_t from_byte,
                      const std::string& encoding) {
    auto characters = single_byte_characters(encoding);
    if (!characters) return false;
    const ByteCharacter replacement{3, {'\xEF', '\xBF', '\xBD', 0}};
    std::size_t length = 0, undefined = 0, first_undefined = 0;
    for (std::size_t k = from_byte; k < data.size(); ++k) {
        const ByteCharacter& c = (*characters)[static_cast<unsigned char>(data[k])];
        if (c.length == 0 && undefined++ == 0) first_undefined = k;
        length += c.length == 0 ? replacement.length : c.length;
    }
    const std::size_t most = most_undefined(data.size() - from_byte);
    if (undefined > most)
        refuse_undefined(name, encoding, most,
                         std::string_view(data).substr(from_byte, first_undefined - from_byte));
    const std::size_t bytes = data.size() - from_byte;
    if (length < bytes) return false;  // a character shorter than its byte: not this way
    for (ByteCharacter& c : *characters) {
        if (c.length == 0) c = replacement;
    }
    // The bytes to the front first, so that the UTF-8 may be longer than what stood before them.
    data.erase(0, from_byte);
    data.resize(length);
    std::size_t write = length;
    for (std::size_t read = bytes; read > 0;) {
        --read;
        const ByteCharacter& c = (*characters)[static_cast<unsigned char>(data[read])];
        write -= c.length;
        std::copy(c.bytes, c.bytes + c.length, data.begin() + static_cast<long>(write));
    }
    return true;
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

std::string separator_word(const std::string& separator) {
    static const std::map<std::string, std::string> WORDS = {
        {"\t", "tab"}, {",", "comma"}, {";", "semicolon"}, {"|", "pipe"}, {" ", "space"}};
    auto word = WORDS.find(separator);
    return word == WORDS.end() ? "\"" + printable(separator) + "\"" : word->second;
}

// The length of the space that `text` begins (or, with `at_end`, ends) with: a space, a tab,
// or one of Unicode's spaces a spreadsheet cell can hold (no-break, the typographic ones, the
// ideographic); 0 where it begins with none.
std::size_t space_length(std::string_view text, bool at_end) {
    static constexpr std::string_view SPACES[] = {
        " ",      "\t",     "\u00A0", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
        "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    if (text.empty()) return 0;
    auto byte = static_cast<unsigned char>(at_end ? text.back() : text.front());
    if (byte == ' ' || byte == '\t') return 1;
    // The others are characters of several bytes.
    if (byte < 0x80) return 0;
    for (std::string_view space : SPACES) {
        if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view trimmed_view(std::string_view text) {
    while (std::size_t length = space_length(text, false)) text.remove_prefix(length);
    while (std::size_t length = space_length(text, true)) text.remove_suffix(length);
    return text;
}

std::string trimmed(std::string_view text) {
    return std::string(trimmed_view(text));
}

std::optional<std::size_t> whole_number(std::string_view text) {
    std::string_view digits = trimmed_view(text);
    std::size_t number = 0;
    auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
    return number;
}

namespace {

// The text in the encoding the author named.
std::string given_encoding(const std::string& name, std::string& data, std::string_view text,
                           const TextStart& start, const std::string& from) {
    const std::string lower = lower_ascii(from);
    bool sixteen = lower.starts_with("utf-16") || lower.starts_with("ucs-2");
    // UTF-32's mark starts as UTF-16's little-endian one does: the converter reads it whole.
    bool thirty_two = lower.starts_with("utf-32") || lower.starts_with("ucs-4");
    if (start.encoding != TextEncoding::utf8 && start.byte_order_mark && !thirty_two)
        text.remove_prefix(2);
    if (!sixteen && !lower.starts_with("utf") && !lower.starts_with("ucs") &&
        convert_in_place(name, data, static_cast<std::size_t>(text.data() - data.data()), from))
        return std::move(data);
    std::string out = converted(name, text, from, sixteen ? 2 : thirty_two ? 4 : 1);
    // A mark the converter kept (UTF-32LE and BE name their order, and so keep it) is no text.
    if (thirty_two && out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
    return out;
}

// Text that is not UTF-8 as the spreadsheets save their plain CSV: in the system's 8-bit code
// page, Windows-1252, or on a Mac, whose CSV alone ends its lines with CR, Mac Roman.
std::string spreadsheet_code_page(const std::string& name, std::string& data, std::string_view text,
                                  std::string& note) {
    bool mac = cr_line_ends(text);
    note = std::string("is not UTF-8, so it is read as ") +
           (mac ? "Mac Roman (its lines end with CR alone, as a Mac spreadsheet's CSV)"
                : "Windows-1252, as a spreadsheet's CSV") +
           "; give --encoding=NAME if it is another";
    const std::string encoding_name = mac ? "MACINTOSH" : "WINDOWS-1252";
    if (convert_in_place(name, data, static_cast<std::size_t>(text.data() - data.data()),
                         encoding_name))
        return std::move(data);
    return converted(name, text, encoding_name, 1);
}

}  // namespace

std::string table_utf8(const std::string& name, std::string bytes,
                       const std::optional<std::string>& encoding, std::string& note) {
    std::string data = std::move(bytes);
    TextStart start = prepare_text(data);
    std::string_view text(data);
    if (encoding) return given_encoding(name, data, text, start, *encoding);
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
    return spreadsheet_code_page(name, data, text, note);
}

namespace {

// Spaces alone, of every kind a cell can hold.
bool only_spaces(std::string_view text) {
    while (!text.empty()) {
        auto byte = static_cast<unsigned char>(text[0]);
        if (byte == ' ' || byte == '\t') {
            text.remove_prefix(1);
            continue;
        }
        // Every other space is a character of several bytes.
        if (byte < 0x80) return false;
        if (std::size_t length = space_length(text, false)) {
            text.remove_prefix(length);
        } else {
            return false;
        }
    }
    return true;
}

// The line ends in `text`, LF or CRLF or CR alone; `next` is the byte after it (a CR that ends
// `text` and the LF after it are one).
int line_ends(std::string_view text, char next) {
    int count = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c == '\n') {
            ++count;
        } else if (c == '\r') {
            char after = k + 1 < text.size() ? text[k + 1] : next;
            count += after != '\n';
        }
    }
    return count;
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

// A Markdown table's line as its cells, the first `kept` of them made: the bars at either end
// dropped, "\|" a bar in a cell. Returns how many there are.
std::size_t markdown_cells(std::string_view line, std::vector<std::string>& cells,
                           std::size_t kept) {
    std::string_view rest = trimmed_view(line);
    if (rest.starts_with('|')) rest.remove_prefix(1);
    if (rest.ends_with('|') && !rest.ends_with("\\|")) rest.remove_suffix(1);
    cells.clear();
    std::size_t count = 1;
    std::string cell;
    auto end_cell = [&] {
        if (cells.size() < kept) cells.push_back(trimmed(cell));
        cell.clear();
    };
    for (std::size_t k = 0; k < rest.size(); ++k) {
        if (rest[k] == '\\' && k + 1 < rest.size() && rest[k + 1] == '|') {
            if (cells.size() < kept) cell += '|';
            ++k;
        } else if (rest[k] == '|') {
            end_cell();
            ++count;
        } else if (cells.size() < kept) {
            cell += rest[k];
        }
    }
    end_cell();
    return count;
}

// "|---|:---:|": the line under a Markdown table's headings.
bool markdown_rule(std::string_view line) {
    std::vector<std::string> cells;
    markdown_cells(line, cells, KEPT_FIELDS);
    return cells.size() >= 2 && std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
               std::string_view dashes(c);
               if (dashes.starts_with(':')) dashes.remove_prefix(1);
               if (dashes.ends_with(':')) dashes.remove_suffix(1);
               return !dashes.empty() && dashes.find_first_not_of('-') == std::string_view::npos;
           });
}

}  // namespace

TableCursor::TableCursor(std::string_view text, std::size_t from, int line, const RowLayout& layout)
    : text_(text), pos_(from), line_(line), layout_(layout) {
    special_[static_cast<unsigned char>('\r')] = true;
    special_[static_cast<unsigned char>('\n')] = true;
    if (!layout.separator.empty()) special_[static_cast<unsigned char>(layout.separator[0])] = true;
    if (layout.row_separator && !layout.row_separator->empty())
        special_[static_cast<unsigned char>((*layout.row_separator)[0])] = true;
    for (char blank : " \t" + layout.separator) blank_[static_cast<unsigned char>(blank)] = true;
}

bool TableCursor::next(TableRow& row, bool keep) {
    while (pos_ < text_.size()) {
        // Blank lines cost nothing, however many.
        if (layout_.layout != Layout::rows || !layout_.row_separator) {
            // Held in locals, so that the loop keeps them in registers.
            const char* const text = text_.data();
            const std::size_t size = text_.size();
            std::size_t at = pos_;
            int line = line_;
            while (at < size && (text[at] == '\n' || text[at] == '\r')) {
                line += text[at] == '\n' || at + 1 == size || text[at + 1] != '\n';
                ++at;
            }
            pos_ = at;
            line_ = line;
            if (pos_ >= size) return false;
        }
        bool holds = false;
        row.cut.clear();
        switch (layout_.layout) {
            case Layout::rows:
                if (!keep && skim(row, holds)) {
                    if (holds) return true;
                    continue;
                }
                holds = read_delimited(row, keep);
                break;
            case Layout::markdown:
                holds = read_markdown(row, keep);
                break;
            case Layout::cards:
                holds = read_card(row, keep);
                break;
        }
        if (holds) return true;
    }
    return false;
}

std::size_t TableCursor::count_rest(int& first_line) {
    std::size_t count = 0;
    first_line = 0;
    const std::string& separator = layout_.separator;
    // The rest one line a row, with no quote to join lines, no CR alone and no column of the
    // export's own: each line that holds anything is a row.
    if (layout_.layout == Layout::rows && !layout_.row_separator &&
        layout_.metadata_columns.empty() && separator.size() == 1 &&
        text_.find('"', pos_) == std::string_view::npos &&
        text_.find('\r', pos_) == std::string_view::npos) {
        // A byte at a time: a search call for each line would cost more than the line itself.
        const char* const end = text_.data() + text_.size();
        for (const char* at = text_.data() + pos_; at < end;) {
            while (at < end && blank_[static_cast<unsigned char>(*at)]) ++at;
            bool holds = at < end && *at != '\n';
            const char* content = at;
            while (at < end && *at != '\n') ++at;
            // Unicode's spaces hold nothing either, between separators.
            if (holds && static_cast<unsigned char>(*content) >= 0x80) {
                std::string spaces(content, at);
                std::erase(spaces, separator[0]);
                holds = !only_spaces(spaces);
            }
            if (holds && count++ == 0) first_line = line_;
            if (at < end) {
                ++line_;
                ++at;
            }
        }
        pos_ = text_.size();
        return count;
    }
    for (TableRow row; next(row, false);) {
        if (count++ == 0) first_line = row.line;
    }
    return count;
}

// A row that is one line with no quote in it, counted in one look at each of its bytes: its
// fields are its separators and one. False, with nothing read, where the row is any other.
bool TableCursor::skim(TableRow& row, bool& holds) {
    const std::string& separator = layout_.separator;
    if (layout_.row_separator || !layout_.metadata_columns.empty() || separator.size() != 1)
        return false;
    const char separator_byte = separator[0];
    const char* const end = text_.data() + text_.size();
    const char* content = nullptr;  // the first byte that is no blank
    std::size_t separators = 0;
    const char* at = text_.data() + pos_;
    // Up to the line's LF or a CR.
    for (; at < end && *at != '\n' && *at != '\r'; ++at) {
        if (*at == '"') return false;
        if (*at == separator_byte) {
            ++separators;
        } else if (content == nullptr && *at != ' ' && *at != '\t') {
            content = at;
        }
    }
    // Unicode's spaces are left to the whole reading.
    if (content != nullptr && static_cast<unsigned char>(*content) >= 0x80) return false;
    row.fields.clear();
    row.line = line_;
    row.columns = 1 + separators;
    row.quoted_fields = 0;
    holds = content != nullptr;
    // A CR alone ends a line too; a CR before the LF is the line end's own. A CR that ends the
    // text starts no line.
    if (at < end && *at == '\r' && at + 1 < end && at[1] == '\n') ++at;
    if (at < end && !(*at == '\r' && at + 1 == end)) ++line_;
    pos_ = static_cast<std::size_t>(std::min(at + 1, end) - text_.data());
    return true;
}

// Whether the quote at `open` is closed by a later one: read so, a quote that never closes
// would take every row after it, and it is text instead. Once one never closes, none after it
// does, so a table of such quotes is looked through once.
bool TableCursor::closes(std::size_t open) {
    if (open >= unclosed_from_) return false;
    for (std::size_t at = open + 1;;) {
        std::size_t quote = text_.find('"', at);
        if (quote == std::string_view::npos) {
            unclosed_from_ = open;
            return false;
        }
        if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
            at = quote + 2;
            continue;
        }
        return true;
    }
}

std::size_t fitting_bytes(std::string_view more, std::size_t kept) {
    std::size_t room = MOST_FIELD_BYTES - std::min(kept, MOST_FIELD_BYTES);
    if (more.size() <= room) return more.size();
    while (room > 0 && (static_cast<unsigned char>(more[room]) & 0xC0) == 0x80) --room;
    return room;
}

void append_within(std::string& field, std::string_view more, std::size_t& bytes) {
    const bool whole = bytes == field.size();
    bytes += more.size();
    if (whole) field.append(more.substr(0, fitting_bytes(more, field.size())));
}

void TableCursor::FieldParts::take(std::string_view part) {
    if (part.empty()) return;
    if (!content) content = !only_spaces(part);
    if (field != nullptr) {
        append_within(*field, part, bytes);
    } else {
        bytes += part.size();
    }
}

// A quoted field's text, each quote written twice taken once.
void TableCursor::read_quoted(FieldParts& parts) {
    ++pos_;
    for (;;) {
        std::size_t close = text_.find('"', pos_);
        std::string_view part = text_.substr(pos_, close - pos_);
        line_ += line_ends(part, '"');
        parts.take(part);
        if (close + 1 < text_.size() && text_[close + 1] == '"') {
            parts.take("\"");
            parts.quote = true;
            pos_ = close + 2;
            continue;
        }
        pos_ = close + 1;
        return;
    }
}

bool TableCursor::read_unquoted(FieldParts& parts, bool keep, std::size_t& row_ends) {
    const std::string_view separator = layout_.separator;
    row_ends = 0;
    while (pos_ < text_.size()) {
        std::size_t stop = pos_;
        while (stop < text_.size() && !special_[static_cast<unsigned char>(text_[stop])]) ++stop;
        std::string_view part = text_.substr(pos_, stop - pos_);
        // Counted for the separator's choice alone, where no field is made.
        if (!keep && !parts.quote) parts.quote = part.find('"') != std::string_view::npos;
        parts.take(part);
        pos_ = stop;
        if (pos_ >= text_.size()) break;
        if (separator.size() == 1 ? text_[pos_] == separator[0]
                                  : text_.substr(pos_).starts_with(separator))
            return true;
        if ((row_ends = row_end(text_, pos_, layout_.row_separator)) > 0) break;
        // A line end inside a row that another separator ends, or part of a separator.
        line_ += line_ends(text_.substr(pos_, 1), pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0');
        parts.take(text_.substr(pos_, 1));
        ++pos_;
    }
    return false;
}

// Empty fields one after another, as a row of commas holds, at a byte's cost each.
void TableCursor::skip_empty_fields(TableRow& row, bool keep, std::size_t& index) {
    const std::string_view separator = layout_.separator;
    while (separator.size() == 1 && pos_ < text_.size() && text_[pos_] == separator[0] &&
           (layout_.metadata_columns.empty() ||
            !layout_.metadata_columns.contains(static_cast<int>(index)))) {
        if (keep && row.fields.size() < layout_.kept_fields) row.fields.emplace_back();
        ++row.columns;
        ++index;
        ++pos_;
    }
}

// Fields parted by the separator, the row ended by the row separator or a line end, quotes
// where spreadsheets put them. True when the row holds anything.
bool TableCursor::read_delimited(TableRow& row, bool keep) {
    row.fields.clear();
    row.columns = 0;
    row.quoted_fields = 0;
    row.line = line_;
    bool holds = false;
    std::size_t index = 0;  // of the field, counting the export's own columns
    for (;;) {
        const bool own = !layout_.metadata_columns.empty() &&
                         layout_.metadata_columns.contains(static_cast<int>(index));
        FieldParts parts;
        if (keep && !own && row.fields.size() < layout_.kept_fields)
            parts.field = &row.fields.emplace_back();
        if (pos_ < text_.size() && text_[pos_] == '"' && closes(pos_)) read_quoted(parts);
        // Text after a closing quote is kept, as spreadsheets keep it.
        std::size_t row_ends = 0;
        const bool field_ends = read_unquoted(parts, keep, row_ends);
        if (parts.field != nullptr && parts.bytes > parts.field->size())
            row.cut.emplace_back(row.fields.size() - 1, parts.bytes);
        if (!own) {
            holds = holds || parts.content;
            row.quoted_fields += parts.quote;
            ++row.columns;
        }
        ++index;
        if (field_ends) {
            pos_ += layout_.separator.size();
            skip_empty_fields(row, keep, index);
            continue;
        }
        if (row_ends > 0) {
            line_ += layout_.row_separator
                         ? line_ends(text_.substr(pos_, row_ends),
                                     pos_ + row_ends < text_.size() ? text_[pos_ + row_ends] : '\0')
                         : 1;
            pos_ += row_ends;
        }
        return holds;
    }
}

std::string_view TableCursor::take_line() {
    std::size_t end = std::min(text_.find_first_of("\r\n", pos_), text_.size());
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n' && (pos_ == end || text_[end] == '\r')) ++pos_;
    if (end < text_.size()) ++line_;
    return line;
}

namespace {

// Each field of a row made whole kept to its first MOST_FIELD_BYTES, as a delimited row's are.
void keep_within(TableRow& row) {
    for (std::size_t k = 0; k < row.fields.size(); ++k) {
        if (row.fields[k].size() <= MOST_FIELD_BYTES) continue;
        std::string kept;
        std::size_t bytes = 0;
        append_within(kept, row.fields[k], bytes);
        row.fields[k] = std::move(kept);
        row.cut.emplace_back(k, bytes);
    }
}

}  // namespace

bool TableCursor::read_markdown(TableRow& row, bool keep) {
    row.line = line_;
    row.quoted_fields = 0;
    std::string_view line = take_line();
    if (trimmed_view(line).empty()) return false;
    row.columns = markdown_cells(line, row.fields, keep ? layout_.kept_fields : 0);
    keep_within(row);
    return true;
}

// Each card's first separator parts the term from its definition; the line ends within are
// spaces on the board. A card's first line is its line.
bool TableCursor::read_card(TableRow& row, bool keep) {
    row.line = line_;
    row.quoted_fields = 0;
    std::string card;
    while (pos_ < text_.size()) {
        std::string_view line = take_line();
        if (only_spaces(line)) break;
        if (!card.empty()) card += '\n';
        card += line;
    }
    if (card.empty()) return false;
    std::size_t at = card.find(layout_.separator);
    row.columns = at == std::string::npos ? 1 : 2;
    row.fields.clear();
    if (keep) {
        if (at == std::string::npos) {
            row.fields.push_back(std::move(card));
        } else {
            row.fields.push_back(card.substr(0, at));
            row.fields.push_back(card.substr(at + layout_.separator.size()));
        }
        keep_within(row);
    }
    return true;
}

std::vector<TableRow> split_rows(std::string_view text, std::size_t from, int line,
                                 std::string_view separator,
                                 const std::optional<std::string>& row_separator) {
    RowLayout layout;
    layout.separator = std::string(separator);
    layout.row_separator = row_separator;
    TableCursor cursor(text, from, line, layout);
    std::vector<TableRow> rows;
    for (TableRow row; cursor.next(row);) rows.push_back(row);
    return rows;
}

namespace {

// The table's first rows, which say how it is laid out (its separator, how many columns most
// rows have, whether its cards run over lines): up to a line end past its first MiB, so that a
// long table is looked at once, when its rows are read.
std::string_view first_rows(std::string_view text, std::size_t from) {
    constexpr std::size_t SAMPLE = 1 << 20;
    if (text.size() - from <= SAMPLE) return text;
    std::size_t end = text.find('\n', from + SAMPLE);
    return text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
}

struct Choice {
    std::string separator;
    std::string tied_with;
};

// The column count most rows have (the larger where two counts tie), and how many rows have it.
std::pair<std::size_t, int> usual_width(const std::map<std::size_t, int>& rows_of_width) {
    std::pair<std::size_t, int> usual{0, 0};
    for (const auto& [width, rows] : rows_of_width) {
        if (rows >= usual.second) usual = {width, rows};
    }
    return usual;
}

// How well a separator parts the rows: the lines that share the column count most lines have
// (more columns win a tie), and then the fewer quotes left inside fields, as a separator that
// cuts through quoted fields leaves them. Counted, nothing made.
std::pair<int, int> fit(std::string_view text, std::size_t from, int line,
                        const RowLayout& layout) {
    std::map<std::size_t, int> counts;
    int quotes = 0;
    TableCursor cursor(text, from, line, layout);
    for (TableRow row; cursor.next(row, false);) {
        ++counts[row.columns];
        quotes += row.quoted_fields;
    }
    auto [columns, lines] = usual_width(counts);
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
        RowLayout layout;
        layout.separator = candidate;
        layout.row_separator = row_separator;
        std::pair<int, int> score = fit(text, from, line, layout);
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
    std::optional<std::string> row_separator = options.row_separator;
    if (row_separator == BLANK_LINE) row_separator.reset();
    Choice choice = choose_separator(first_rows(text, headers.end), headers.end, headers.lines + 1,
                                     row_separator);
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

// Whether the text is cards of several lines with blank lines between: most cards hold a
// separator, and in some of them a line holds none (a card that holds none is a row to name).
bool blank_line_cards(const Table& table) {
    TableCursor cursor(first_rows(table.text, table.from), table.from, table.line, table.layout);
    bool several_lines = false;
    std::size_t cards = 0, parted_cards = 0;
    const std::string& separator = table.layout.separator;
    for (TableRow card; cursor.next(card);) {
        ++cards;
        if (card.fields.size() < 2) continue;
        ++parted_cards;
        const std::string whole = card.fields[0] + separator + card.fields[1];
        std::size_t lines = 0, parted = 0;
        for (std::size_t at = 0; at <= whole.size();) {
            std::size_t end = std::min(whole.find('\n', at), whole.size());
            ++lines;
            if (whole.substr(at, end - at).find(separator) != std::string::npos) ++parted;
            at = end + 1;
        }
        several_lines = several_lines || parted < lines;
    }
    return several_lines && parted_cards >= 2 && 2 * parted_cards >= cards;
}

// The first row that holds anything, and whether it is the only one.
std::optional<TableRow> only_row(const Table& table) {
    TableCursor cursor(table);
    TableRow first, second;
    if (!cursor.next(first, false) || cursor.next(second, false)) return std::nullopt;
    return first;
}

// A study-set export may put ";" between its rows: one long row of texts that end in it. True
// when its rows are taken so. Where ";" itself was taken to part the columns, the study set's
// default parts them with a comma.
bool split_study_set(Table& table, const TableRow& row) {
    RowLayout layout = table.layout;
    layout.separator = table.layout.separator == ";" ? "," : table.layout.separator;
    layout.row_separator = ";";
    TableCursor cursor(table.text, table.from, table.line, layout);
    std::size_t rows = 0;
    bool pairs = true;
    for (TableRow split; pairs && cursor.next(split, false); ++rows) pairs = split.columns == 2;
    pairs = pairs && rows > 1;
    if (pairs) {
        table.layout = layout;
        table.notes.push_back(Problem{table.name, row.line, Severity::note,
                                      "holds one line of texts separated by \";\", so \";\" is "
                                      "taken to end each row; give --row-separator=TEXT to say "
                                      "otherwise",
                                      ""});
    } else {
        table.notes.push_back(Problem{table.name, row.line, Severity::note,
                                      "holds one row of " + std::to_string(row.columns) +
                                          " columns; if its rows are separated by something "
                                          "other than line ends, say what with "
                                          "--row-separator=TEXT",
                                      ""});
    }
    return pairs;
}

// As the author says, as the export's header says, or whether a field of the first rows
// plainly holds HTML.
void decide_html(Table& table, const TableHeaders& headers, const ImportOptions& options) {
    if (options.html || headers.html) {
        table.html = options.html ? *options.html : *headers.html;
        return;
    }
    TableCursor cursor(table);
    int looked_at = 0;
    for (TableRow row; looked_at < 1000 && cursor.next(row); ++looked_at) {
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

// A Markdown pipe table: its headings, then its rule; false where the text is none. The rows
// are read from after the rule.
bool markdown_table(Table& table) {
    std::string_view text = table.text;
    std::vector<std::string_view> lines;
    std::vector<std::size_t> ends;
    std::vector<int> numbers;
    int number = 0;
    for (std::size_t at = 0; at < text.size() && lines.size() < 2;) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        ++number;
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (trimmed_view(line).empty() && lines.empty()) continue;
        lines.push_back(line);
        ends.push_back(std::min(at, text.size()));
        numbers.push_back(number);
    }
    if (lines.size() < 2 || trimmed_view(lines[0]).find('|') == std::string_view::npos ||
        !markdown_rule(lines[1]))
        return false;
    markdown_cells(lines[0], table.columns, KEPT_FIELDS);
    table.layout.layout = Layout::markdown;
    table.from = ends[1];
    table.line = numbers[1] + 1;
    return true;
}

}  // namespace

std::string& MadeRows::room(std::size_t bytes) {
    constexpr std::size_t BLOCK = 1 << 20;
    if (blocks_.empty() || blocks_.back().size() + bytes > blocks_.back().capacity()) {
        if (!blocks_.empty()) size_ += blocks_.back().size();
        blocks_.emplace_back().reserve(std::max(BLOCK, bytes));
    }
    return blocks_.back();
}

namespace {

// The bytes a made row writes otherwise: a quote twice, a tab or line end as a space.
constexpr std::array<bool, 256> CHANGED = [] {
    std::array<bool, 256> changed{};
    for (unsigned char c : {'\t', '\n', '\r', '"'}) changed[c] = true;
    return changed;
}();

}  // namespace

void MadeRows::add(const std::vector<std::string>& fields, long line, const FieldCuts& cut_fields) {
    std::size_t bytes = 1;
    for (const std::string& field : fields) bytes += field.size() + 3;
    std::string& text = room(static_cast<std::size_t>(std::max(0L, line - line_)) + bytes + 2);
    for (; line_ < line; ++line_) text += '\n';
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) text += '\t';
        text += '"';
        // Appended a run at a time, between the bytes that change.
        const char* run = fields[k].data();
        const char* const end = run + fields[k].size();
        for (const char* at = run; at < end; ++at) {
            if (!CHANGED[static_cast<unsigned char>(*at)]) continue;
            text.append(run, at);
            text += *at == '"' ? "\"\"" : " ";
            run = at + 1;
        }
        text.append(run, end);
        text += '"';
    }
    if (fields.empty()) text += "\"\"";
    text += '\n';
    if (!cut_fields.empty()) cut[static_cast<int>(line_)] = cut_fields;
    ++line_;
    ++rows;
}

void add_pair(MadeRows& rows, const GatheredText& prompt, const GatheredText& answer, bool html,
              long line) {
    FieldCuts cut;
    if (prompt.cut()) cut.emplace_back(0, prompt.bytes);
    if (answer.cut()) cut.emplace_back(1, answer.bytes);
    rows.add({field_text(prompt.text, html).text, field_text(answer.text, html).text}, line, cut);
}

std::string MadeRows::take() {
    if (blocks_.size() == 1) {  // one long row, as often as not: not copied again
        std::string text = std::move(blocks_.front());
        blocks_.clear();
        size_ = 0;
        return text;
    }
    std::string text;
    text.reserve(size_ + (blocks_.empty() ? 0 : blocks_.back().size()));
    for (; !blocks_.empty(); blocks_.pop_front()) text += blocks_.front();
    size_ = 0;
    return text;
}

namespace {

// Text in UTF-16 or UTF-32 that says so with its byte-order mark.
bool wide_with_mark(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
           bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4));
}

// UTF-32 with its mark, in either order: of the formats, only JSON is written so.
bool utf32_with_mark(std::string_view bytes) {
    return bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
           bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4));
}

// The encoding wide text with a mark is in, for the converter: UTF-32's named, UTF-16's found.
std::optional<std::string> wide_encoding(std::string_view bytes) {
    if (utf32_with_mark(bytes)) return "UTF-32";
    return std::nullopt;
}

// Whether wide text starts as JSON does: its first characters alone are decoded to tell, so
// that a wide table that is not JSON is decoded once, not twice.
bool wide_json_start(const std::string& name, std::string_view bytes) {
    std::string note;
    try {
        return json_start(
            table_utf8(name, std::string(bytes.substr(0, 4096)), wide_encoding(bytes), note));
    } catch (const Failure&) {
        return false;  // a character cut at the end of the first bytes: no JSON would start so
    }
}

// A format read into rows of its own making, a tab-separated text: the bytes it came from are let
// go before the rows are joined, and how it was read is noted.
void take_made_rows(Table& table, MadeRows rows, std::string& bytes, std::string note) {
    bytes.clear();
    bytes.shrink_to_fit();
    table.cut = std::move(rows.cut);
    table.text = rows.take();
    table.layout.separator = "\t";
    table.notes.push_back(Problem{table.name, 0, Severity::note, std::move(note), ""});
}

// The rows a format's reader left out, said and counted.
void take_left_out(Table& table, std::vector<Problem>& left_out) {
    for (Problem& problem : left_out) {
        table.left_out_lines.push_back(problem.line);
        table.notes.push_back(std::move(problem));
    }
}

// A bank's questions left out: the first said, all counted.
void take_left_out(Table& table, LeftOut& left_out) {
    take_left_out(table, left_out.named);
    table.left_out_lines.insert(table.left_out_lines.end(), left_out.more.begin(),
                                left_out.more.end());
}

// A workbook's sheet, as rows made from its parts; false for any other file.
bool read_workbook(Table& table, std::string& bytes, const ImportOptions& options) {
    if (!workbook_kind(table.name, bytes)) return false;
    std::string note;
    std::vector<Problem> left_out;
    MadeRows rows = workbook_text(table.name, bytes, options.sheet, note, left_out);
    take_made_rows(table, std::move(rows), bytes, note);
    take_left_out(table, left_out);
    // A cell holds text, not HTML, unless the author says otherwise.
    table.html = options.html.value_or(false);
    return true;
}

// A deck's notes, as rows made from the package's collection; false for any other file.
bool read_deck_package(Table& table, std::string& bytes, const ImportOptions& options) {
    if (!deck_package_kind(table.name, bytes)) return false;
    std::string note;
    MadeRows rows = deck_package_text(table.name, bytes, table.columns, note);
    take_made_rows(table, std::move(rows), bytes, note);
    // Its fields are HTML, as the app keeps them.
    table.html = options.html.value_or(true);
    return true;
}

// A bank's matching questions, each a group of rows: a quiz of its own. Its questions left out
// are said and counted; its reader takes the markup out of the fields itself.
using BankText = MadeRows (*)(const std::string&, std::string_view, RowGroups&, LeftOut&);

void take_bank(Table& table, std::string& bytes, std::string_view text, BankText reader,
               const char* note) {
    LeftOut left_out;
    MadeRows rows = reader(table.name, text, table.groups, left_out);
    take_made_rows(table, std::move(rows), bytes, note);
    take_left_out(table, left_out);
    table.html = false;
}

bool read_qti_package(Table& table, std::string& bytes, const ImportOptions&) {
    if (!qti_package_kind(table.name, bytes)) return false;
    take_bank(table, bytes, bytes, qti_package_text,
              "is a QTI 2.1 content package: each match interaction a quiz, its correct pairs the "
              "items, each row named by its place");
    return true;
}

bool read_gift(Table& table, std::string& bytes, const ImportOptions& options) {
    if (!gift_kind(table.name, bytes)) return false;
    std::string note;
    std::string text = table_utf8(table.name, std::move(bytes), options.encoding, note);
    take_bank(table, text, text, gift_text,
              "is a question bank in GIFT: each matching question a quiz, its pairs the items");
    return true;
}

bool read_moodle_xml(Table& table, std::string& bytes, const ImportOptions&) {
    if (!moodle_xml_kind(table.name, bytes)) return false;
    take_bank(table, bytes, bytes, moodle_xml_text,
              "is a question bank in Moodle XML: each matching question a quiz, its pairs the "
              "items");
    return true;
}

// A JSON list of lists or of objects; false for any other file. JSON saved as UTF-16 or UTF-32
// with its mark (Notepad's "Unicode") is JSON all the same.
bool read_json(Table& table, std::string& bytes, const ImportOptions& options) {
    if (!json_start(bytes) && wide_with_mark(bytes) && wide_json_start(table.name, bytes)) {
        std::string note;
        std::optional<std::string> encoding = wide_encoding(bytes);
        bytes = table_utf8(table.name, std::move(bytes), encoding, note);
    }
    if (!json_start(bytes)) return false;
    std::vector<Problem> left_out;
    MadeRows rows = json_cards(table.name, bytes, table.columns, left_out);
    take_made_rows(table, std::move(rows), bytes,
                   table.columns.empty()
                       ? "is a JSON list of lists: each a row"
                       : "is a JSON list of objects: each a row, their keys the columns");
    take_left_out(table, left_out);
    // A card's every value is its own (no separator stands unquoted in one), so a card with
    // more keys than others is no fault: its width is not looked at.
    decide_html(table, TableHeaders{}, options);
    return true;
}

// Rows, or cards of several lines with a blank line between them.
void choose_row_layout(Table& table, const TableHeaders& headers, const ImportOptions& options) {
    const std::string& text = table.text;
    if (options.row_separator == BLANK_LINE) {
        table.layout.layout = Layout::cards;
        table.layout.row_separator.reset();
        return;
    }
    if (options.row_separator ||
        !might_be_cards(first_rows(text, headers.end), headers.end, table.layout.separator))
        return;
    table.layout.layout = Layout::cards;
    if (!blank_line_cards(table)) {
        table.layout.layout = Layout::rows;
        return;
    }
    TableCursor cursor(table);
    TableRow first;
    cursor.next(first, false);
    table.notes.push_back(Problem{
        table.name, first.line, Severity::note,
        "holds cards of several lines with a blank line between them, so a blank line is taken "
        "to end each row; give --row-separator=TEXT to say otherwise",
        ""});
}

// The columns a flashcard export's headers name, and the width most rows have.
void name_columns(Table& table, const TableHeaders& headers) {
    table.layout.metadata_columns = headers.metadata_columns;
    if (!headers.columns.empty()) {
        RowLayout named;
        named.separator = table.layout.separator;
        named.metadata_columns = headers.metadata_columns;
        TableCursor cursor(headers.columns, 0, 1, named);
        TableRow row;
        if (cursor.next(row)) {
            for (const std::string& column : row.fields)
                table.columns.push_back(field_text(column, false).text);
        }
    }
    std::map<std::size_t, int> widths;
    TableCursor cursor(first_rows(table.text, table.from), table.from, table.line, table.layout);
    for (TableRow row; cursor.next(row, false);) ++widths[row.columns];
    table.width = usual_width(widths).first;
}

// A table of text: delimited rows, cards, a Markdown table or a flashcard export.
bool read_text(Table& table, std::string& bytes, const ImportOptions& options) {
    const std::string& name = table.name;
    std::string encoding_note;
    table.text = table_utf8(name, std::move(bytes), options.encoding, encoding_note);
    const std::string& text = table.text;
    if (!encoding_note.empty())
        table.notes.push_back(Problem{name, 0, Severity::note, encoding_note, ""});
    if (!options.separator && !options.row_separator && markdown_table(table)) {
        table.notes.push_back(Problem{name, 0, Severity::note,
                                      "is a Markdown table: its first row names the columns", ""});
        table.width = table.columns.size();
        decide_html(table, TableHeaders{}, options);
        return true;
    }
    TableHeaders headers = read_headers(name, text);
    Separator separator = choose_column_separator(name, text, headers, options);
    table.from = headers.end;
    table.line = headers.lines + 1;
    table.layout.separator = separator.text;
    table.layout.row_separator = options.row_separator;
    choose_row_layout(table, headers, options);
    bool semicolon_given = separator.text == ";" && (options.separator || headers.separator);
    // A flashcard export says how it is laid out: one note is one row.
    bool flashcard = headers.html || !headers.metadata_columns.empty() ||
                     !headers.columns.empty() || (headers.separator && !text.starts_with("sep="));
    if (!options.row_separator && !semicolon_given && !flashcard &&
        table.layout.layout == Layout::rows) {
        std::optional<TableRow> only = only_row(table);
        if (only && only->columns > 2 && split_study_set(table, *only)) separator.tie_note.clear();
    }
    if (!separator.tie_note.empty())
        table.notes.push_back(Problem{name, 0, Severity::note, separator.tie_note, ""});
    name_columns(table, headers);
    decide_html(table, headers, options);
    return true;
}

// Each format's reader, in the list's order.
using Reader = bool (*)(Table&, std::string&, const ImportOptions&);
constexpr Reader READERS[] = {
#define QUORVANE_FORMAT(name, signature, extensions, what, to_do) read_##name,
#include "authoring/formats.def"
#undef QUORVANE_FORMAT
};
static_assert(std::size(READERS) == std::size(TABLE_FORMATS));

// Before the first format that is not an archive: a file that is no table is refused.
void refuse_what_is_no_table(const Table& table, std::string_view bytes,
                             const ImportOptions& options) {
    if (options.sheet)
        throw Failure(table.name, 0,
                      "is no workbook; --sheet goes with a workbook's " +
                          std::string(table_format("workbook").extensions));
    // UTF-32 is no table, unless it is JSON.
    if (!options.encoding && utf32_with_mark(bytes) && wide_json_start(table.name, bytes)) return;
    if (auto refusal = binary_refusal(table.name, bytes, options.encoding.has_value()))
        throw Failure(table.name, 0, *refusal + "; nothing was written");
}

}  // namespace

Table read_table(const std::string& name, std::string&& bytes, const ImportOptions& options) {
    Table table;
    table.name = name;
    // --columns may name any column: every one is kept.
    if (options.columns) table.layout.kept_fields = std::numeric_limits<std::size_t>::max();
    bool refused = false;
    for (std::size_t k = 0; k < std::size(READERS); ++k) {
        if (!TABLE_FORMATS[k].zip && !std::exchange(refused, true))
            refuse_what_is_no_table(table, bytes, options);
        if (READERS[k](table, bytes, options)) return table;
    }
    throw Failure(name, 0, "is no table the importer reads; nothing was written");
}

}  // namespace quorvane
