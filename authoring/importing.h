// The steps of an import: bytes to rows, flashcard headers and HTML, the plan of what to write,
// and the writing.
#pragma once

#include <signal.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/import.h"
#include "console/file_descriptor.h"
#include "presenter/records.h"

namespace quorvane {

// ---- Reading the table (table_reader.cpp) -----------------------------------------------------

std::string lower_ascii(std::string text);   // separators.cpp
std::string trimmed(std::string_view text);  // without spaces and tabs at either end
// The text, spaces and tabs at either end aside, as a whole number; nothing where it is none.
std::optional<std::size_t> whole_number(std::string_view text);

// A field is kept to its first MiB, the rest counted: as much as a quiz file may hold, and far
// more than a board shows, so that one long field costs no more than that.
inline constexpr std::size_t MOST_FIELD_BYTES = 1 << 20;
// How much of `more` a field that holds `kept` bytes keeps: all of it, or up to its first
// MOST_FIELD_BYTES, cut where a character starts.
std::size_t fitting_bytes(std::string_view more, std::size_t kept);
// `more` appended to a field that keeps its first MOST_FIELD_BYTES, cut where a character starts;
// once a byte is dropped, nothing more is kept. `bytes` counts all that came, the field's own
// bytes when none was dropped.
void append_within(std::string& field, std::string_view more, std::size_t& bytes);
// A field's text as a reader gathers it, a piece at a time.
struct GatheredText {
    std::string text;       // its first MOST_FIELD_BYTES
    std::size_t bytes = 0;  // of all of it
    void add(std::string_view more) { append_within(text, more, bytes); }
    void clear() { text.clear(), bytes = 0; }
    bool cut() const { return bytes > text.size(); }
};

// Fields kept only to their first MOST_FIELD_BYTES: each one's place in its row, and its bytes.
using FieldCuts = std::vector<std::pair<std::size_t, std::size_t>>;

struct TableRow {
    int line = 0;
    std::vector<std::string> fields;  // the first kept fields, a flashcard export's own left out
    std::size_t columns = 0;          // how many fields it has, those not kept among them
    int quoted_fields = 0;            // fields that hold a quote
    FieldCuts cut;                    // the kept fields read in part
    std::size_t bytes_if_cut(std::size_t field) const {
        for (const auto& [at, bytes] : cut)
            if (at == field) return bytes;
        return 0;
    }
};

// Fields past these are counted, never made: a row of a million commas costs no memory.
inline constexpr std::size_t KEPT_FIELDS = 64;
// How a table's text parts into rows.
enum class Layout {
    rows,      // rows ended by line ends or the row separator, fields by the separator
    markdown,  // a Markdown pipe table's rows, one a line
    cards,     // cards of several lines, a blank line between them
};
struct RowLayout {
    Layout layout = Layout::rows;
    std::string separator = ",";
    std::optional<std::string> row_separator;
    std::set<int> metadata_columns;  // from 0: a flashcard export's note type, deck, id, tags
    std::size_t kept_fields = KEPT_FIELDS;
};

// Rows that make quizzes of their own, as a question bank's questions do: from the row on
// `first_line` to the next group's.
struct RowGroup {
    std::string title;
    long first_line = 0;
    std::string left, right;  // its quizzes' headings; empty: the table's
};

// A bank's groups: the first few thousand whole, with their rows; past them, questions and
// pairs are counted from the line where they begin, and no rows made. A folder holds twelve
// quizzes, so that a bank of more questions is never imported whole, and its memory stays
// within its text, never growing with its count of questions.
struct RowGroups {
    static constexpr std::size_t MOST_KEPT = 4096;
    std::vector<RowGroup> kept;
    std::size_t past = 0;  // the questions counted alone
    long past_from = 0;    // the line of the first of them
    long past_pairs = 0;   // and their pairs
    bool room() const { return kept.size() < MOST_KEPT; }
    void add(RowGroup group) { kept.push_back(std::move(group)); }
    void count_past(long line, long pairs) {
        if (past++ == 0) past_from = line;
        past_pairs += pairs;
    }
    bool empty() const { return kept.empty(); }
};

// The questions a bank's reader leaves out: the first thousand named, the rest counted by their
// lines, as a bank of a million questions of other kinds costs no million messages.
struct LeftOut {
    std::vector<Problem> named;
    std::vector<int> more;  // the lines of those past them
    void add(Problem problem) {
        if (named.size() < 1000)
            named.push_back(std::move(problem));
        else
            more.push_back(problem.line);
    }
};

// How an exported bank words a quiz's question, so that its headings come back on import:
// "Match each COUNTRY with its CAPITAL."
std::string matching_question(std::string_view left, std::string_view right);
// The headings a question so worded names, where they fit the board, into `group`.
void take_headings(std::string_view question, RowGroup& group);

// Fields a format's reader kept to their first MOST_FIELD_BYTES, by the line of their row: each
// one's place, and its bytes.
using CutFields = std::map<int, FieldCuts>;

struct Table {
    std::string name;  // as given, for messages
    // What the record of imports knows it by: its whole path, links resolved, as a record field.
    // Empty: its file name alone, as records before whole paths were kept.
    std::string identity;
    // The rows are made from the text one at a time, as they are wanted (TableCursor).
    std::string text;  // UTF-8
    std::size_t from = 0;
    int line = 1;  // of `from`
    RowLayout layout;
    std::vector<std::string> columns;  // named by a "#columns:" header or a Markdown table
    std::size_t width = 0;             // how many columns most rows have
    bool html = false;
    std::vector<Problem> notes;  // how it was read, where the author may want to say otherwise
    // Rows its format's reader left out (a cell it cannot read), each named in `notes`: read and
    // left out, for the count in which every row is accounted for.
    std::vector<int> left_out_lines;
    RowGroups groups;  // none: the rows make even quizzes of one title
    CutFields cut;     // fields its format's reader kept only in part
};

// A table's rows, one at a time, each made in the same row to spare memory.
class TableCursor {
  public:
    TableCursor(std::string_view text, std::size_t from, int line, const RowLayout& layout);
    explicit TableCursor(const Table& table)
        : TableCursor(table.text, table.from, table.line, table.layout) {}
    // The next row that holds anything; false at the end. Without `keep`, its fields are only
    // counted (row.columns) and none is made.
    bool next(TableRow& row, bool keep = true);
    // How many rows that hold anything are left, and the line of the first; none is made.
    std::size_t count_rest(int& first_line);

  private:
    bool skim(TableRow& row, bool& holds);
    bool read_delimited(TableRow& row, bool keep);
    // The parts of one delimited field, as they are read.
    struct FieldParts {
        std::string* field = nullptr;  // where they go; none where the field is not kept
        bool content = false;          // anything but spaces
        bool quote = false;            // a quote within, written twice or left bare
        std::size_t bytes = 0;         // of the whole field, those not kept among them
        void take(std::string_view part);
    };
    void read_quoted(FieldParts& parts);
    // The rest of the field; says whether a separator or the row's end stopped it.
    bool read_unquoted(FieldParts& parts, bool keep, std::size_t& row_ends);
    void skip_empty_fields(TableRow& row, bool keep, std::size_t& index);
    bool read_markdown(TableRow& row, bool keep);
    bool read_card(TableRow& row, bool keep);
    bool closes(std::size_t open);
    std::string_view take_line();

    std::string_view text_;
    std::size_t pos_;
    int line_;
    const RowLayout& layout_;
    bool special_[256] = {};  // bytes that may end a field or row
    bool blank_[256] = {};    // spaces, tabs and the separator: a row of them holds nothing
    std::size_t unclosed_from_ =
        std::string_view::npos;  // a quote opened here or after never closes
};

// The bytes as UTF-8: by `encoding` when given, else UTF-8 with or without a mark, UTF-16 in
// either order, or 8-bit text as spreadsheets write it (Windows-1252; Mac Roman with CR line
// ends). `note` says what was taken when it was not UTF-8.
std::string table_utf8(const std::string& name, std::string bytes,
                       const std::optional<std::string>& encoding, std::string& note);
// Rows split at `separator`, each ended by `row_separator` or else by LF, CRLF or CR. A quote
// opens a quoted field only at a field's start; anywhere else it is text.
std::vector<TableRow> split_rows(std::string_view text, std::size_t from, int line,
                                 std::string_view separator,
                                 const std::optional<std::string>& row_separator);
Table read_table(const std::string& name, std::string&& bytes, const ImportOptions& options);
// The rows a format is read into, as the table's reader reads them: a row a line, each field
// quoted, its tabs and line ends spaces (as they are on the board), and each row on a line of
// the format's own numbering (a card's line, a sheet's row), the lines between left blank.
// They are made in blocks of a megabyte or so and joined once at the end, each block let go as
// it is joined: a text that doubled as it grew would for a moment hold itself twice.
class MadeRows {
  public:
    // The row, on `line`, or on the next line where that one is taken; `cut` names its fields
    // kept to their first MOST_FIELD_BYTES, and the bytes each had.
    void add(const std::vector<std::string>& fields, long line, const FieldCuts& cut = {});
    long last_line() const { return line_ - 1; }  // the line the last row was put on
    // The rows made so far, as one text; the rows are let go.
    std::string take();
    std::size_t rows = 0;
    CutFields cut;  // by the line each row was put on

  private:
    std::string& room(std::size_t bytes);  // the block to write that many bytes more into
    std::deque<std::string> blocks_;
    std::size_t size_ = 0;  // of all blocks but the last
    long line_ = 1;         // the next line to write
};

// A bank's pair as its reader gathered it, on `line`: each side as the board takes it (its markup
// out where `html`), and those kept only in part named.
void add_pair(MadeRows& rows, const GatheredText& prompt, const GatheredText& answer, bool html,
              long line);

// A workbook's number format, read once from its code: each number or text cell of its style
// as the office suite shows it in English.
class NumberFormat {
  public:
    explicit NumberFormat(std::string_view code);
    // `from_1904`: the workbook counts its days from 1904.
    std::string number(double value, bool from_1904 = false) const;
    std::string text(std::string_view text) const;  // by the code's section for text

  private:
    struct Sections;
    std::shared_ptr<const Sections> sections_;
    bool general_;
};

// Whether the table is a spreadsheet's workbook: a zip archive named .xlsx, .xlsm or .ods.
bool workbook_kind(const std::string& name, std::string_view bytes);
// One sheet of a workbook (the first, or `sheet`) as a tab-separated text, each row on the line
// of its number; `note` says which sheet was read, and `problems` gain the rows left out for a
// cell that cannot be read. A Failure where it cannot be read at all.
MadeRows workbook_text(const std::string& name, std::string_view bytes,
                       const std::optional<std::string>& sheet, std::string& note,
                       std::vector<Problem>& problems);
// Whether the table is a question bank in GIFT: named .gift, or a .txt that opens as one.
bool gift_kind(const std::string& name, std::string_view bytes);
// The bank's matching questions as a tab-separated text of their pairs, each on its line, and a
// group for each question; `left_out` gains the questions of other kinds, named.
MadeRows gift_text(const std::string& name, std::string_view bytes, RowGroups& groups,
                   LeftOut& left_out);
// Whether the table is a question bank in a learning platform's XML: named .xml, its root <quiz>.
bool moodle_xml_kind(const std::string& name, std::string_view bytes);
// The bank's matching questions as a tab-separated text of their pairs, each on the line of its
// <subquestion>, and a group for each question; `left_out` gains the questions of other kinds.
MadeRows moodle_xml_text(const std::string& name, std::string_view bytes, RowGroups& groups,
                         LeftOut& left_out);
// Whether the table is a content package of QTI 2.1 items: a zip archive named .zip.
bool qti_package_kind(const std::string& name, std::string_view bytes);
// The package's match interactions, an item each, as a tab-separated text of their correct
// pairs, each row on the line of its place, and a group for each item; `left_out` gains the
// items of other interactions.
MadeRows qti_package_text(const std::string& name, std::string_view bytes, RowGroups& groups,
                          LeftOut& left_out);
// Whether the table is a flashcard app's package: a zip archive named .apkg or .colpkg.
bool deck_package_kind(const std::string& name, std::string_view bytes);
// The package's notes as a tab-separated text, a note a line in the order they were made, each
// field in its note type's order; `columns` the field names of the type most notes have.
MadeRows deck_package_text(const std::string& name, std::string_view bytes,
                           std::vector<std::string>& columns, std::string& note);
// A flashcard collection's note type: its name and its fields' names, in their order.
struct NoteType {
    std::string name;
    std::vector<std::string> fields;
};
// The note types an older collection keeps as JSON, by their ids; none where it does not parse.
std::map<long long, NoteType> json_note_types(std::string_view models);
// Whether the bytes are JSON: "[" or "{" and then what only JSON has there.
bool json_start(std::string_view bytes);
// A JSON list of cards as a tab-separated text, each card on the line it began on; the keys of
// its objects are the columns. A card holding a number larger than any double is left out, and
// named in `problems`; a string longer than MOST_FIELD_BYTES is kept to its first. A Failure
// where it does not parse or holds no list of cards.
MadeRows json_cards(const std::string& name, std::string_view bytes,
                    std::vector<std::string>& columns, std::vector<Problem>& problems);
// Why the bytes are no table of text (a zip container, SQLite, PDF, UTF-32 and the like),
// with what to do instead; nothing for text. UTF-32 passes when the encoding is named.
std::optional<std::string> binary_refusal(const std::string& name, std::string_view bytes,
                                          bool encoding_given);

// ---- Flashcard exports and HTML (flashcard.cpp) -----------------------------------------------

// The "#key:value" lines a flashcard export starts with.
struct TableHeaders {
    std::optional<std::string> separator;
    std::optional<bool> html;
    std::string columns;  // "#columns:", split once the separator is known
    std::set<int>
        metadata_columns;  // from 0: "#notetype column:1", "#deck …", "#guid …", "#tags …"
    std::size_t end = 0;   // where the rows begin
    int lines = 0;
};
TableHeaders read_headers(const std::string& name, std::string_view text);
// Whether a field plainly holds HTML: a common tag, or a character reference.
bool holds_html(std::string_view field);
std::string decode_entities(std::string_view text);

struct FieldText {
    std::string text;  // one line, trimmed
    bool image_only = false;
    bool sound_only = false;
    std::size_t read_in_part = 0;  // the field's bytes, where only its first MiB was read
};
// A field as it goes on the board: sounds and cloze marks taken out, HTML removed when `html`,
// line ends and tabs as spaces, control bytes dropped.
FieldText field_text(std::string_view field, bool html);

// One card of a cloze note: the gaps of one number hidden in the prompt, as "[…]" or "[hint]",
// the other gaps shown as their text, and the hidden text the answer.
struct ClozeCard {
    int number = 0;
    std::string prompt;
    FieldText answer;
    bool shortened = false;  // the note was wider than `room`: the words around the gap alone
};
struct ClozeNote {
    std::vector<ClozeCard> cards;  // one for each gap number, in the order they first appear
    std::size_t numbers = 0;       // of gap numbers in the note, beyond `most` too
};
// A field's cloze note; no cards when it holds no gap. Each prompt fits `room` columns, cut down
// around its gap where the note is wider; cards past the first `most` are only counted.
ClozeNote cloze_note(std::string_view field, bool html, int room, std::size_t most);

// ---- The plan (import_plan.cpp) ---------------------------------------------------------------

struct FolderState {
    std::string folder = ".";  // for messages
    bool exists = false;
    std::optional<Catalogue> catalogue;          // UTILITY.DAT as the program reads it
    std::set<std::string> files;                 // every name in the folder
    std::map<std::string, std::string> made_by;  // quiz file → the table an import made it from
    // The bytes of the files an import writes as they stand (the catalogue, the record and the
    // quizzes it names), so that an import that would change nothing is told apart.
    std::map<std::string, std::string> texts;
};

struct ImportPlan {
    std::vector<std::pair<std::string, std::string>> files;  // name in the folder, content
    std::vector<std::string> removals;
    ImportResult result;  // with names in the folder
};

// The name of the record of which table each imported quiz came from.
inline constexpr const char* IMPORT_RECORD = ".quorvane-imports";

struct Item {
    std::string prompt;
    std::string answer;
    int line = 0;  // of its row
    int rows = 0;  // the rows read up to it, its own included: what --limit counts
};

// The table's rows as items, each row left out named with why; made once, for every plan.
struct UsableRows {
    std::vector<Item> items;
    std::vector<std::string> names;  // the columns' names
    int read = 0;
    int kept = 0;  // rows that gave items: a cloze note gives one for each gap
    // Items past the most a folder can hold are counted, not kept: the import is refused.
    int items_past = 0;
    int groups_with_items = 0;  // a bank's questions that gave an item, kept or counted
    int beyond_limit = 0;       // rows after --limit's, counted
    int first_beyond = 0;       // the line of the first of them
    std::vector<int> left_out;  // the lines of those named in `problems`
    int left_out_unnamed = 0;   // and of those past them, counted
    std::vector<Problem> problems;
};
UsableRows usable_rows(const Table& table, const ImportOptions& options);

ImportPlan plan_import(const Table& table, const UsableRows& rows, const ImportOptions& options,
                       const FolderState& folder);
ImportPlan plan_import(const Table& table, const ImportOptions& options, const FolderState& folder);
// A file name stem of capital ASCII letters, digits and '_', transliterated from the table's name.
std::string quiz_stem(const std::string& table);

// ---- Writing (file_writing.cpp) ---------------------------------------------------------------

// A file's name as messages and the file system take it: plain for the current folder.
std::string in_folder(const std::string& folder, const std::string& name);

// Held while the folder is read and written, so that imports into one folder take turns.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder);

  private:
    FileDescriptor fd_;  // closed, and with it the lock, when the lock goes
};

// Held from before the folder is made to the end of an import: an ending signal removes the
// temporary files written so far, and the folder the import made while it is still empty; a
// file too large for `ulimit -f` is an error the import reports rather than a signal that ends it.
class ImportGuard {
  public:
    ImportGuard();
    ~ImportGuard();
    ImportGuard(const ImportGuard&) = delete;
    ImportGuard& operator=(const ImportGuard&) = delete;
    void made(const std::string& folder);
    void kept();  // the folder is the import's result now

  private:
    // Each ending signal's disposition before; room for every signal there is.
    struct sigaction previous_[32]{};
    struct sigaction file_size_ {};
};

// The journal of the import under way, in the folder while its renames and removals are done.
inline constexpr const char* IMPORT_JOURNAL = ".quorvane-journal";

FolderState folder_state(const std::string& folder);

// Under the folder's lock, before the folder is read: what a stopped import left is finished (a
// journal stood) or taken back (temporary files alone); a note says which, for the import's
// report and --check's alike.
std::vector<Problem> tidy_stopped_import(const std::string& folder);
// Temporary files that an import stopped by a signal or a power cut left; true when any went.
bool remove_leftovers(const std::string& folder);
// Each file whole and synced under a temporary name; then a journal of the renames and removals,
// which from the moment it takes its name promises them all; then they are done, the catalogue
// last, and the journal goes.
void write_files(const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<std::string>& removals, const ImportStep& step);

// A text as one field of the record of imports: tabs, line ends, backslashes and bars escaped.
std::string record_field(std::string_view text);

}  // namespace quorvane
