// A JSON list of cards, as study-set sites and scripts write them: a list of objects (their keys
// the columns), or of lists, at the top or under the first key that holds one. Read as it comes,
// into the rows of a tab-separated text that the table's own reader then reads.
#include <algorithm>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "authoring/importing.h"
#include "console/console.h"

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

// Builds the text's rows from the parser's events.
class CardReader : public nlohmann::json_sax<Json> {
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
    bool string(string_t& value) override { return scalar(value); }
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

    bool scalar(const std::string& value) {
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
        // A value that is itself a list or an object gives its texts, one after another.
        if (!field.empty()) field += ", ";
        field += value;
        if (!by_key_ && depth_ == card_depth_) ++positional_;
        return true;
    }

    std::size_t fields_count_in_card() const { return positional_; }

    void end_card() {
        // Each card on the line it began on.
        rows.add(fields_, card_line_);
        card_depth_ = 0;
        positional_ = 0;
    }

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

}  // namespace

std::string json_cards(const std::string& name, std::string_view bytes,
                       std::vector<std::string>& columns) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    int line = 1;
    CardReader reader(line, columns);
    CountingReader first(bytes.data(), &line), last(bytes.data() + bytes.size(), &line);
    bool parsed = Json::sax_parse(first, last, &reader);
    if (!parsed) {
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
    return std::move(reader.rows.text);
}

}  // namespace quorvane
