// A spreadsheet's workbook read directly: an .xlsx (Office Open XML) or an .ods (OpenDocument),
// each a zip archive of XML parts. One sheet's cells become the rows of a tab-separated text
// that the table's own reader then reads, each row on the line of its row number, so that a
// problem names the row as the spreadsheet numbers it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "authoring/formats.h"
#include "authoring/importing.h"
#include "authoring/xml_reader.h"
#include "authoring/zip_archive.h"
#include "console/console.h"

namespace quorvane {

namespace {

// Past what a spreadsheet itself can hold, a row or column number says nothing of the sheet and
// would cost memory for nothing: the most rows and columns the common spreadsheets have.
constexpr long MOST_ROWS = 1048576;
constexpr std::size_t MOST_COLUMNS = 16384;
// A sheet's cells, gathered row by row into rows on the line of each row's number.
class SheetText {
  public:
    // `bytes`: the cell's, where only its first MOST_FIELD_BYTES are in `value`.
    void cell(std::size_t column, const std::string& value, std::size_t repeated = 1,
              std::size_t bytes = 0) {
        if (value.empty()) return;
        for (std::size_t k = 0;
             k < repeated && column + k < MOST_COLUMNS && cells_.size() < KEPT_FIELDS; ++k) {
            cells_.emplace_back(column + k, value);
            if (bytes > 0) cut_.emplace_back(column + k, bytes);
        }
    }
    // The row of `number`, and as many after it as it is said again (a sheet says a row again
    // rather than write it twice).
    void end_row(long number, std::size_t times = 1) {
        if (!why_left_out_.empty()) {
            if (left_out.size() < 1000) left_out.emplace_back(number, std::move(why_left_out_));
            why_left_out_.clear();
            cells_.clear();
            cut_.clear();
            return;
        }
        if (cells_.empty()) return;
        std::sort(cells_.begin(), cells_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // The cells in their columns, those between them empty.
        std::vector<std::string> fields;
        for (auto& [at, value] : cells_) {
            if (fields.size() < at) fields.resize(at);
            fields.push_back(std::move(value));
        }
        for (std::size_t k = 0; k < std::min<std::size_t>(times, 1000); ++k) {
            if (number > MOST_ROWS - static_cast<long>(k)) {
                ++past_last_row;
                continue;
            }
            rows.add(fields, number + static_cast<long>(k), cut_);
        }
        cells_.clear();
        cut_.clear();
    }

    // The row being read is left out, for this reason, where a cell of it cannot be read.
    void leave_out_row(std::string why) {
        if (why_left_out_.empty()) why_left_out_ = std::move(why);
    }

    MadeRows rows;
    std::size_t past_last_row = 0;  // rows with cells, numbered past the most a sheet has
    std::vector<std::pair<long, std::string>> left_out;  // each row's number, and why

  private:
    std::vector<std::pair<std::size_t, std::string>> cells_;
    FieldCuts cut_;  // the row's cells kept in part, by their columns
    std::string why_left_out_;
};

// The sheet a workbook's reader chose, the names of all, and what it left out.
struct SheetChoice {
    std::string chosen;
    std::vector<std::string> names;
    std::size_t past = 0;  // rows numbered past the last a sheet can have
    std::vector<std::pair<long, std::string>> left_out;
};

// ---- Office Open XML (.xlsx) ----------------------------------------------------------------

// "C12" → column 2 (from 0), row 12.
std::pair<std::size_t, long> cell_reference(const std::string& reference) {
    // Letters count in base 26 with A as 1, so that "AA" differs from "A". "AB7" gives 1, then 1 *
    // 26 + 2 = 28, and less one that is column 27, row 7. At most four letters are taken. A
    // reference with no digits gives row 0, which the caller ignores.
    std::size_t column = 0, k = 0;
    while (k < reference.size() && reference[k] >= 'A' && reference[k] <= 'Z' && k < 4)
        column = column * 26 + static_cast<std::size_t>(reference[k++] - 'A' + 1);
    long row = std::strtol(reference.c_str() + k, nullptr, 10);
    return {column == 0 ? 0 : column - 1, row};
}

// The built-in formats a sheet may name by number alone.
std::string builtin_format(int id) {
    // As the office suite shows them in English (United States), where several follow the
    // reader's locale.
    static const std::map<int, std::string> FORMATS = {{0, "General"},
                                                       {1, "0"},
                                                       {2, "0.00"},
                                                       {3, "#,##0"},
                                                       {4, "#,##0.00"},
                                                       {9, "0%"},
                                                       {10, "0.00%"},
                                                       {11, "0.00E+00"},
                                                       {12, "# ?/?"},
                                                       {13, "# ?\?/??"},
                                                       {14, "m/d/yyyy"},
                                                       {15, "d-mmm-yy"},
                                                       {16, "d-mmm"},
                                                       {17, "mmm-yy"},
                                                       {18, "h:mm AM/PM"},
                                                       {19, "h:mm:ss AM/PM"},
                                                       {20, "h:mm"},
                                                       {21, "h:mm:ss"},
                                                       {22, "m/d/yyyy h:mm"},
                                                       {37, "#,##0_);(#,##0)"},
                                                       {38, "#,##0_);[Red](#,##0)"},
                                                       {39, "#,##0.00_);(#,##0.00)"},
                                                       {40, "#,##0.00_);[Red](#,##0.00)"},
                                                       {45, "mm:ss"},
                                                       {46, "[h]:mm:ss"},
                                                       {47, "mm:ss.0"},
                                                       {48, "##0.0E+0"},
                                                       {49, "@"}};
    auto found = FORMATS.find(id);
    return found == FORMATS.end() ? "General" : found->second;
}

// The sheets in their order, each with the part that holds it, and whether the workbook counts
// its dates from 1904 (as Macs once saved them) rather than from 1900.
struct XlsxBook {
    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    bool from_1904 = false;
};

XlsxBook xlsx_book(ZipArchive& archive) {
    XlsxBook book;
    std::vector<std::string> relationship_of;
    XmlReader workbook("xl/workbook.xml");
    workbook.start = [&](const std::string& element, const XmlReader::Attributes& a) {
        if (element == "sheet" && a.contains("name")) {
            auto id = a.find("id");
            book.sheets.emplace_back(a.at("name"), "");
            relationship_of.push_back(id == a.end() ? "" : id->second);
        }
        if (element == "workbookPr" && a.contains("date1904"))
            book.from_1904 = a.at("date1904") == "1" || a.at("date1904") == "true";
    };
    workbook.read_from(archive, true);
    std::map<std::string, std::string> targets;
    XmlReader relationships("xl/_rels/workbook.xml.rels");
    relationships.start = [&](const std::string& element, const XmlReader::Attributes& a) {
        if (element == "Relationship" && a.contains("Id") && a.contains("Target"))
            targets[a.at("Id")] = a.at("Target");
    };
    relationships.read_from(archive, true);
    for (std::size_t k = 0; k < book.sheets.size(); ++k) {
        const std::string& target = targets[relationship_of[k]];
        book.sheets[k].second = target.starts_with("/") ? target.substr(1) : "xl/" + target;
    }
    return book;
}

// The workbook's shared strings in texts of a megabyte or so, one after another as if they were
// one, each string found by where it ends: a table of a million short strings costs their bytes
// and four more each, and never twice its size while it grows.
class SharedStrings {
  public:
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t index) const {
        const std::size_t from = index > 0 ? ends_[index - 1] : 0, to = ends_[index];
        if (from == to) return {};
        // A string lies whole in one text: the last that starts at or before it.
        const std::size_t text =
            static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) -
                                     starts_.begin()) -
            1;
        return std::string_view(texts_[text]).substr(from - starts_[text], to - from);
    }
    // The bytes of a string kept to its first MOST_FIELD_BYTES, as a field is; 0 for one whole.
    std::size_t bytes_if_cut(std::size_t index) const {
        auto found = cut_.find(index);
        return found == cut_.end() ? 0 : found->second;
    }
    void open() {
        if (texts_.empty()) add_text(0);
        ends_.push_back(static_cast<std::uint32_t>(end_of_texts()));
        whole_ = 0;
    }
    void append(std::string_view text) {
        const std::size_t index = size() - 1;
        const std::size_t kept = ends_.back() - (index > 0 ? ends_[index - 1] : 0);
        const bool whole = whole_ == kept;
        whole_ += text.size();
        if (!whole || fitting_bytes(text, kept) < text.size()) {
            cut_[index] = whole_;
            if (!whole) return;
            text = text.substr(0, fitting_bytes(text, kept));
        }
        std::string* into = &texts_.back();
        // A text never grows past its room: the string that would not fit moves to a new one,
        // with room to grow, so that a long one is copied a few times only.
        if (into->size() + text.size() > into->capacity()) {
            const std::size_t from = size() > 1 ? ends_[size() - 2] - starts_.back() : 0;
            std::string so_far = into->substr(from);
            into->resize(from);
            add_text(2 * (so_far.size() + text.size()));
            into = &texts_.back();
            *into = std::move(so_far);
        }
        *into += text;
        ends_.back() = static_cast<std::uint32_t>(end_of_texts());
    }

  private:
    static_assert(MOST_UNPACKED < (std::size_t{1} << 32), "an end takes four bytes");
    static constexpr std::size_t TEXT_ROOM = 1 << 20;
    std::size_t end_of_texts() const { return starts_.back() + texts_.back().size(); }
    void add_text(std::size_t least) {
        starts_.push_back(texts_.empty() ? 0 : end_of_texts());
        texts_.emplace_back();
        texts_.back().reserve(std::max(TEXT_ROOM, least));
    }
    std::deque<std::string> texts_;
    std::vector<std::size_t> starts_;  // where each text starts, as if all were one
    std::deque<std::uint32_t> ends_;   // a deque: never copied whole as it grows
    std::size_t whole_ = 0;            // the bytes of the last string, those not kept among them
    std::map<std::size_t, std::size_t> cut_;  // the strings kept in part: their bytes
};

SharedStrings shared_strings(ZipArchive& archive) {
    SharedStrings shared;
    XmlReader strings("xl/sharedStrings.xml");
    bool in_text = false;
    int phonetic = 0;  // a reading guide for East Asian text, not the cell's text
    strings.start = [&](const std::string& element, const XmlReader::Attributes&) {
        if (element == "si") shared.open();
        if (element == "rPh") ++phonetic;
        if (element == "t") in_text = phonetic == 0;
    };
    strings.end = [&](const std::string& element) {
        if (element == "rPh") --phonetic;
        if (element == "t") in_text = false;
    };
    strings.text = [&](std::string_view text) {
        if (in_text && shared.size() > 0) shared.append(text);
    };
    strings.read_from(archive, false);
    return shared;
}

// The number format of each cell style, by the style's index.
std::vector<std::string> cell_formats(ZipArchive& archive) {
    std::vector<std::string> formats;
    std::map<int, std::string> custom;
    bool in_cell_styles = false;
    XmlReader styles("xl/styles.xml");
    styles.start = [&](const std::string& element, const XmlReader::Attributes& a) {
        if (element == "numFmt" && a.contains("numFmtId") && a.contains("formatCode"))
            custom[std::atoi(a.at("numFmtId").c_str())] = a.at("formatCode");
        if (element == "cellXfs") in_cell_styles = true;
        if (element == "xf" && in_cell_styles) {
            int id = a.contains("numFmtId") ? std::atoi(a.at("numFmtId").c_str()) : 0;
            formats.push_back(custom.contains(id) ? custom[id] : builtin_format(id));
        }
    };
    styles.end = [&](const std::string& element) {
        if (element == "cellXfs") in_cell_styles = false;
    };
    styles.read_from(archive, false);
    return formats;
}

// A sheet's cells as they are read, each shown as the spreadsheet shows it.
class XlsxCells {
  public:
    XlsxCells(const SharedStrings& shared, const std::vector<std::string>& formats, bool from_1904)
        : shared_(shared), general_(""), from_1904_(from_1904) {
        formats_.reserve(formats.size());
        for (const std::string& code : formats) formats_.emplace_back(code);
    }

    void read(ZipArchive& archive, const std::string& part) {
        XmlReader cells(part);
        cells.start = [this](const std::string& element, const XmlReader::Attributes& a) {
            start(element, a);
        };
        cells.end = [this](const std::string& element) { end(element); };
        cells.text = [this](std::string_view text) {
            if (in_value_) value_.add(text);
            if (in_inline_) inline_text_.add(text);
        };
        cells.read_from(archive, true);
    }

    SheetText out;

  private:
    const SharedStrings& shared_;
    std::vector<NumberFormat> formats_;  // each style's, read once
    const NumberFormat general_;
    const bool from_1904_;
    long row_ = 0;
    std::size_t column_ = 0;
    std::string type_, reference_;
    GatheredText value_, inline_text_;  // a formula's result may be text as long as any
    std::size_t shared_cut_ = 0;        // the bytes of the shared string shown, where cut
    std::size_t style_ = 0;
    bool in_value_ = false, in_inline_ = false;

    void start(const std::string& element, const XmlReader::Attributes& a) {
        if (element == "row") {
            row_ = a.contains("r") ? std::strtol(a.at("r").c_str(), nullptr, 10)
                                   : std::min(row_ + 1, MOST_ROWS + 1);
            column_ = 0;
        } else if (element == "c") {
            reference_ = a.contains("r") ? a.at("r") : "";
            if (!reference_.empty()) {
                auto [at, r] = cell_reference(reference_);
                column_ = at;
                if (r > 0) row_ = r;
            }
            type_ = a.contains("t") ? a.at("t") : "n";
            style_ = a.contains("s") ? static_cast<std::size_t>(std::atol(a.at("s").c_str())) : 0;
            value_.clear();
            inline_text_.clear();
        } else if (element == "v") {
            in_value_ = true;
        } else if (element == "t" && type_ == "inlineStr") {
            in_inline_ = true;
        }
    }

    void end(const std::string& element) {
        if (element == "v") in_value_ = false;
        if (element == "t") in_inline_ = false;
        if (element == "c") {
            const GatheredText& text = type_ == "inlineStr" ? inline_text_ : value_;
            shared_cut_ = 0;
            std::string cell = shown();
            out.cell(column_, cell, 1, type_ == "s" ? shared_cut_ : text.cut() ? text.bytes : 0);
            ++column_;
        }
        if (element == "row") out.end_row(row_);
    }

    // The shared string a cell names: its index a plain whole number within the table, or the
    // row is left out with the cell named, rather than another string taken.
    std::string shared_string() {
        std::size_t index = shared_.size();
        const std::string& value = value_.text;
        const char* end = value.data() + value.size();
        auto [stop, error] = std::from_chars(value.data(), end, index);
        if (error == std::errc() && stop == end && index < shared_.size()) {
            shared_cut_ = shared_.bytes_if_cut(index);
            return std::string(shared_.at(index));
        }
        std::string cell = reference_.empty() ? "column " + std::to_string(column_ + 1)
                                              : "cell " + printable(reference_, 20);
        out.leave_out_row("its " + cell + " names the shared string \"" + printable(value, 20) +
                          "\", which the workbook does not have (it has " +
                          std::to_string(shared_.size()) + ")");
        return "";
    }

    std::string shown() {
        const std::string& value = value_.text;
        if (type_ == "s") return format().text(shared_string());
        if (type_ == "inlineStr") return format().text(inline_text_.text);
        if (type_ == "b") return value == "1" ? "TRUE" : "FALSE";
        if (type_ == "n" && !value.empty()) {
            char* end = nullptr;
            double number = std::strtod(value.c_str(), &end);
            if (end == nullptr || *end != '\0' || !std::isfinite(number)) return value;
            return format().number(number, from_1904_);
        }
        return value;  // a formula's text result, or an error such as #N/A
    }

    const NumberFormat& format() const {
        return style_ < formats_.size() ? formats_[style_] : general_;
    }
};

// The sheet read; `past` counts its rows numbered past the last a sheet can have, left out.
MadeRows xlsx_sheet(ZipArchive& archive, const std::optional<std::string>& wanted,
                    SheetChoice& choice) {
    XlsxBook book = xlsx_book(archive);
    for (const auto& sheet : book.sheets) choice.names.push_back(sheet.first);
    if (book.sheets.empty()) archive.refuse("xl/workbook.xml", "names no sheet");
    auto sheet = book.sheets.begin();
    if (wanted) {
        sheet = std::find_if(book.sheets.begin(), book.sheets.end(),
                             [&](const auto& s) { return s.first == *wanted; });
        if (sheet == book.sheets.end()) return {};
    }
    choice.chosen = sheet->first;
    const SharedStrings shared = shared_strings(archive);
    const std::vector<std::string> formats = cell_formats(archive);
    XlsxCells cells(shared, formats, book.from_1904);
    cells.read(archive, sheet->second);
    choice.past = cells.out.past_last_row;
    choice.left_out = std::move(cells.out.left_out);
    return std::move(cells.out.rows);
}

// ---- OpenDocument (.ods) --------------------------------------------------------------------

// An OpenDocument spreadsheet's content as it is read: the sheets' names, and the cells of the
// one wanted. A cell or row said again is said once, with its count.
class OdsCells {
  public:
    OdsCells(const std::optional<std::string>& wanted, SheetChoice& choice)
        : wanted_(wanted), choice_(choice) {}

    void read(ZipArchive& archive) {
        XmlReader content("content.xml");
        listen(content);
        content.read_from(archive, true);
    }

    // A flat OpenDocument spreadsheet (.fods): the same content, as one XML file.
    void read_flat(const std::string& name, std::string_view bytes) {
        XmlReader content(name);
        listen(content);
        content.feed(bytes, true, [&](const std::string& why) {
            throw Failure(name, 0,
                          "is a flat OpenDocument spreadsheet that " + why +
                              "; save the sheet again, or as CSV, and import that; nothing was "
                              "written");
        });
    }

    // The rows of the sheet read, or none where the wanted one never ended.
    MadeRows rows() {
        if (!done_) return {};
        choice_.past = out_.past_last_row;
        return std::move(out_.rows);
    }

  private:
    SheetText out_;
    bool done_ = false;
    const std::optional<std::string>& wanted_;
    SheetChoice& choice_;
    int table_depth_ = 0;  // inside the sheet being read (or any, to count names)
    bool reading_ = false;
    long row_ = 0;
    std::size_t column_ = 0, row_repeat_ = 1, column_repeat_ = 1;
    GatheredText cell_;
    int paragraphs_ = 0;
    bool in_cell_ = false;
    int annotation_ = 0;  // a comment on a cell, not its text

    void listen(XmlReader& content) {
        content.start = [this](const std::string& element, const XmlReader::Attributes& a) {
            start(element, a);
        };
        content.end = [this](const std::string& element) { end(element); };
        content.text = [this](std::string_view text) {
            if (reading_ && in_cell_ && annotation_ == 0) cell_.add(text);
        };
    }

    static std::size_t repeats(const XmlReader::Attributes& a, const char* name) {
        return a.contains(name) ? std::max(1ul, std::strtoul(a.at(name).c_str(), nullptr, 10)) : 1;
    }

    void start_table(const XmlReader::Attributes& a) {
        ++table_depth_;
        std::string sheet = a.contains("name") ? a.at("name") : "";
        if (table_depth_ == 1) choice_.names.push_back(sheet);
        if (table_depth_ == 1 && !done_ && (!wanted_ || *wanted_ == sheet)) {
            reading_ = true;
            choice_.chosen = sheet;
        }
    }

    void start(const std::string& element, const XmlReader::Attributes& a) {
        if (element == "table") return start_table(a);
        if (!reading_) return;
        if (element == "table-row") {
            row_repeat_ = repeats(a, "number-rows-repeated");
            row_ = std::min(row_ + 1, MOST_ROWS + 1);
            column_ = 0;
        } else if (element == "table-cell" || element == "covered-table-cell") {
            column_repeat_ = repeats(a, "number-columns-repeated");
            cell_.clear();
            paragraphs_ = 0;
            in_cell_ = true;
        } else if (element == "annotation") {
            ++annotation_;
        } else if (in_cell_ && annotation_ == 0) {
            if (element == "p" && paragraphs_++ > 0) cell_.add(" ");
            if (element == "s") {
                std::size_t count =
                    a.contains("c") ? std::strtoul(a.at("c").c_str(), nullptr, 10) : 1;
                cell_.add(std::string(std::min<std::size_t>(count, 1024), ' '));
            }
            if (element == "tab" || element == "line-break") cell_.add(" ");
        }
    }

    void end(const std::string& element) {
        if (element == "table") {
            if (table_depth_ == 1 && reading_) {
                reading_ = false;
                done_ = true;
            }
            --table_depth_;
            return;
        }
        if (!reading_) return;
        if (element == "annotation") --annotation_;
        if (element == "table-cell" || element == "covered-table-cell") {
            out_.cell(column_, cell_.text, column_repeat_, cell_.cut() ? cell_.bytes : 0);
            column_ = std::min(column_ + std::min(column_repeat_, MOST_COLUMNS), MOST_COLUMNS);
            in_cell_ = false;
        }
        if (element == "table-row") {
            // The empty rows a sheet ends with, said again a million times, cost nothing.
            out_.end_row(row_, row_repeat_);
            row_ = std::min(
                row_ + static_cast<long>(std::min<std::size_t>(row_repeat_, MOST_ROWS)) - 1,
                MOST_ROWS + 1);
        }
    }
};

MadeRows ods_sheet(ZipArchive& archive, const std::optional<std::string>& wanted,
                   SheetChoice& choice) {
    OdsCells cells(wanted, choice);
    cells.read(archive);
    return cells.rows();
}

// A flat OpenDocument spreadsheet, as an office suite saves it: XML, named .fods.
bool flat_ods(const std::string& name, std::string_view bytes) {
    if (lower_ascii(std::filesystem::path(name).extension().string()) != ".fods") return false;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes.starts_with("<?xml") || bytes.starts_with("<office:document");
}

// The sheet's rows, from whichever kind of workbook this is.
MadeRows sheet_text(const std::string& name, std::string_view bytes,
                    const std::optional<std::string>& wanted, SheetChoice& choice) {
    if (flat_ods(name, bytes)) {
        OdsCells cells(wanted, choice);
        cells.read_flat(name, bytes);
        return cells.rows();
    }
    const TableFormat& workbook = table_format("workbook");
    ZipArchive archive(name, bytes, std::string(workbook.what), std::string(workbook.to_do));
    if (archive.has("content.xml") && !archive.has("xl/workbook.xml"))
        return ods_sheet(archive, wanted, choice);
    return xlsx_sheet(archive, wanted, choice);
}

}  // namespace

bool workbook_kind(const std::string& name, std::string_view bytes) {
    if (flat_ods(name, bytes)) return true;
    return bytes.starts_with("PK\x03\x04") && named_as(table_format("workbook"), name);
}

MadeRows workbook_text(const std::string& name, std::string_view bytes,
                       const std::optional<std::string>& wanted, std::string& note,
                       std::vector<Problem>& problems) {
    SheetChoice choice;
    MadeRows rows = sheet_text(name, bytes, wanted, choice);
    if (choice.chosen.empty()) {
        std::string list;
        for (const std::string& sheet : choice.names)
            list += (list.empty() ? "\"" : ", \"") + sheet + "\"";
        throw Failure(name, 0,
                      "has no sheet named \"" + printable(wanted.value_or("")) +
                          "\"; its sheets are " + printable(list, 400) + "; nothing was written");
    }
    note = "is a spreadsheet workbook: the sheet \"" + printable(choice.chosen) + "\" is read" +
           (choice.names.size() > 1 && !wanted
                ? " (the first of " + std::to_string(choice.names.size()) +
                      "; give --sheet=NAME for another)"
                : "") +
           ", each row named by its number" +
           (choice.past == 0
                ? std::string()
                : "; " +
                      counted(static_cast<int>(std::min<std::size_t>(choice.past, 1000000000)),
                              "row", "rows") +
                      " numbered past " + std::to_string(MOST_ROWS) +
                      ", the last row a sheet can have, left out");
    for (auto& [row, why] : choice.left_out)
        problems.push_back(Problem{name, static_cast<int>(row), Severity::warning,
                                   why + ", so it is left out", ""});
    return rows;
}

}  // namespace quorvane
