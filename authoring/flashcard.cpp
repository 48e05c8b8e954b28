// What flashcard apps put in their text exports: header lines, HTML, sounds and cloze marks.
// Every step is one pass over the text, so a hostile field costs no more than its length.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "authoring/importing.h"
#include "console/console.h"

namespace quorvane {

namespace {

// Names and texts held in the table itself, not pointed to: the table needs no relocation when
// the program starts, and stays in pages every process shares.
struct Entity {
    char name[32];
    char text[8];
};

// Every named character reference of HTML, generated from the WHATWG list at build time.
const Entity ENTITIES[] = {
#include "html_entities.inc"
};

// The longest name, "CounterClockwiseContourIntegral", and its ';'.
constexpr std::size_t LONGEST_REFERENCE = 33;

const char* entity_text(std::string_view name) {
    auto found = std::lower_bound(
        std::begin(ENTITIES), std::end(ENTITIES), name,
        [](const Entity& e, std::string_view n) { return std::string_view(e.name) < n; });
    return found != std::end(ENTITIES) && std::string_view(found->name) == name ? found->text
                                                                                : nullptr;
}

bool letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The tags of formatted text, as the apps' editors write them.
bool common_tag(std::string_view name) {
    static const char* const TAGS[] = {
        "a",    "b",   "big",   "blockquote", "br",    "code", "div",    "em",
        "font", "h1",  "h2",    "h3",         "hr",    "i",    "img",    "li",
        "ol",   "p",   "pre",   "s",          "small", "span", "strike", "strong",
        "sub",  "sup", "table", "td",         "tr",    "u",    "ul"};
    std::string lowered = lower_ascii(std::string(name));
    return std::any_of(std::begin(TAGS), std::end(TAGS),
                       [&](const char* tag) { return lowered == tag; });
}

// The tag's name at `at` (just after '<' and any '/'), as far as letters and digits go.
std::string_view tag_name(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && end - at < 12 &&
           (letter(text[end]) || (text[end] >= '0' && text[end] <= '9')))
        ++end;
    return text.substr(at, end - at);
}

// The reference at `at` ('&'): its length and text, or 0 when it is none.
std::size_t reference_at(std::string_view text, std::size_t at, std::string& out) {
    std::size_t end = at + 1;
    while (end < text.size() && end - at <= LONGEST_REFERENCE && text[end] != ';' &&
           (letter(text[end]) || (text[end] >= '0' && text[end] <= '9') || text[end] == '#'))
        ++end;
    if (end >= text.size() || text[end] != ';' || end == at + 1) return 0;
    std::string_view name = text.substr(at + 1, end - at - 1);
    if (name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        unsigned long code = 0;
        auto [rest, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size())
            return 0;
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        append_utf8(out, static_cast<char32_t>(code));
        return end - at + 1;
    }
    const char* decoded = entity_text(name);
    if (decoded == nullptr) return 0;
    out += decoded;
    return end - at + 1;
}

// "[sound:x.mp3]" is a recording the app plays; "{{c1::answer::hint}}" a gap, whose answer
// is the text.
std::string without_sounds_and_gaps(std::string_view text, bool& sound) {
    std::string out;
    // Marks that never close are text; the last closing ones tell without searching again.
    const std::size_t last_bracket = text.rfind(']');
    const std::size_t last_braces = text.rfind("}}");
    std::size_t i = 0;
    while (i < text.size()) {
        if (last_bracket != std::string_view::npos && i < last_bracket &&
            text.substr(i).starts_with("[sound:")) {
            std::size_t end = text.find(']', i);
            if (end != std::string_view::npos) {
                i = end + 1;
                sound = true;
                continue;
            }
        }
        if (last_braces != std::string_view::npos && i < last_braces &&
            text.substr(i).starts_with("{{c")) {
            std::size_t digits = i + 3;
            while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
            std::size_t end = text.find("}}", digits);
            if (digits > i + 3 && text.substr(digits).starts_with("::") &&
                end != std::string_view::npos) {
                std::string_view inside = text.substr(digits + 2, end - digits - 2);
                out += inside.substr(0, inside.find("::"));
                i = end + 2;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// The text without its tags; tags that break a line part words.
std::string without_tags(std::string_view text, bool& image) {
    std::string out;
    std::size_t close = 0;  // the next '>' at or after i, found once for every '<' before it
    bool closed = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool opens = text[i] == '<' && i + 1 < text.size() &&
                     (letter(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!');
        if (!opens) {
            out += text[i];
            continue;
        }
        if (closed && close <= i) {
            close = text.find('>', i);
            closed = close != std::string_view::npos;
        }
        if (!closed) {
            out += text.substr(i);
            break;
        }
        std::string name = lower_ascii(std::string(tag_name(text, i + 1 + (text[i + 1] == '/'))));
        if (name == "img") image = true;
        if (name == "br" || name == "div" || name == "p" || name == "li" || name == "tr" ||
            name == "hr" ||
            (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))
            out += ' ';
        i = close;
    }
    return out;
}

}  // namespace

TableHeaders read_headers(const std::string& name, std::string_view text) {
    TableHeaders headers;
    std::size_t pos = 0;
    // A spreadsheet's "sep=;" first line names the separator, and is no row.
    if (text.starts_with("sep=") && text.size() >= 5 &&
        (text.size() == 5 || text[5] == '\r' || text[5] == '\n')) {
        headers.separator = std::string(1, text[4]);
        headers.lines = 1;
        pos = 5;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    while (pos < text.size() && text[pos] == '#') {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::size_t colon = line.find(':');
        std::string key =
            lower_ascii(trimmed(line.substr(1, colon == std::string_view::npos ? 0 : colon - 1)));
        bool header =
            colon != std::string_view::npos && !key.empty() &&
            std::all_of(key.begin(), key.end(), [](char c) { return letter(c) || c == ' '; });
        if (!header) break;
        std::string value = std::string(line.substr(colon + 1));
        ++headers.lines;
        if (key == "separator") {
            headers.separator = separator_named(trimmed(value));
            if (!headers.separator) {
                throw Failure(name, headers.lines,
                              "the separator \"" + printable(value) +
                                  "\" cannot part columns; name tab, comma, semicolon, pipe or "
                                  "space, or give any text without quotes");
            }
        } else if (key == "html") {
            headers.html = lower_ascii(trimmed(value)) == "true";
        } else if (key == "columns") {
            headers.columns = value;
        } else if (key.ends_with(" column")) {
            int column = 0;
            std::string digits = trimmed(value);
            auto [rest, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), column);
            if (error == std::errc() && rest == digits.data() + digits.size() && column >= 1)
                headers.metadata_columns.insert(column - 1);
        }
        pos = end == std::string_view::npos ? text.size() : end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    headers.end = pos;
    return headers;
}

bool holds_html(std::string_view field) {
    std::string ignored;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '<' && i + 1 < field.size()) {
            std::size_t at = i + 1 + (field[i + 1] == '/');
            std::string_view name = tag_name(field, at);
            std::size_t after = at + name.size();
            if (!name.empty() && common_tag(name) && after < field.size() &&
                (field[after] == '>' || field[after] == ' ' || field[after] == '/'))
                return true;
        }
        if (field[i] == '&' && reference_at(field, i, ignored) > 0) return true;
    }
    return false;
}

std::string decode_entities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t length = text[i] == '&' ? reference_at(text, i, out) : 0;
        if (length == 0) {
            out += text[i];
        } else {
            i += length - 1;
        }
    }
    return out;
}

FieldText field_text(std::string_view field, bool html) {
    FieldText result;
    bool sound = false;
    std::string text = without_sounds_and_gaps(field, sound);
    bool image = false;
    if (html) text = decode_entities(without_tags(text, image));
    std::string squeezed;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // In a quiz file a zero byte could make it look like UTF-16, and Ctrl+Z would end it.
        if ((byte < 0x20 && c != ' ') || byte == 0x7F) continue;
        if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
        squeezed += c;
    }
    // A byte-order mark at a quiz file's start would be taken for the file's own.
    std::string unmarked;
    std::string_view rest(squeezed);
    for (std::size_t at; (at = rest.find("\xEF\xBB\xBF")) != std::string_view::npos;) {
        unmarked += rest.substr(0, at);
        rest.remove_prefix(at + 3);
    }
    unmarked += rest;
    result.text = trimmed(unmarked);
    result.image_only = image && result.text.empty();
    result.sound_only = sound && !image && result.text.empty();
    return result;
}

}  // namespace quorvane
