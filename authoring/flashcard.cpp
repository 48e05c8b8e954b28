// What flashcard apps put in their text exports: header lines, HTML, sounds and cloze marks.
// Every step is one pass over the text, so a hostile field costs no more than its length.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "authoring/importing.h"
#include "console/console.h"
#include "console/utf8.h"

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
            // Searched for only where a gap opens, so that marks that open none cost nothing.
            bool opens = digits > i + 3 && text.substr(digits).starts_with("::");
            std::size_t end = opens ? text.find("}}", digits) : std::string_view::npos;
            if (end != std::string_view::npos) {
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

// One "#key:value" header line's meaning.
void take_header(const std::string& name, const std::string& key, const std::string& value,
                 TableHeaders& headers) {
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
        std::size_t column = whole_number(value).value_or(0);
        if (column >= 1 && column <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
            headers.metadata_columns.insert(static_cast<int>(column - 1));
    }
}

// Past the line end at `pos`, CR, LF or both.
std::size_t past_line_end(std::string_view text, std::size_t pos) {
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return pos;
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
        pos = past_line_end(text, 5);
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
        ++headers.lines;
        take_header(name, key, std::string(line.substr(colon + 1)), headers);
        pos = past_line_end(text, end == std::string_view::npos ? text.size() : end);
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

namespace {

struct Gap {
    std::size_t begin = 0, end = 0;  // of the whole mark
    int number = 0;
    std::string_view text, hint;
};

// Every gap "{{cN::text}}" or "{{cN::text::hint}}", in one pass.
std::vector<Gap> gaps_in(std::string_view field) {
    std::vector<Gap> gaps;
    const std::size_t last_braces = field.rfind("}}");
    if (last_braces == std::string_view::npos) return gaps;
    for (std::size_t i = field.find("{{c"); i != std::string_view::npos && i < last_braces;
         i = field.find("{{c", i)) {
        std::size_t digits = i + 3;
        int number = 0;
        while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9' &&
               digits < i + 12) {
            number = number * 10 + (field[digits] - '0');
            ++digits;
        }
        std::size_t end = digits > i + 3 && field.substr(digits).starts_with("::")
                              ? field.find("}}", digits + 2)
                              : std::string_view::npos;
        if (end == std::string_view::npos) {
            i += 3;
            continue;
        }
        std::string_view inside = field.substr(digits + 2, end - digits - 2);
        std::size_t parted = inside.find("::");
        Gap gap{i, end + 2, number, inside.substr(0, parted), {}};
        if (parted != std::string_view::npos) gap.hint = inside.substr(parted + 2);
        gaps.push_back(gap);
        i = end + 2;
    }
    return gaps;
}

// Where each gap stood, in the note's text once it is made board text, so that each card's
// prompt is made from the words around its gap alone and a long note costs one pass.
const std::string MARK = "\uE000";

std::vector<char32_t> characters_of(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Character c = utf8_at(text, at);
        if (c.length == 0) {
            out.push_back(static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        out.push_back(c.code);
        at += c.length;
    }
    return out;
}

std::string text_of(const std::vector<char32_t>& characters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) append_utf8(out, characters[k]);
    return out;
}

// The words before a gap, the gap and the words after, cut down to `room` columns from the
// longer side, with "…" where words were cut away (`cut_before` and `cut_after` say where).
std::string fitted_around(const std::string& before, const std::string& gap,
                          const std::string& after, int room, bool& cut_before, bool& cut_after) {
    std::vector<char32_t> left = characters_of(before), right = characters_of(after);
    std::size_t from = 0, to = right.size();
    auto shown = [&] {
        return (cut_before ? "\u2026" : "") + text_of(left, from, left.size()) + gap +
               text_of(right, 0, to) + (cut_after ? "\u2026" : "");
    };
    std::string prompt = shown();
    while (text_cells(prompt) > room && (from < left.size() || to > 0)) {
        if (left.size() - from >= to) {
            ++from;
            cut_before = true;
        } else {
            --to;
            cut_after = true;
        }
        prompt = shown();
    }
    // Whole words at a cut edge, where the side keeps any.
    if (from > 0 && from < left.size()) {
        auto space = std::find(left.begin() + static_cast<long>(from), left.end(), U' ');
        if (space != left.end()) from = static_cast<std::size_t>(space - left.begin()) + 1;
    }
    if (to < right.size()) {
        auto space = std::find(std::make_reverse_iterator(right.begin() + static_cast<long>(to)),
                               right.rend(), U' ');
        if (space != right.rend()) to = static_cast<std::size_t>(right.rend() - space) - 1;
    }
    return shown();
}

// A note's board text with a mark where each gap stood, and what each card makes of it.
struct MarkedNote {
    std::vector<Gap> gaps;
    bool html = false;
    std::string text;
    std::vector<std::size_t> marks;  // where each gap's mark stands in `text`
    std::vector<std::string> shown;  // each gap as the other cards show it, made once asked

    const std::string& gap_shown(std::size_t k) {
        if (shown.empty()) {
            for (const Gap& gap : gaps) shown.push_back(field_text(gap.text, html).text);
        }
        return shown[k];
    }

    // The text from `from` to `to`, the gaps in it shown as the card of `number` shows them.
    std::string side(std::size_t from, std::size_t to, int number, const std::string& hidden) {
        std::string out;
        std::size_t k = static_cast<std::size_t>(
            std::lower_bound(marks.begin(), marks.end(), from) - marks.begin());
        for (std::size_t pos = from; pos < to;) {
            if (k < marks.size() && marks[k] == pos) {
                out += gaps[k].number == number ? hidden : gap_shown(k);
                pos += MARK.size();
                ++k;
                continue;
            }
            out += text[pos++];
        }
        return out;
    }

    // A window's edge inside a character or a mark moves past it.
    std::size_t clear_of_marks(std::size_t edge, bool leftward) const {
        while (edge > 0 && edge < text.size() &&
               (static_cast<unsigned char>(text[edge]) & 0xC0) == 0x80)
            ++edge;
        auto next = std::lower_bound(marks.begin(), marks.end(), edge);
        if (next != marks.begin() && edge < *std::prev(next) + MARK.size())
            edge = leftward ? *std::prev(next) + MARK.size() : *std::prev(next);
        return edge;
    }
};

// The note as board text with its gaps marked; false where the HTML took a mark away (a gap
// inside a tag), which leaves the note as text.
bool mark_gaps(std::string_view field, MarkedNote& note) {
    std::string marked;
    std::size_t at = 0;
    for (const Gap& gap : note.gaps) {
        marked.append(field.substr(at, gap.begin - at)).append(MARK);
        at = gap.end;
    }
    marked.append(field.substr(at));
    note.text = field_text(marked, note.html).text;
    for (std::size_t found = note.text.find(MARK); found != std::string::npos;
         found = note.text.find(MARK, found + MARK.size()))
        note.marks.push_back(found);
    return note.marks.size() == note.gaps.size();
}

// The card of one gap number: its gaps hidden in the words around the first of them.
ClozeCard cloze_card(MarkedNote& note, int number, const std::vector<std::size_t>& own, int room) {
    ClozeCard card;
    card.number = number;
    std::string answer;
    for (std::size_t k : own) answer += (answer.empty() ? "" : ", ") + note.gap_shown(k);
    card.answer = field_text(answer, false);
    std::string hint = field_text(note.gaps[own.front()].hint, note.html).text;
    const std::string hidden = "[" + (hint.empty() ? std::string("\u2026") : hint) + "]";
    // Enough text on either side of a gap for any room, whatever the characters' widths.
    const std::size_t reach = 4 * static_cast<std::size_t>(std::max(room, 1)) + 8;
    const std::size_t gap_at = note.marks[own.front()];
    const std::size_t after = gap_at + MARK.size();
    std::size_t from = note.clear_of_marks(gap_at > reach ? gap_at - reach : 0, true);
    std::size_t to = note.clear_of_marks(std::min(note.text.size(), after + reach), false);
    bool cut_before = from > 0, cut_after = to < note.text.size();
    card.prompt = fitted_around(note.side(from, gap_at, number, hidden), hidden,
                                note.side(after, to, number, hidden), room, cut_before, cut_after);
    card.shortened = cut_before || cut_after;
    return card;
}

}  // namespace

ClozeNote cloze_note(std::string_view field, bool html, int room, std::size_t most) {
    ClozeNote cloze;
    MarkedNote note;
    note.gaps = gaps_in(field);
    note.html = html;
    if (note.gaps.empty() || field.find(MARK) != std::string_view::npos) return cloze;
    if (!mark_gaps(field, note)) return cloze;
    // Each number's gaps, the numbers in the order they first appear.
    std::vector<int> numbers;
    std::unordered_map<int, std::vector<std::size_t>> of_number;
    for (std::size_t k = 0; k < note.gaps.size(); ++k) {
        auto [found, first] = of_number.try_emplace(note.gaps[k].number);
        if (first) numbers.push_back(note.gaps[k].number);
        found->second.push_back(k);
    }
    cloze.numbers = numbers.size();
    for (std::size_t n = 0; n < numbers.size() && n < most; ++n)
        cloze.cards.push_back(cloze_card(note, numbers[n], of_number[numbers[n]], room));
    return cloze;
}

}  // namespace quorvane
