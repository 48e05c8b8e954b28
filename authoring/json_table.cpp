// A JSON list of cards, as study-set sites and scripts write them: a list of objects (their keys
// the columns), or of lists, at the top or under the first key that holds one. Read as it comes,
// into the rows of a tab-separated text that the table's own reader then reads.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "authoring/importing.h"
#include "console/console.h"
#include "console/portable.h"

namespace quorvane {

namespace {

// The bytes as the parser reads them, their lines counted on the way, so that each card is
// named by the line it begins on.
class CountingReader {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingReader(const char* at, int* line) : at_(at), line_(line) {}
    reference operator*() const { return *at_; }
    CountingReader& operator++() {
        if (*at_ == '\n') ++*line_;
        ++at_;
        return *this;
    }
    CountingReader operator++(int) {
        CountingReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingReader& other) const { return at_ == other.at_; }
    bool operator!=(const CountingReader& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    int* line_;
};

using Json = nlohmann::json;
using Events = nlohmann::json_sax<Json>;

// Every JSON text is read by this one parser, through the events' common base: one parser to
// compile, whatever is read from it.
bool parse_counting(std::string_view bytes, int& line, Events& events) {
    CountingReader first(bytes.data(), &line), last(bytes.data() + bytes.size(), &line);
    return Json::sax_parse(first, last, &events);
}

// What a number too large for a double is turned into: a text of this mark and its digits.
const std::string TOO_LARGE = std::string("\x01too large:", 11);
// What a string longer than a field is kept to starts with this mark, its length and a colon.
const std::string CUT = std::string(1, '\x01') + "cut:";

// Whether a number as JSON writes it is larger than any double: out of range, and not merely
// too small (1e-400 reads as 0, as the parser reads it).
bool too_large(std::string_view number) {
    return read_double(number).error == std::errc::result_out_of_range &&
           number.find("e-") == std::string_view::npos &&
           number.find("E-") == std::string_view::npos;
}

// Where a string's text as JSON writes it may be cut to at most `most` bytes: never within an
// escape, a pair of escaped surrogates, or a character.
std::size_t string_cut(std::string_view text, std::size_t most) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t step = 1;
        if (text[at] == '\\') {
            step = 2;
            if (at + 1 < text.size() && text[at + 1] == 'u') {
                step = 6;
                // A high surrogate (\uD800 to \uDBFF) and the low one after it are one.
                if (at + 8 <= text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
                    text[at + 3] != '\0' && std::strchr("89abAB", text[at + 3]) != nullptr &&
                    text.substr(at + 6, 2) == "\\u")
                    step = 12;
            }
        }
        if (at + step > most) break;
        at += step;
    }
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The text marked as it is read: each part changed written to `marked` after the bytes before it
// that are not, and the rest at the end; nothing made where nothing changes.
class MarkedText {
  public:
    MarkedText(std::string_view bytes, std::string& marked) : bytes_(bytes), marked_(marked) {}
    // The bytes from `from` to `to` changed to `text`.
    void change(std::size_t from, std::size_t to, std::string_view text) {
        marked_.append(bytes_.substr(copied_, from - copied_)).append(text);
        copied_ = to;
        changed_ = true;
    }
    bool finish() {
        if (changed_) marked_.append(bytes_.substr(copied_));
        return changed_;
    }

  private:
    std::string_view bytes_;
    std::string& marked_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

// The text with each number too large for a double written as a marked text instead, and each
// string longer than a field kept to its first MOST_FIELD_BYTES, marked with its length; false,
// and nothing made, where it holds neither.
bool mark_text(std::string_view bytes, std::string& marked) {
    MarkedText out(bytes, marked);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] == '"') {
            const std::size_t from = ++k;
            for (; k < bytes.size() && bytes[k] != '"'; ++k)
                if (bytes[k] == '\\') ++k;
            const std::string_view text = bytes.substr(from, std::min(k, bytes.size()) - from);
            if (text.size() > MOST_FIELD_BYTES)
                out.change(from, from + text.size(),
                           "\\u0001cut:" + std::to_string(text.size()) + ":" +
                               std::string(text.substr(0, string_cut(text, MOST_FIELD_BYTES))));
            continue;
        }
        if (bytes[k] != '-' && (bytes[k] < '0' || bytes[k] > '9')) continue;
        std::size_t end = k;
        while (end < bytes.size() && std::strchr("0123456789+-.eE", bytes[end]) != nullptr &&
               bytes[end] != '\0')
            ++end;
        const std::string_view number = bytes.substr(k, end - k);
        if (too_large(number))
            out.change(k, end, "\"\\u0001too large:" + std::string(number) + "\"");
        k = end - 1;
    }
    return out.finish();
}

// Builds the text's rows from the parser's events.
class CardReader : public Events {
  public:
    CardReader(const int& line, std::vector<std::string>& columns)
        : line_(line), columns_(columns) {}

    MadeRows rows;
    bool shaped = true;  // a list of objects or of lists was found where it should be

    bool null() override { return scalar(""); }
    bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
    // As the file writes it: 3.50 stays 3.50.
    bool number_float(number_float_t, const string_t& written) override { return scalar(written); }
    bool string(string_t& value) override {
        // A number no double holds, turned into a marked text before the parse: its card goes.
        if (value.starts_with(TOO_LARGE)) {
            if (too_large_.empty()) too_large_ = value.substr(TOO_LARGE.size());
            return scalar("");
        }
        // A string cut to a field's length before the parse: its length is said.
        std::size_t bytes = 0;
        if (value.starts_with(CUT)) {
            const char* digits = value.data() + CUT.size();
            auto [end, error] = std::from_chars(digits, value.data() + value.size(), bytes);
            if (error == std::errc() && end < value.data() + value.size() && *end == ':') {
                value.erase(0, static_cast<std::size_t>(end + 1 - value.data()));
            } else {
                bytes = 0;
            }
        }
        return scalar(std::move(value), bytes);
    }
    bool binary(binary_t&) override { return scalar(""); }

    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1 && list_depth_ == 0) {
            pending_list_ = true;  // the value of a top key may be the list
        } else if (in_card() && depth_ == card_depth_) {
            auto found = std::find(columns_.begin(), columns_.end(), name);
            column_ = static_cast<std::size_t>(found - columns_.begin());
            if (found == columns_.end()) columns_.push_back(name);
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override {
        error_position = position;
        error_text = error.what();
        return false;
    }

    std::size_t error_position = 0;
    std::string error_text;

  private:
    bool in_card() const { return card_depth_ > 0 && depth_ >= card_depth_; }

    bool open(bool object) {
        ++depth_;
        if (list_depth_ == 0) {
            // The list: the top array, or the first array a top key holds.
            if ((depth_ == 1 && !object) || (depth_ == 2 && pending_list_ && !object)) {
                list_depth_ = depth_;
            } else if (depth_ == 1) {
                return true;
            } else {
                pending_list_ = false;
            }
            return true;
        }
        if (card_depth_ == 0 && depth_ == list_depth_ + 1) {
            card_depth_ = depth_;
            by_key_ = object;
            fields_.clear();
            column_ = 0;
            card_line_ = line_;
            return true;
        }
        return true;
    }

    bool close() {
        if (card_depth_ > 0 && depth_ == card_depth_) end_card();
        if (depth_ == list_depth_) list_depth_ = -1;  // one list, and no other after it
        --depth_;
        return true;
    }

    bool scalar(std::string value, std::size_t cut_bytes = 0) {
        if (list_depth_ > 0 && depth_ == list_depth_) {
            shaped = false;  // a list of texts, not of cards
            return true;
        }
        if (!in_card()) {
            if (list_depth_ == 0 && depth_ == 1) pending_list_ = false;
            return true;
        }
        if (!by_key_ && depth_ == card_depth_) column_ = fields_count_in_card();
        if (fields_.size() <= column_) fields_.resize(column_ + 1);
        std::string& field = fields_[column_];
        if (cut_bytes > 0) card_cut_.emplace_back(column_, cut_bytes);
        // A value that is itself a list or an object gives its texts, one after another. A long
        // one is moved, not copied.
        if (field.empty()) {
            field = std::move(value);
        } else {
            field += ", ";
            field += value;
        }
        if (!by_key_ && depth_ == card_depth_) ++positional_;
        return true;
    }

    std::size_t fields_count_in_card() const { return positional_; }

    void end_card() {
        // Each card on the line it began on.
        if (too_large_.empty()) {
            rows.add(fields_, card_line_, card_cut_);
        } else {
            left_out.emplace_back(card_line_, too_large_);
            too_large_.clear();
        }
        card_cut_.clear();
        card_depth_ = 0;
        positional_ = 0;
    }

  public:
    std::vector<std::pair<int, std::string>> left_out;  // each card's line, and its number

  private:
    std::string too_large_;
    FieldCuts card_cut_;  // the card's fields cut so far

    const int& line_;
    std::vector<std::string>& columns_;
    int depth_ = 0;
    int list_depth_ = 0;  // -1 once the list has ended
    bool pending_list_ = false;
    int card_depth_ = 0;
    bool by_key_ = true;
    std::size_t column_ = 0;
    std::size_t positional_ = 0;
    std::vector<std::string> fields_;
    int card_line_ = 1;
};

// An older collection's note types: {"ID": {"name": ..., "flds": [{"name": ..., "ord": N}, ...],
// ...}, ...}, everything else in it passed over.
class NoteTypeReader : public Events {
  public:
    std::map<long long, NoteType> types;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override { return order(value); }
    bool number_unsigned(number_unsigned_t value) override {
        return order(static_cast<long long>(value));
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        if (depth_ == 2 && model_key_ == "name") {
            type_.name = value;
        } else if (in_field() && field_key_ == "name") {
            field_name_ = value;
            named_ = true;
        }
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            id_ = std::strtoll(name.c_str(), nullptr, 10);
            model_key_.clear();
        } else if (depth_ == 2) {
            model_key_ = name;
        } else if (in_field()) {
            field_key_ = name;
        }
        return true;
    }
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 1) {
            top_object_ = true;
        } else if (depth_ == 2 && top_object_) {
            type_ = NoteType();
            fields_.clear();
            model_key_.clear();
        } else if (in_field()) {
            field_key_.clear();
            field_name_.clear();
            named_ = false;
            order_ = static_cast<long long>(fields_.size());
        }
        return true;
    }
    bool end_object() override {
        if (in_field() && named_) {
            fields_.emplace_back(order_, std::move(field_name_));
        } else if (depth_ == 2 && top_object_) {
            std::sort(fields_.begin(), fields_.end());
            for (auto& field : fields_) type_.fields.push_back(std::move(field.second));
            types[id_] = std::move(type_);
        }
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // A field's own object, in the list under the model's "flds".
    bool in_field() const { return depth_ == 4 && model_key_ == "flds"; }
    bool order(long long value) {
        if (in_field() && field_key_ == "ord") order_ = value;
        return true;
    }

    int depth_ = 0;
    bool top_object_ = false;
    long long id_ = 0;
    std::string model_key_, field_key_;
    NoteType type_;
    std::vector<std::pair<long long, std::string>> fields_;
    std::string field_name_;
    bool named_ = false;
    long long order_ = 0;
};

}  // namespace

std::map<long long, NoteType> json_note_types(std::string_view models) {
    NoteTypeReader reader;
    int line = 1;
    if (!parse_counting(models, line, reader)) return {};
    return std::move(reader.types);
}

MadeRows json_cards(const std::string& name, std::string_view bytes,
                    std::vector<std::string>& columns, std::vector<Problem>& problems) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // The parser stops at a number no double holds (1e400): such numbers become marked texts
    // first, so that their cards alone are left out; and a long string is cut before the parser
    // makes it whole. The text is copied only where there is one.
    std::string marked;
    if (mark_text(bytes, marked)) bytes = marked;
    int line = 1;
    CardReader reader(line, columns);
    if (!parse_counting(bytes, line, reader)) {
        std::string_view before = bytes.substr(0, std::min(reader.error_position, bytes.size()));
        int error_line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        std::string what = reader.error_text;
        // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
        if (std::size_t at = what.find("syntax error"); at != std::string::npos)
            what = what.substr(at);
        throw Failure(
            name, error_line,
            "is JSON that does not parse (" + printable(what, 120) + "); nothing was written");
    }
    if (!reader.shaped || reader.rows.rows == 0) {
        throw Failure(name, 0,
                      "is JSON, but not a list of cards: the importer reads a list of objects "
                      "(their keys the columns, as [{\"term\": \"hola\", \"definition\": "
                      "\"hello\"}]) or of lists, at the top or under a key; nothing was written");
    }
    for (const auto& [card_line, number] : reader.left_out)
        problems.push_back(Problem{name, card_line, Severity::warning,
                                   "holds the number " + printable(number, 40) +
                                       ", larger than any a spreadsheet holds, so it is left out",
                                   ""});
    return std::move(reader.rows);
}

}  // namespace quorvane
