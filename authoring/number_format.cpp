// A workbook's number as its format code shows it. An .xlsx keeps the number and the code, not
// the text the sheet shows, so the text is made here, as the office suite that an author checks
// the sheet in shows it (its English names for months and days; its own way with General and
// with the clock's last second, kept here so that the quiz says what the sheet said).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "authoring/importing.h"

namespace quorvane {

// Not in an anonymous namespace: a NumberFormat holds its sections.
namespace format_code {

// Reads a number format code into sections of tokens, then writes a number, a date or a text by
// them. sections_of cuts the code at its semicolons and take_token reads each section piece by
// piece; a section with date or time parts is then settled as a whole, since an m is a month or a
// minute by its neighbours. For a number, section_for picks the section by condition or sign, and
// shown_number sends the value to date_time, scientific, fraction or plain_number. The last three
// work on the magnitude and report whether it came out as zero, so that shown_number can put the
// minus back last. NumberFormat reads its code once, when it is built, and both its methods use
// the sections kept then.
enum class Part {
    literal,
    // The order of the parts carries meaning: settle_time_parts takes digit to slash as one range
    // and turns what falls in it into literals. A new sign of a number belongs inside that range,
    // anything else outside it.
    digit,  // 0, # or ?
    point,
    comma,
    percent,
    exponent,  // E+ or E-
    slash,
    text,  // @
    general,
    // From here to second_fraction a part makes its section a date or a time (dated), and from
    // here to elapsed_seconds it counts as a neighbour when an m is settled. Moving a part across
    // either end changes both tests.
    year,
    month,
    day,
    hour,
    minute,
    second,
    elapsed_hours,
    elapsed_minutes,
    elapsed_seconds,
    am_pm,
    second_fraction
};

struct Token {
    Part part;
    std::string text;  // a literal's text, a digit's placeholder, the exponent's sign
    // Also 3 for a/p and 5 for am/pm, and the number of zeros in a second's fraction.
    int count = 1;     // letters in a date's or time's code
};

struct Condition {
    std::string op;
    double against = 0;
    // The comparison is exact, with no tolerance. An operator that is none of those listed, =
    // among them, tests for equality.
    bool holds(double value) const {
        if (op == "<") return value < against;
        if (op == "<=") return value <= against;
        if (op == ">") return value > against;
        if (op == ">=") return value >= against;
        if (op == "<>") return value != against;
        return value == against;
    }
};

struct Section {
    std::vector<Token> tokens;
    // Set by a bracket such as [>=100]; when a section holds several, the last one read stays.
    std::optional<Condition> condition;
    bool has(Part part) const {
        return std::any_of(tokens.begin(), tokens.end(),
                           [part](const Token& t) { return t.part == part; });
    }
    bool dated() const {
        return std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
            return t.part >= Part::year && t.part <= Part::second_fraction;
        });
    }
};

// The length of the UTF-8 character that starts at `k`.
std::size_t character_length(std::string_view code, std::size_t k) {
    // Needs k inside the code. A byte below 0xC0 counts as one character, be it ASCII or a stray
    // continuation byte, and the cut below keeps a character broken off at the end from reaching
    // past it.
    auto lead = static_cast<unsigned char>(code[k]);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, code.size() - k);
}

// The word must be given in lower case, as only the code's side is lowered. k may not be past the
// code's end, or the unsigned subtraction would wrap round.
bool starts_with_any_case(std::string_view code, std::size_t k, std::string_view word) {
    if (code.size() - k < word.size()) return false;
    return lower_ascii(std::string(code.substr(k, word.size()))) == word;
}

// What a bracket holds: a condition, an elapsed time, a currency's symbol; a colour or a locale
// changes nothing in the text.
void take_bracket(std::string_view inside, Section& section) {
    if (inside.empty()) return;
    if (inside[0] == '<' || inside[0] == '>' || inside[0] == '=') {
        // [>=100] gives the operator >= and the number 100. A bracket with an operator and nothing
        // after it leaves no condition.
        std::size_t op_end = inside.find_first_not_of("<>=");
        if (op_end == std::string_view::npos) return;
        Condition condition{std::string(inside.substr(0, op_end)), 0};
        condition.against = std::strtod(std::string(inside.substr(op_end)).c_str(), nullptr);
        section.condition = condition;
        return;
    }
    if (inside[0] == '$') {
        // The symbol ends at the first hyphen, so [$€-407] gives €, and [$-409], with nothing
        // before the hyphen, adds no token. Without a hyphen the count is huge and substr stops at
        // the bracket's end.
        std::string_view symbol = inside.substr(1, inside.find('-') - 1);
        if (!symbol.empty()) section.tokens.push_back({Part::literal, std::string(symbol)});
        return;
    }
    std::string lower = lower_ascii(std::string(inside));
    // An elapsed time is one letter repeated: [hh] passes with a count of 2, while [Red] has
    // different letters and is dropped here.
    if (lower.find_first_not_of(lower[0]) != std::string::npos) return;
    static constexpr std::pair<char, Part> ELAPSED[] = {
        {'h', Part::elapsed_hours}, {'m', Part::elapsed_minutes}, {'s', Part::elapsed_seconds}};
    for (auto [letter, part] : ELAPSED)
        if (lower[0] == letter)
            section.tokens.push_back({part, "", static_cast<int>(lower.size())});
}

// The letters of a date or a time, as one token of their count.
bool take_date_letters(std::string_view code, std::size_t& k, Section& section) {
    // An m is entered as a month at first; settle_time_parts turns it into a minute once the whole
    // section is known.
    static constexpr std::pair<char, Part> LETTERS[] = {{'y', Part::year},
                                                        {'m', Part::month},
                                                        {'d', Part::day},
                                                        {'h', Part::hour},
                                                        {'s', Part::second}};
    // The cast matters: tolower is undefined for a negative char, which a byte of a UTF-8
    // character can be.
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(code[k])));
    for (auto [which, part] : LETTERS) {
        if (letter != which) continue;
        std::size_t end = k;
        while (end < code.size() && std::tolower(static_cast<unsigned char>(code[end])) == letter)
            ++end;
        // yyyy becomes one year token with a count of 4, and k moves past the run. When no letter
        // matches, k stays put so that take_sign can read the same character.
        section.tokens.push_back({part, "", static_cast<int>(end - k)});
        k = end;
        return true;
    }
    return false;
}

// A placeholder or sign of a number, or any other character as itself.
void take_sign(std::string_view code, std::size_t& k, Section& section) {
    // The digits 1 to 9 are not placeholders, so they become literals; fraction_code relies on
    // that to find a fixed denominator such as the 16 in ?/16.
    static constexpr std::pair<char, Part> SIGNS[] = {
        {'0', Part::digit}, {'#', Part::digit},   {'?', Part::digit}, {'.', Part::point},
        {',', Part::comma}, {'%', Part::percent}, {'/', Part::slash}, {'@', Part::text}};
    char c = code[k];
    auto sign = std::find_if(std::begin(SIGNS), std::end(SIGNS),
                             [c](const auto& s) { return s.first == c; });
    // A character outside the table is taken with all its bytes, so that a multi-byte symbol stays
    // in one literal.
    std::size_t length = character_length(code, k);
    if (sign == std::end(SIGNS))
        section.tokens.push_back({Part::literal, std::string(code.substr(k, length))});
    else
        section.tokens.push_back({sign->second, std::string(1, c)});
    k += length;
}

// One piece of a section's code at `k`, which moves past it.
void take_token(std::string_view code, std::size_t& k, Section& section) {
    auto literal = [&](std::string text) {
        section.tokens.push_back({Part::literal, std::move(text)});
    };
    // The order of the tests counts: quotes, escapes and brackets come first so that nothing
    // inside them is read as code, and am/pm comes before the date letters, which would otherwise
    // take its m for a month.
    char c = code[k];
    if (c == '"') {
        std::size_t close = code.find('"', k + 1);
        // A quote left open runs to the end of the code. k then lands one past the end, which
        // stops the loop in sections_of.
        if (close == std::string_view::npos) close = code.size();
        literal(std::string(code.substr(k + 1, close - k - 1)));
        k = close + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
        // A backslash, underscore or star as the last character has nothing to act on: the length
        // is 0 and only the sign itself is passed over.
        std::size_t length = k + 1 < code.size() ? character_length(code, k + 1) : 0;
        if (c == '\\') literal(std::string(code.substr(k + 1, length)));
        if (c == '_') literal(" ");  // room for the character: a space in text
        k += 1 + length;             // a fill (*) fills nothing in text
    } else if (c == '[') {
        std::size_t close = code.find(']', k);
        if (close == std::string_view::npos) close = code.size();
        take_bracket(code.substr(k + 1, close - k - 1), section);
        k = close + 1;
    } else if (starts_with_any_case(code, k, "general")) {
        section.tokens.push_back({Part::general, ""});
        k += 7;
    } else if (starts_with_any_case(code, k, "am/pm") || starts_with_any_case(code, k, "a/p")) {
        std::size_t length = starts_with_any_case(code, k, "a/p") ? 3 : 5;
        section.tokens.push_back({Part::am_pm, "", static_cast<int>(length)});
        k += length;
    } else if ((c == 'E' || c == 'e') && k + 1 < code.size() &&
               (code[k + 1] == '+' || code[k + 1] == '-')) {
        // Only the sign after the E is kept. An E without a sign is not an exponent and falls
        // through to take_sign as a literal.
        section.tokens.push_back({Part::exponent, std::string(1, code[k + 1])});
        k += 2;
    } else if (!take_date_letters(code, k, section)) {
        take_sign(code, k, section);
    }
}

// A month's letters stand for minutes after an hour or before a second; a point and zeros after
// a second are its fraction; in a date a digit, point or slash is only itself.
void settle_time_parts(Section& section) {
    auto& tokens = section.tokens;
    // Literals, am/pm and the signs of a number are not timed, so the search below looks past them
    // to the nearest part of a date or time.
    auto timed = [](Part p) { return p >= Part::year && p <= Part::elapsed_seconds; };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        // mmm and longer are always a month. For m and mm the neighbours decide: in h:mm the hour
        // stands before, in mm:ss the second stands after, and both become minutes; in yyyy-mm-dd
        // neither holds and it stays a month.
        if (tokens[k].part != Part::month || tokens[k].count > 2) continue;
        std::size_t before = k, after = k + 1;
        while (before > 0 && !timed(tokens[before - 1].part)) --before;
        while (after < tokens.size() && !timed(tokens[after].part)) ++after;
        bool after_hour = before > 0 && (tokens[before - 1].part == Part::hour ||
                                         tokens[before - 1].part == Part::elapsed_hours);
        bool before_second = after < tokens.size() && (tokens[after].part == Part::second ||
                                                       tokens[after].part == Part::elapsed_seconds);
        if (after_hour || before_second) tokens[k].part = Part::minute;
    }
    std::vector<Token> settled;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        // In ss.000 the point and its three zeros become one second_fraction with a count of 3.
        // The inner loop moves k over the zeros, or they would be written again as literals.
        if (tokens[k].part == Part::point && k + 1 < tokens.size() && tokens[k + 1].text == "0") {
            int zeros = 0;
            while (k + 1 < tokens.size() && tokens[k + 1].text == "0") ++zeros, ++k;
            settled.push_back({Part::second_fraction, "", zeros});
        } else if (tokens[k].part >= Part::digit && tokens[k].part <= Part::slash) {
            std::string text =
                tokens[k].part == Part::exponent ? "E" + tokens[k].text : tokens[k].text;
            settled.push_back({Part::literal, text});
        } else {
            settled.push_back(tokens[k]);
        }
    }
    tokens = std::move(settled);
}

std::vector<Section> sections_of(std::string_view code) {
    // There is one section from the start, even for an empty code, and section_for counts on it
    // when it reads sections[0].
    std::vector<Section> sections(1);
    std::size_t k = 0;
    while (k < code.size()) {
        // A semicolon inside quotes or after a backslash never gets here, because take_token has
        // passed over it. A semicolon at the end of the code leaves an empty last section, which
        // shows nothing.
        if (code[k] == ';') {
            sections.emplace_back();
            ++k;
            continue;
        }
        take_token(code, k, sections.back());
    }
    // This waits until all tokens are read, as an m may depend on a second that comes after it.
    for (Section& section : sections)
        if (section.dated()) settle_time_parts(section);
    return sections;
}

// ---- decimal digits ---------------------------------------------------------------------------

// A number's decimal digits, to the 15 a spreadsheet keeps: value = 0.digits × 10^point.
struct Decimal {
    // 123.45 is held as 12345 with a point of 3, and 0.05 as 5 with a point of -1.
    std::string digits;  // no leading zero; empty for zero
    int point = 0;
};

Decimal decimal_of(double magnitude) {
    Decimal decimal;
    // Zero and a value that is not finite both come back without digits, and callers take that as
    // zero. The magnitude must not be negative, as a minus sign would be taken for the first
    // digit.
    if (magnitude == 0 || !std::isfinite(magnitude)) return decimal;
    char text[40];
    // One digit before the point and 14 after it make the 15. 12345.678 is written
    // 1.23456780000000e+04, which gives the digits 12345678 and, from the exponent plus one, a
    // point of 5.
    std::snprintf(text, sizeof text, "%.14e", magnitude);
    std::string_view written(text);
    std::size_t e = written.find('e');
    decimal.digits = std::string(1, text[0]) + std::string(written.substr(2, e - 2));
    decimal.point = std::atoi(text + e + 1) + 1;
    while (!decimal.digits.empty() && decimal.digits.back() == '0') decimal.digits.pop_back();
    return decimal;
}

// Rounded, half away from zero, to `kept` digits from the start.
void round_to(Decimal& decimal, int kept) {
    // The first digit lies more than one place beyond the last one kept, so nothing can round up
    // into it: 0.0004 to two decimals is zero.
    if (kept < 0) {
        decimal = Decimal{};
        return;
    }
    if (static_cast<std::size_t>(kept) >= decimal.digits.size()) return;
    // The digit after the last one kept decides, and it comes from the 15 decimal digits, not from
    // the binary value: 1.005 to two decimals is 1.01, though the double lies slightly below
    // 1.005.
    bool up = decimal.digits[static_cast<std::size_t>(kept)] >= '5';
    decimal.digits.resize(static_cast<std::size_t>(kept));
    while (up && !decimal.digits.empty()) {
        // A 9 that is raised becomes a 0 with a carry, and trailing zeros are not stored, so it is
        // simply removed and the carry moves left.
        if (decimal.digits.back() == '9') {
            decimal.digits.pop_back();
        } else {
            ++decimal.digits.back();
            up = false;
        }
    }
    // The carry ran out of digits. 9.996 to two decimals loses all its nines and becomes the digit
    // 1 with a point of 2, which is 10. 0.006 keeps no digits of its own and becomes 0.01 the same
    // way.
    if (up) {
        decimal.digits = "1";
        ++decimal.point;
    }
    while (!decimal.digits.empty() && decimal.digits.back() == '0') decimal.digits.pop_back();
    if (decimal.digits.empty()) decimal.point = 0;
}

// The whole part's digits (empty for none) and `decimals` digits after the point.
std::pair<std::string, std::string> split_digits(Decimal decimal, int decimals) {
    // Rounding comes before the split because a carry can move the point, and both loops must see
    // the new one: 9.996 with two decimals gives 10 and 00.
    round_to(decimal, decimal.point + decimals);
    std::string whole, fraction;
    for (int k = 0; k < decimal.point; ++k) {
        std::size_t at = static_cast<std::size_t>(k);
        // Places past the stored digits are zeros that were dropped: 1200 is stored as 12 with a
        // point of 4.
        whole += at < decimal.digits.size() ? decimal.digits[at] : '0';
    }
    // With a negative point the loop starts left of the first digit: 0.05 has a point of -1, so
    // two decimals give a 0 for place -1 and then the 5.
    for (int k = decimal.point; k < decimal.point + decimals; ++k) {
        bool inside = k >= 0 && static_cast<std::size_t>(k) < decimal.digits.size();
        fraction += inside ? decimal.digits[static_cast<std::size_t>(k)] : '0';
    }
    return {whole, fraction};
}

std::string general_text(double value) {
    Decimal decimal = decimal_of(std::fabs(value));
    std::string sign = value < 0 && !decimal.digits.empty() ? "-" : "";
    if (decimal.digits.empty()) return "0";
    // A whole number that a double holds exactly is shown whole, past the 15 digits.
    if (std::fabs(value) < 1e16 && value == std::floor(value)) {
        char whole[24];
        std::snprintf(whole, sizeof whole, "%.0f", value);
        return whole;
    }
    int exponent = decimal.point - 1;
    // Within this range the number is written out in full. The decimals asked for are as many as
    // there are digits after the point, so split_digits rounds nothing: 123.45 has five digits and
    // a point of 3, hence two decimals.
    if (exponent >= -9 && exponent <= 15) {
        auto [whole, fraction] = split_digits(
            decimal, std::max(0, static_cast<int>(decimal.digits.size()) - decimal.point));
        return sign + (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
    }
    std::string mantissa = decimal.digits.substr(0, 1);
    if (decimal.digits.size() > 1) mantissa += "." + decimal.digits.substr(1);
    char power[8];
    // A positive exponent gets a plus and at least three digits, a negative one only the digits it
    // has: 1e16 is written 1E+016 and 1e-10 is written 1E-10.
    std::snprintf(power, sizeof power, exponent < 0 ? "%d" : "+%03d", exponent);
    return sign + mantissa + "E" + power;
}

// ---- numbers ----------------------------------------------------------------------------------

// Where a section's digits stand: the placeholders of the whole part and of the decimals.
struct Layout {
    // These are indexes into the whole section's tokens even when only a part of it is laid out,
    // and they rise from left to right, as write_number needs.
    std::vector<std::size_t> whole, decimals;  // token indexes
    bool grouped = false;
    int scale = 0;  // powers of ten the shown number is moved by: 2 a percent, -3 a comma
};

// The range lets scientific lay out only what stands before the exponent, and fraction only the
// whole number's part.
Layout layout_of(const Section& section, std::size_t from, std::size_t to) {
    Layout layout;
    bool after_point = false;
    for (std::size_t k = from; k < to; ++k) {
        const Token& token = section.tokens[k];
        if (token.part == Part::point) after_point = true;
        if (token.part == Part::percent) layout.scale += 2;
        if (token.part == Part::digit) (after_point ? layout.decimals : layout.whole).push_back(k);
        if (token.part != Part::comma) continue;
        // A comma with a digit still to come before the point groups thousands, as in #,##0. One
        // with none after it divides by a thousand: in 0.0,, two commas give a scale of -6, and
        // 1234567 is shown as 1.2.
        bool digit_follows = false;
        for (std::size_t j = k + 1; j < to && section.tokens[j].part != Part::point; ++j)
            digit_follows = digit_follows || section.tokens[j].part == Part::digit;
        if (digit_follows && !after_point && !layout.whole.empty())
            layout.grouped = true;
        else if (!digit_follows)
            layout.scale -= 3;
    }
    return layout;
}

// The decimals as their placeholders show them: a # drops a trailing zero, a ? makes it a space.
std::string shown_decimals(const Section& section, const Layout& layout, std::string digits) {
    for (std::size_t k = digits.size(); k-- > 0;) {
        // There is one digit for each decimal placeholder, so k indexes both. Only zeros at the
        // end may go: 1.5 in 0.0## arrives as 500 and is cut to 5.
        if (digits[k] != '0') break;
        const std::string& holder = section.tokens[layout.decimals[k]].text;
        // A 0 placeholder keeps its zero, and with it everything to its left.
        if (holder == "0") break;
        if (holder == "#")
            digits.pop_back();
        else
            digits[k] = ' ';
    }
    return digits;
}

// The whole part's digits spread over its placeholders from the right, the first taking what is
// left; a placeholder without a digit shows a 0 for 0, a space for ?, nothing for #.
std::vector<std::string> spread_whole(const Section& section, const Layout& layout,
                                      std::string whole) {
    std::vector<std::string> at(layout.whole.size());
    if (layout.grouped) {
        std::size_t zeros = 0;
        // Grouped digits all go to the first placeholder, so the zeros the code asks for must be
        // added before the commas: 5 in 0,000 is filled to 0005 and then becomes 0,005.
        for (std::size_t k : layout.whole) zeros += section.tokens[k].text == "0" ? 1 : 0;
        if (whole.size() < zeros) whole.insert(0, zeros - whole.size(), '0');
        // Going from the right, each comma leaves the places still to come where they were:
        // 1234567 becomes 1234,567 and then 1,234,567.
        for (std::size_t k = whole.size(); k > 3; k -= 3) whole.insert(k - 3, ",");
        if (!at.empty()) at.front() = whole;
        return at;
    }
    for (std::size_t k = at.size(); k-- > 0;) {
        const std::string& holder = section.tokens[layout.whole[k]].text;
        if (!whole.empty()) {
            // One digit goes to each placeholder so that literals between them keep their place:
            // 12345 in 000-00 is 123-45. The leftmost takes all that remains, so no digit is lost:
            // in 00 it gets 1234.
            at[k] = k == 0 ? whole : whole.substr(whole.size() - 1);
            whole.resize(k == 0 ? 0 : whole.size() - 1);
        } else {
            at[k] = holder == "0" ? "0" : holder == "?" ? " " : "";
        }
    }
    return at;
}

// The tokens from `from` to `to` written with the digits in their places.
std::string write_number(const Section& section, std::size_t from, std::size_t to,
                         const Layout& layout, const std::string& whole,
                         const std::string& decimals) {
    // The layout must come from layout_of with the same range, since its indexes are met in order
    // in the loop below. Commas are never written here; they have already acted through the
    // layout.
    std::vector<std::string> wholes = spread_whole(section, layout, whole);
    std::string shown = shown_decimals(section, layout, decimals), out;
    std::size_t next_whole = 0, next_decimal = 0;
    for (std::size_t k = from; k < to; ++k) {
        const Token& token = section.tokens[k];
        if (token.part == Part::literal) out += token.text;
        if (token.part == Part::percent) out += '%';
        // For these tokens plain_number passes the complete General text as the whole part, with
        // no decimals.
        if (token.part == Part::general || token.part == Part::text) out += whole;
        // When every decimal was dropped the point goes too: 2 in 0.## is shown as 2.
        if (token.part == Part::point && !shown.empty()) out += '.';
        if (token.part != Part::digit) continue;
        if (next_whole < layout.whole.size() && layout.whole[next_whole] == k)
            out += wholes[next_whole++];
        else if (next_decimal < shown.size())
            out += shown[next_decimal++];
    }
    return out;
}

std::string plain_number(const Section& section, double magnitude, bool& zero) {
    Layout layout = layout_of(section, 0, section.tokens.size());
    Decimal decimal = decimal_of(magnitude);
    // Percent signs and scaling commas only move the point: 0.256 in 0% has its point moved from 0
    // to 2 and is rounded to 26. Zero is left alone, as a moved point would give it two whole
    // digits and show 00%.
    if (!decimal.digits.empty()) decimal.point += layout.scale;
    auto [whole, decimals] = split_digits(decimal, static_cast<int>(layout.decimals.size()));
    // This is judged on the rounded digits, so that -0.001 in 0.00 is shown as 0.00 without a
    // minus.
    zero = whole.find_first_not_of('0') == std::string::npos &&
           decimals.find_first_not_of('0') == std::string::npos;
    if (section.has(Part::general) || section.has(Part::text)) {  // @ shows a number as General
        std::string general = general_text(magnitude);
        zero = general == "0";
        return write_number(section, 0, section.tokens.size(), layout, general, "");
    }
    return write_number(section, 0, section.tokens.size(), layout, whole, decimals);
}

// 12345.678 in ##0.0E+0 is 12.3E+3: a mantissa of as many whole digits as the code gives (or, with
// a # among them, an exponent that is a multiple of their count).
std::string scientific(const Section& section, double magnitude, bool& zero) {
    // There must be an exponent token, since the search has no other end; shown_number checks for
    // one first.
    std::size_t e = 0;
    while (section.tokens[e].part != Part::exponent) ++e;
    Layout layout = layout_of(section, 0, e);
    int wholes = std::max<int>(1, static_cast<int>(layout.whole.size()));
    bool engineering = layout.whole.size() > 1 &&
                       std::any_of(layout.whole.begin(), layout.whole.end(),
                                   [&](std::size_t k) { return section.tokens[k].text == "#"; });
    Decimal decimal = decimal_of(magnitude);
    int exponent = 0, decimals = static_cast<int>(layout.decimals.size());
    // Rounding may carry into a new digit and change the exponent, so it is worked out a second
    // time. 999.96 in ##0.0E+0 first has exponent 0 and rounds to 1000; the second pass makes it
    // 1.0E+3.
    for (int pass = 0; pass < 2 && !decimal.digits.empty(); ++pass) {
        int power = decimal.point - 1;
        // The remainder of a negative number is negative in C++, hence the second step. 0.012 in
        // ##0.0E+0 has a power of -2, which gives two leading digits and an exponent of -3:
        // 12.0E-3.
        int lead = engineering ? (power % wholes + wholes) % wholes + 1 : wholes;
        exponent = power - lead + 1;
        round_to(decimal, lead + decimals);
    }
    zero = decimal.digits.empty();
    // Taking the exponent off the point leaves the mantissa, already rounded to the decimals that
    // split_digits is asked for.
    Decimal mantissa{decimal.digits, decimal.point - exponent};
    auto [whole, fraction] = split_digits(mantissa, decimals);
    std::string out = write_number(section, 0, e, layout, whole, fraction);
    // E+ writes the sign either way, E- only when the exponent is negative.
    out += section.tokens[e].text == "+" || exponent < 0
               ? "E" + std::string(exponent < 0 ? "-" : "+")
               : "E";
    std::string power = std::to_string(std::abs(exponent));
    // The placeholders after the E set the least number of digits: an exponent of 3 in E+00 is
    // written 03.
    std::size_t width = 0;
    for (std::size_t k = e + 1; k < section.tokens.size(); ++k)
        width += section.tokens[k].part == Part::digit ? 1 : 0;
    if (power.size() < width) power.insert(0, width - power.size(), '0');
    return out + power;
}

// ---- fractions --------------------------------------------------------------------------------

// The fraction nearest `value` (from 0 to 1) whose denominator is at most `most`: the
// continued fraction's convergents, and the best semiconvergent between the last two.
std::pair<long, long> nearest_fraction(double value, long most) {
    // p1/q1 is the latest convergent and p0/q0 the one before it. The starting pairs 0/1 and 1/0
    // are not results but seeds that make the first step give the whole part over 1.
    long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = value;
    for (int step = 0; step < 64; ++step) {
        double a = std::floor(x);
        if (a > 1e12) break;
        auto whole = static_cast<long>(a);
        long q2 = q0 + whole * q1;
        if (q2 > most) break;
        long p2 = p0 + whole * p1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        // What is left is only the noise of a double, so the fraction is as good as exact; going
        // on would divide by almost nothing.
        if (x - a < 1e-12) break;
        x = 1 / (x - a);
    }
    // k is how often the last convergent can be added to the one before it within the limit. For
    // 0.14159 and at most 99, the convergents are 0/1 and 1/7 and the next has 106; k is 14, which
    // gives 14/99, nearer than 1/7.
    long k = q1 == 0 ? 0 : (most - q0) / q1;
    long pb = p0 + k * p1, qb = q0 + k * q1;
    if (q1 == 0) return {pb, qb};
    double near_a = std::fabs(value - static_cast<double>(p1) / static_cast<double>(q1));
    double near_b = std::fabs(value - static_cast<double>(pb) / static_cast<double>(qb));
    // On a tie the convergent wins.
    return near_b < near_a ? std::pair{pb, qb} : std::pair{p1, q1};
}

// The parts of a fraction's code: the whole number's placeholders (if any), the numerator's,
// the denominator's or its fixed number.
struct FractionCode {
    std::size_t slash = 0, numerator_from = 0, literals_from = 0;  // token indexes
    bool has_whole = false;
    std::string numerator_holders, denominator_holders;
    long fixed_denominator = 0;
};

FractionCode fraction_code(const Section& section) {
    const auto& tokens = section.tokens;
    // A slash token must be there, which shown_number has checked. In # ?/? the slash is token 3,
    // the numerator starts at 2 and the space before it at 1, and the placeholder left of that
    // space makes has_whole true.
    FractionCode code;
    while (tokens[code.slash].part != Part::slash) ++code.slash;
    code.numerator_from = code.slash;
    while (code.numerator_from > 0 && tokens[code.numerator_from - 1].part == Part::digit)
        code.numerator_holders.insert(0, tokens[--code.numerator_from].text);
    code.literals_from = code.numerator_from;
    while (code.literals_from > 0 && tokens[code.literals_from - 1].part == Part::literal)
        --code.literals_from;
    code.has_whole = code.literals_from > 0 && tokens[code.literals_from - 1].part == Part::digit;
    std::string fixed;
    // In a fixed denominator the digits 1 to 9 are literals but a 0 is a placeholder, so a 0
    // counts only once the number has begun: /100 is fixed, /00 is two placeholders.
    for (std::size_t k = code.slash + 1; k < tokens.size(); ++k) {
        bool number = tokens[k].part == Part::literal && !tokens[k].text.empty() &&
                      std::isdigit(static_cast<unsigned char>(tokens[k].text[0]));
        if (number || (!fixed.empty() && tokens[k].text == "0"))
            fixed += tokens[k].text;
        else if (tokens[k].part == Part::digit && fixed.empty())
            code.denominator_holders += tokens[k].text;
        else
            break;
    }
    // No more than six digits are read, which keeps the value well inside a long.
    code.fixed_denominator = fixed.empty() ? 0 : std::atol(fixed.substr(0, 6).c_str());
    return code;
}

// A number padded to its placeholders: with spaces for ?, zeros for 0, on the left or right.
std::string padded(long number, const std::string& holders, bool left) {
    std::string digits = std::to_string(number);
    std::string pad;
    for (std::size_t k = digits.size(); k < holders.size(); ++k)
        pad += holders[holders.size() - 1 - k] == '?'   ? " "
               : holders[holders.size() - 1 - k] == '0' ? "0"
                                                        : "";
    return left ? pad + digits : digits + pad;
}

std::string fraction(const Section& section, double magnitude, bool& zero) {
    FractionCode code = fraction_code(section);
    double whole = code.has_whole ? std::floor(magnitude) : 0;
    long most = 1;
    for (std::size_t k = 0; k < std::min<std::size_t>(code.denominator_holders.size(), 5); ++k)
        most *= 10;
    // A fixed denominator is not reduced: 0.5 in ?/16 is 8/16.
    auto [numerator, denominator] =
        code.fixed_denominator > 0
            ? std::pair{std::lround((magnitude - whole) *
                                    static_cast<double>(code.fixed_denominator)),
                        code.fixed_denominator}
            : nearest_fraction(magnitude - whole, std::max(1L, most - 1));
    // The remainder rounded up to a whole: 2.99 in # ?/? comes out as 2 and 1/1, so it is shown as
    // 3 with no fraction.
    if (code.has_whole && numerator == denominator) whole += 1, numerator = 0;
    zero = whole == 0 && numerator == 0;
    Layout layout = layout_of(section, 0, code.literals_from);
    // With a fraction to show, a whole of 0 is passed on as empty, and the placeholders decide: #
    // shows nothing and 0 shows 0.
    std::string whole_text = whole == 0 && numerator != 0 ? "" : general_text(whole);
    std::string out =
        code.has_whole ? write_number(section, 0, code.literals_from, layout, whole_text, "") : "";
    std::string rest;
    for (std::size_t k = code.literals_from; k < code.numerator_from; ++k)
        rest += section.tokens[k].text;
    rest += padded(numerator, code.numerator_holders, true) + "/";
    rest += code.fixed_denominator > 0 ? std::to_string(denominator)
                                       : padded(denominator, code.denominator_holders, false);
    // A missing fraction leaves spaces as wide as it would have been, so 3 in # ?/? is a 3 and
    // four spaces.
    if (code.has_whole && numerator == 0) return out + std::string(rest.size(), ' ');
    if (whole_text.empty() && code.numerator_holders.find('?') == std::string::npos)
        rest.erase(0, code.numerator_from - code.literals_from);
    return out + rest;
}

// ---- dates and times --------------------------------------------------------------------------

struct Clock {
    // It stays at month 0 and day 0, which is not a valid date, until day_clock sets it; date_part
    // tests for that.
    std::chrono::year_month_day date{};
    std::chrono::weekday weekday{};
    // Elapsed hours, minutes or seconds may run past 24 or 60, so these are counts and not always
    // a time of day.
    long long hours = 0, minutes = 0, seconds = 0, fraction = 0;  // fraction: in shown digits
    bool negative = false;
};

int second_decimals(const Section& section) {
    // The cap of 9 keeps a day counted in the smallest unit, 86400 times a thousand million, well
    // inside a long long.
    for (const Token& token : section.tokens)
        if (token.part == Part::second_fraction) return std::min(token.count, 9);
    return 0;
}

long long power_of_ten(int n) {
    long long p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// An elapsed time counts whole from its largest unit: rounded to what it shows.
bool elapsed_clock(const Section& section, double value, Clock& clock) {
    int decimals = second_decimals(section);
    double counted = std::fabs(value) * 86400 * static_cast<double>(power_of_ten(decimals));
    // llround has no defined result past a long long's range, so a time this long is refused and
    // date_time shows #FMT.
    if (counted >= 9e18) return false;
    long long units = std::llround(counted);
    // A time that rounds to nothing loses its minus.
    clock.negative = value < 0 && units > 0;
    clock.fraction = units % power_of_ten(decimals);
    long long seconds = units / power_of_ten(decimals);
    bool by_hours = section.has(Part::elapsed_hours);
    bool by_minutes = !by_hours && section.has(Part::elapsed_minutes);
    clock.hours = seconds / 3600;
    // The largest elapsed unit takes everything and those below it wrap: 0.0625 of a day in
    // [mm]:ss is 90:00, and 1.5 days in [h]:mm is 36:00.
    clock.minutes = by_hours ? seconds % 3600 / 60 : seconds / 60;
    clock.seconds = by_hours || by_minutes ? seconds % 60 : seconds;
    return true;
}

// A day and its time as the office suite's clock shows them: a time with decimals of a second
// rounded to them, one without cut to its second (after rounding to the nanosecond), neither
// ever the next midnight; but a date whose time rounds to midnight is shown as the next day.
bool day_clock(const Section& section, double value, Clock& clock) {
    // floor, not truncation, so that a value below zero still has a time counted forward from the
    // start of its day.
    double day = std::floor(value);
    bool has_date = section.has(Part::year) || section.has(Part::month) || section.has(Part::day);
    bool has_time =
        section.has(Part::hour) || section.has(Part::minute) || section.has(Part::second);
    if (has_date && std::fabs(day) > 10'000'000) return false;
    int decimals = second_decimals(section);
    double seconds = (value - day) * 86400;
    long long scale = power_of_ten(decimals);
    // This applies only when both date and time are shown: 1.999999999 in yyyy-mm-dd hh:mm:ss
    // rounds to 86400 seconds and becomes midnight of day 2.
    if (has_date && has_time &&
        std::round(seconds * static_cast<double>(scale)) >= 86400.0 * static_cast<double>(scale))
        day += 1, seconds = 0;
    // Without decimals the second is cut, but first rounded to the nanosecond: a product such as
    // 3599.9999999999995 would otherwise show one second too few.
    long long units = decimals > 0 ? std::llround(seconds * static_cast<double>(scale))
                                   : std::llround(seconds * 1e9) / 1'000'000'000;
    // A time alone stops at the last unit of its day: with two decimals, what rounds up to
    // midnight is shown as 23:59:59.99.
    units = std::min(units, 86400 * scale - 1);
    clock.fraction = units % scale;
    long long whole = units / scale;
    clock.hours = whole / 3600, clock.minutes = whole % 3600 / 60, clock.seconds = whole % 60;
    if (!has_date) return true;
    // sys_days counts from 1970-01-01, which is day 25569 of the sheet. The limit of ten million
    // days above keeps the conversion in range.
    std::chrono::sys_days days{std::chrono::days{static_cast<long>(day) - 25569}};
    clock.date = std::chrono::year_month_day{days};
    clock.weekday = std::chrono::weekday{days};
    return clock.date.ok();
}

std::string two_digits(long long n, int count) {
    std::string text = std::to_string(n);
    return count >= 2 && text.size() < 2 ? "0" + text : text;
}

std::string date_part(const Token& token, const Clock& clock) {
    static const char* const MONTHS[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    // The order must begin with Sunday, because c_encoding numbers it 0.
    static const char* const DAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    if (!clock.date.ok()) return "";  // an elapsed time has no date
    int year = static_cast<int>(clock.date.year());
    std::string month = MONTHS[static_cast<unsigned>(clock.date.month()) - 1];
    std::string weekday = DAYS[clock.weekday.c_encoding()];
    // One or two letters give the last two digits, always padded; more give the full year. The
    // second remainder keeps a year below zero from giving a negative result.
    if (token.part == Part::year)
        return token.count <= 2 ? two_digits((year % 100 + 100) % 100, 2) : std::to_string(year);
    if (token.part == Part::month) {
        if (token.count <= 2)
            return two_digits(static_cast<unsigned>(clock.date.month()), token.count);
        // Three letters give Jan, four January, and five or more the first letter alone.
        return token.count == 3   ? month.substr(0, 3)
               : token.count == 4 ? month
                                  : month.substr(0, 1);
    }
    if (token.count <= 2) return two_digits(static_cast<unsigned>(clock.date.day()), token.count);
    return token.count == 3 ? weekday.substr(0, 3) : weekday;
}

std::string time_part(const Token& token, const Clock& clock, bool twelve_hours) {
    switch (token.part) {
        case Part::hour: {
            // On a twelve-hour clock 0 and 12 are both shown as 12, and 13 as 1.
            long long hour =
                twelve_hours ? (clock.hours % 12 == 0 ? 12 : clock.hours % 12) : clock.hours;
            return two_digits(hour, token.count);
        }
        case Part::minute:
        case Part::elapsed_minutes:
            return two_digits(clock.minutes, token.count);
        case Part::second:
        case Part::elapsed_seconds:
            return two_digits(clock.seconds, token.count);
        case Part::elapsed_hours:
            return two_digits(clock.hours, token.count);
        case Part::am_pm:
            if (token.count == 3) return clock.hours < 12 ? "a" : "p";
            return clock.hours < 12 ? "AM" : "PM";
        case Part::second_fraction: {
            // The fraction is a whole count of the smallest shown unit, so its leading zeros must
            // be put back: a 5 with two decimals is .05.
            std::string digits = std::to_string(clock.fraction);
            auto width = static_cast<std::size_t>(token.count);
            if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
            return "." + digits;
        }
        default:
            return "";
    }
}

std::string date_time(const Section& section, double value, bool from_1904) {
    Clock clock;
    bool elapsed = section.has(Part::elapsed_hours) || section.has(Part::elapsed_minutes) ||
                   section.has(Part::elapsed_seconds);
    bool shown = elapsed ? elapsed_clock(section, value, clock)
                         : day_clock(section, value + (from_1904 ? 1462 : 0), clock);
    if (!shown) return "#FMT";  // as the office suite says of a date past its calendar
    bool twelve_hours = section.has(Part::am_pm);
    std::string out = clock.negative ? "-" : "";
    for (const Token& token : section.tokens) {
        if (token.part == Part::literal)
            out += token.text;
        else if (token.part == Part::year || token.part == Part::month || token.part == Part::day)
            out += date_part(token, clock);
        else if (token.part != Part::text && token.part != Part::general)
            out += time_part(token, clock, twelve_hours);
    }
    return out;
}

// ---- choosing the section ---------------------------------------------------------------------

// The section for a number, and whether it shows the number without its sign (the section for
// negative numbers writes its own).
const Section& section_for(const std::vector<Section>& sections, double value, bool& unsigned_) {
    unsigned_ = false;
    // A fourth section is for text and never shows a number.
    std::size_t numeric = std::min<std::size_t>(sections.size(), 3);
    // One condition in the first two sections puts the whole choice on conditions, and the rule by
    // sign no longer applies.
    if (sections[0].condition || (numeric > 1 && sections[1].condition)) {
        for (std::size_t k = 0; k < std::min<std::size_t>(numeric, 2); ++k)
            if (sections[k].condition && sections[k].condition->holds(value)) {
                // [<0]0 shows -5 as 5, just as a plain section for negatives would; [<100]0 keeps
                // the minus, as it takes positive numbers too.
                unsigned_ = sections[k].condition->op.starts_with("<") &&
                            sections[k].condition->against <= 0;
                return sections[k];
            }
        // With no condition met, a second section without one takes the number, otherwise the last
        // numeric section does. In [<10]0.0;[>=100]0;0.00 the value 50 goes to the third.
        std::size_t rest = numeric > 1 && !sections[1].condition ? 1 : numeric - 1;
        return sections[rest];
    }
    // A single section shows every number, and with two a zero goes to the first; only a third
    // section is for zero alone.
    if (numeric == 1 || (value > 0) || (value == 0 && numeric == 2)) return sections[0];
    if (value < 0) {
        unsigned_ = true;
        return sections[1];
    }
    return sections[2];
}

std::string shown_number(const std::vector<Section>& sections, double value, bool from_1904) {
    bool unsigned_ = false;
    const Section& section = section_for(sections, value, unsigned_);
    // Dates and times leave first, with their sign, since date_time writes its own minus.
    if (section.dated()) return date_time(section, value, from_1904);
    // A code that left no tokens, such as [Red] alone, shows the number as General, whereas an
    // empty section among several hides it.
    if (section.tokens.empty() && sections.size() == 1) return general_text(value);
    bool zero = false;
    double magnitude = std::fabs(value);
    std::string text = section.has(Part::exponent) ? scientific(section, magnitude, zero)
                       : section.has(Part::slash)  ? fraction(section, magnitude, zero)
                                                   : plain_number(section, magnitude, zero);
    // The minus goes before the whole text, literals included: -5 in "$"0 is -$5.
    return value < 0 && !unsigned_ && !zero ? "-" + text : text;
}

std::string shown_text(const std::vector<Section>& sections, std::string_view text) {
    // A fourth section always takes text, and an empty one hides it. Otherwise only a single
    // section with an @ applies, and in all other cases the text stays as it is.
    const Section* section = sections.size() >= 4 ? &sections[3] : nullptr;
    if (section == nullptr && sections.size() == 1 && sections[0].has(Part::text))
        section = &sections[0];
    if (section == nullptr) return std::string(text);
    std::string out;
    for (const Token& token : section->tokens) {
        if (token.part == Part::literal) out += token.text;
        if (token.part == Part::text) out += text;
    }
    return out;
}

}  // namespace format_code

struct NumberFormat::Sections {
    std::vector<format_code::Section> all;
};

// An empty code counts as General. Its sections are still made, because text reads them whatever
// the code is.
NumberFormat::NumberFormat(std::string_view code)
    : sections_(std::make_shared<Sections>(Sections{format_code::sections_of(code)})),
      general_(code.empty() || lower_ascii(std::string(code)) == "general") {}

std::string NumberFormat::number(double value, bool from_1904) const {
    // A value that is not finite must not reach the sections, where dates and fractions turn it
    // into whole numbers; general_text writes it as 0.
    if (!std::isfinite(value) || general_) return format_code::general_text(value);
    return format_code::shown_number(sections_->all, value, from_1904);
}

std::string NumberFormat::text(std::string_view text) const {
    return format_code::shown_text(sections_->all, text);
}

}  // namespace quorvane
