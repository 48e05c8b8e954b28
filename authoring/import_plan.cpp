// What an import writes, from the rows, the options and the folder as it stands: the quiz files,
// the catalogue and the record of imports, and the report. Nothing here touches a file.
#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "authoring/importing.h"
#include "console/console.h"
#include "console/portable.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// One character in ASCII by the system's transliteration: "Ü" → "U", "ß" → "ss"; empty when it
// has none. C.UTF-8's tables know most Latin letters, the C locale's a few more signs.
std::string ascii_for(std::string_view character) {
    // The locales are tried in turn, and the first answer without a "?" wins. iconv's
    // transliteration follows the calling thread's LC_CTYPE, so the locale is put in place with
    // uselocale before iconv_open. A locale with no name, or one the system cannot make, is passed
    // over.
    for (const char* name : {utf8_locale_name(), "C"}) {
        if (name == nullptr) continue;
        locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
        if (locale == static_cast<locale_t>(nullptr)) continue;
        locale_t previous = ::uselocale(locale);
        // Sixteen bytes hold the ASCII form of one character. A form that did not fit would make
        // iconv fail, and then counts as no form at all.
        std::string out(16, '\0');
        iconv_t cd = ::iconv_open("ASCII//TRANSLIT", "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char* in = const_cast<char*>(character.data());
            std::size_t in_left = character.size();
            char* to = out.data();
            std::size_t to_left = out.size();
            std::size_t done = ::iconv(cd, &in, &in_left, &to, &to_left);
            // On success the string shrinks to the bytes written: 16 with 14 left gives the 2 of
            // "ss".
            out.resize(done == static_cast<std::size_t>(-1) ? 0 : out.size() - to_left);
            ::iconv_close(cd);
        } else {
            out.clear();
        }
        ::uselocale(previous);
        ::freelocale(locale);
        // The transliteration puts "?" for a character its tables lack, so an answer with one in
        // it is no answer, and the next locale gets its turn.
        if (!out.empty() && out.find('?') == std::string::npos) return out;
    }
    return "";
}

// The quiz format goes by lines: two headings, the number of items, then two lines for each item,
// so 15 items make 33 lines. A line end inside a heading would move everything after it, which is
// why Planner::naming refuses one.
std::string quiz_text(const std::string& left, const std::string& right,
                      const std::vector<Item>& items) {
    std::string text = left + "\n" + right + "\n" + std::to_string(items.size()) + "\n";
    for (const Item& item : items) text += item.prompt + "\n" + item.answer + "\n";
    return text;
}

// A catalogue field as the program reads it back; nothing when no form of it would be.
std::optional<std::string> catalogue_field(const std::string& text) {
    // Plain text may still hold a double quote, so long as it is not the first character: Say "hi"
    // goes in as it stands.
    bool plain = !text.empty() && text.find(',') == std::string::npos && text.front() != ' ' &&
                 text.back() != ' ' && text.front() != '"';
    if (plain) return text;
    // The quoted form has no way to write a double quote inside it. Text that needs quoting and
    // holds one, such as a title with both a comma and a quote, gives nothing, and catalogue_text
    // turns that into a refusal.
    if (text.find('"') != std::string::npos) return std::nullopt;
    return "\"" + text + "\"";
}

// Whether `file` is STEM.DAT or STEM-N.DAT, one of the names an import of the stem writes.
bool stem_file(const std::string& file, const std::string& stem) {
    if (file == stem + ".DAT") return true;
    // Both tests together mean the name is at least five characters longer than the stem, the "-"
    // and ".DAT", so the length worked out below cannot go under zero.
    if (!file.starts_with(stem + "-") || !file.ends_with(".DAT")) return false;
    // For the stem VERBS, VERBS-12.DAT has 12 characters, and 12 - 5 - 5 leaves the 2 of "12".
    // VERBS-.DAT leaves nothing, and is not one of the stem's files.
    std::string number = file.substr(stem.size() + 1, file.size() - stem.size() - 5);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

// The columns --columns picks, found by number or by heading once the headings are known.
struct ColumnChoice {
    // These count from 0, while the author's numbers count from 1. The answer is one column when
    // first equals last, or else the one that `which` points to in each row.
    std::size_t prompt = 0, first = 1, last = 1;
    std::optional<std::size_t> which;  // the column that names the answer's among first..last
    // The number of fields a row must have for each index to be in range: prompt 0, last 5 and
    // which 6 need 7. `first` need not be asked, as choose_columns refuses a last before it.
    std::size_t needed() const { return std::max({prompt, last, which.value_or(0)}) + 1; }
};

// Turns a number or a heading into an index from 0. A number is tried first, so a heading that is
// itself a number is found by its position alone. The number is not held against the table's width
// here; pick_columns does that row by row.
std::size_t column_named(const std::string& asked, const std::vector<std::string>& names) {
    std::string given = trimmed(asked);
    if (std::optional<std::size_t> number = whole_number(given)) {
        if (*number < 1) throw Failure("", 0, "--columns counts columns from 1");
        return *number - 1;
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        // Letter case in ASCII and spaces at the ends do not count, and of two equal headings the
        // first is taken.
        if (lower_ascii(trimmed(names[k])) == lower_ascii(given)) return k;
    }
    if (names.empty()) {
        throw Failure("", 0,
                      "--columns names the column \"" + printable(given) +
                          "\", but the table names none; give --header if its first row names "
                          "the columns, or give the columns' numbers");
    }
    std::string headings;
    for (const std::string& name : names)
        headings += (headings.empty() ? "\"" : ", \"") + name + "\"";
    throw Failure("", 0,
                  "--columns names the column \"" + printable(given) +
                      "\", which the table does not have; its columns are " +
                      printable(headings, 400));
}

// The answer's part is one column, or FIRST..LAST@WHICH. "3..6@7" has ".." at 1 and "@" at 4,
// which gives "3", "6" and "7", and so first 2, last 5 and which 6. Text without both marks in
// that order is looked up whole, so a heading may hold an "@" of its own.
ColumnChoice choose_columns(const std::pair<std::string, std::string>& given,
                            const std::vector<std::string>& names) {
    ColumnChoice choice;
    choice.prompt = column_named(given.first, names);
    const std::string& answer = given.second;
    std::size_t range = answer.find("..");
    std::size_t at = answer.rfind('@');
    if (range != std::string::npos && at != std::string::npos && at > range) {
        choice.first = column_named(answer.substr(0, range), names);
        choice.last = column_named(answer.substr(range + 2, at - range - 2), names);
        choice.which = column_named(answer.substr(at + 1), names);
        if (choice.last < choice.first)
            throw Failure("", 0, "--columns: the answers' columns FIRST..LAST run backwards");
    } else {
        choice.first = choice.last = column_named(answer, names);
    }
    return choice;
}

// The options an answer column names, each from 1: "2", "1,3" where a template allows several
// right answers, or the letter a template names its options by ("B"); why not, where it names
// one that is not there.
WhyNot named_options(const std::string& said, std::size_t options, std::size_t column,
                     std::vector<std::size_t>& numbers) {
    std::vector<std::string> parts(1);
    for (char c : said) {
        if (c == ',' || c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    for (const std::string& part : parts) {
        const std::string named = trimmed(part);
        std::size_t number = named.size() == 1 && std::isalpha(static_cast<unsigned char>(named[0]))
                                 ? static_cast<std::size_t>(std::tolower(named[0]) - 'a' + 1)
                                 : whole_number(part).value_or(0);
        if (number < 1 || number > options)
            return "its column " + std::to_string(column + 1) + " says \"" + printable(said, 40) +
                   "\", not the number of an answer from 1 to " + std::to_string(options);
        numbers.push_back(number);
    }
    return std::nullopt;
}

// The row's prompt and answer as --columns picks them, or why the row has none.
WhyNot pick_columns(const ColumnChoice& choice, const Table& table, TableRow& row) {
    if (row.fields.size() < choice.needed())
        return "has " + counted(static_cast<int>(row.fields.size()), "column", "columns") +
               ", and --columns reads column " + std::to_string(choice.needed());
    std::string answer = row.fields[choice.first];
    const std::size_t prompt_cut = row.bytes_if_cut(choice.prompt);
    std::size_t answer_cut = row.bytes_if_cut(choice.first);
    if (choice.which) {
        std::vector<std::size_t> numbers;
        if (WhyNot why = named_options(field_text(row.fields[*choice.which], table.html).text,
                                       choice.last - choice.first + 1, *choice.which, numbers))
            return why;
        answer.clear();
        answer_cut = 0;
        for (std::size_t number : numbers) {
            if (!answer.empty()) answer += ", ";
            answer += row.fields[choice.first + number - 1];
            answer_cut = std::max(answer_cut, row.bytes_if_cut(choice.first + number - 1));
        }
        if (answer.empty())
            return "its column " + std::to_string(*choice.which + 1) + " names no answer";
    }
    row.fields = {row.fields[choice.prompt], answer};
    row.cut.clear();
    if (prompt_cut > 0) row.cut.emplace_back(0, prompt_cut);
    if (answer_cut > 0) row.cut.emplace_back(1, answer_cut);
    return std::nullopt;
}

// The rows of a table sorted into items and the rows left out, each with its reasons, in one
// pass over the table.
class RowSorter {
  public:
    RowSorter(const Table& table, const ImportOptions& options)
        : table_(table), options_(options), header_pending_(options.header) {
        rows_.names = table.columns;
    }

    UsableRows sort() {
        for (int line : table_.left_out_lines) {
            ++rows_.read;
            rows_.left_out.push_back(line);
        }
        TableCursor cursor(table_);
        for (TableRow given; (header_pending_ || !past_limit()) && cursor.next(given);) {
            if (auto cut = table_.cut.find(given.line); cut != table_.cut.end())
                given.cut.insert(given.cut.end(), cut->second.begin(), cut->second.end());
            // A quiz platform's template names its columns on its first row, --header or not.
            const bool first = !seen_first_;
            seen_first_ = true;
            if (header_pending_ || (first && !options_.columns && template_heads(given))) {
                take_header(given);
                continue;
            }
            take_row(given);
        }
        // The rows after --limit's are counted, not read.
        if (past_limit()) {
            int first = 0;
            int more = static_cast<int>(cursor.count_rest(first));
            rows_.read += more;
            rows_.beyond_limit += more;
            if (more > 0) rows_.first_beyond = first;
        }
        take_groups_past();
        sum_up();
        return std::move(rows_);
    }

  private:
    // Past the first thousand, problems are counted: a table of a million faulty rows is told
    // of by its first thousand, and the rest in one line.
    static constexpr std::size_t NAMED_PROBLEMS = 1000;
    static constexpr std::size_t MOST_ITEMS = static_cast<std::size_t>(MAX_ITEMS) * MAX_ENTRIES;

    const Table& table_;
    const ImportOptions& options_;
    UsableRows rows_;
    bool header_pending_;
    int unnamed_ = 0, first_unnamed_ = 0;
    std::map<std::pair<std::string, std::string>, int> seen_rows_;  // the line of each
    std::map<std::string, int> seen_prompts_;
    std::size_t next_group_ = 0;  // of a bank's questions, the first not yet met
    bool group_counted_ = false;  // the question met last has given an item
    bool told_of_extra_ = false;
    bool seen_first_ = false;
    bool tried_template_ = false;
    std::optional<ColumnChoice> choice_;

    bool past_limit() const { return options_.limit && rows_.read >= *options_.limit; }

    // A bank's questions past the groups kept, counted alone: after --limit's rows, theirs are
    // among those left out; reached, the bank is more than one import takes.
    void take_groups_past() {
        const RowGroups& groups = table_.groups;
        if (groups.past == 0) return;
        if (!past_limit()) {
            throw Failure(
                table_.name, static_cast<int>(groups.past_from),
                "this matching question and the " +
                    counted(static_cast<int>(groups.past - 1), "question", "questions") +
                    " after it are past the first " + std::to_string(RowGroups::MOST_KEPT) +
                    " that one import takes from a bank, and a folder holds " +
                    std::to_string(MAX_ENTRIES) + " quizzes; split the bank, or give --limit");
        }
        const auto pairs = static_cast<int>(groups.past_pairs);
        rows_.read += pairs;
        if (rows_.beyond_limit == 0) rows_.first_beyond = static_cast<int>(groups.past_from);
        rows_.beyond_limit += pairs;
    }

    bool note(Problem problem) {
        if (rows_.problems.size() < NAMED_PROBLEMS) {
            rows_.problems.push_back(std::move(problem));
            return true;
        }
        if (unnamed_++ == 0) first_unnamed_ = problem.line;
        return false;
    }

    void warn(int line, const std::string& text, const std::string& advice = "") {
        note(Problem{table_.name, line, Severity::warning, text, advice});
    }

    void left_out(int line, bool named) {
        if (named) {
            rows_.left_out.push_back(line);
        } else {
            ++rows_.left_out_unnamed;
        }
    }

    void leave_out(int line, const std::string& why) {
        left_out(line, note(Problem{table_.name, line, Severity::warning,
                                    why + ", so it is left out", ""}));
    }

    // A row left out past the named ones, with no words made for it.
    bool leave_out_unnamed(int line) {
        if (rows_.problems.size() < NAMED_PROBLEMS) return false;
        if (unnamed_++ == 0) first_unnamed_ = line;
        ++rows_.left_out_unnamed;
        return true;
    }

    void take_header(const TableRow& given) {
        header_pending_ = false;
        rows_.names.clear();
        for (const std::string& field : given.fields)
            rows_.names.push_back(field_text(field, table_.html).text);
    }

    void choose() {
        choice_ = choose_columns(*options_.columns, rows_.names);
        if (!rows_.names.empty()) {
            std::vector<std::string> names = rows_.names;
            names.resize(choice_->needed());
            rows_.names = {names[choice_->prompt], choice_->which ? "" : names[choice_->first]};
        }
    }

    // The column of headings that names each row's correct answer, as quiz platforms' templates
    // have it ("Correct answer", "Correct answer(s)", "Correct", "Answer key").
    static std::optional<std::size_t> correct_column(const std::vector<std::string>& names) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            std::string name = lower_ascii(trimmed(names[k]));
            if (name.starts_with("correct answer") || name == "correct" || name == "answer key" ||
                name == "correct option" || name == "correct options")
                return k;
        }
        return std::nullopt;
    }

    // A first row that is a template's headings: a question, options, and after them the
    // column that names the correct one.
    bool template_heads(const TableRow& row) const {
        std::vector<std::string> names;
        for (const std::string& field : row.fields)
            names.push_back(field_text(field, table_.html).text);
        const std::optional<std::size_t> correct = correct_column(names);
        return correct && *correct >= 3 && names.size() >= 4;
    }

    // Headings that name the correct answer: the answer is the option it names among the run
    // of option columns before it ("Answer 1" to "Answer 4"), as --columns=P,F..L@C would read.
    void choose_template() {
        tried_template_ = true;
        const std::optional<std::size_t> correct = correct_column(rows_.names);
        if (!correct) return;
        std::size_t first = 0, last = 0;
        for (std::size_t k = 1; k < *correct; ++k) {
            const std::string name = lower_ascii(trimmed(rows_.names[k]));
            const bool option = name.starts_with("answer") || name.starts_with("option") ||
                                name.starts_with("choice");
            if (option && first == 0) first = k;
            if (option && (last == 0 || last + 1 == k)) last = k;
        }
        const std::string correct_at = std::to_string(*correct + 1);
        if (first == 0 || last <= first) {
            warn(0,
                 "its headings name the correct answer in column " + correct_at +
                     " but no run of answer columns before it, so it is read as a table of "
                     "two columns",
                 "give --columns=PROMPT,FIRST..LAST@" + correct_at + " to read it");
            return;
        }
        choice_ = ColumnChoice{0, first, last, *correct};
        note(Problem{table_.name, 0, Severity::note,
                     "names the correct answer in column " + correct_at + " (\"" +
                         printable(rows_.names[*correct]) +
                         "\"): each row's answer is the one it " + "names of columns " +
                         std::to_string(first + 1) + " to " + std::to_string(last + 1) +
                         ", as --columns=1," + std::to_string(first + 1) + ".." +
                         std::to_string(last + 1) + "@" + correct_at + " reads it",
                     ""});
        std::vector<std::string> names = rows_.names;
        rows_.names = {names[0], ""};
    }

    void take_row(const TableRow& given) {
        if (options_.columns && !choice_) choose();
        if (!options_.columns && !choice_ && !tried_template_) choose_template();
        ++rows_.read;
        TableRow picked;
        if (choice_) {
            picked = given;
            if (WhyNot why = pick_columns(*choice_, table_, picked)) {
                leave_out(given.line, *why);
                return;
            }
        }
        const TableRow& row = choice_ ? picked : given;
        if (cloze_items(row)) return;
        if (row.fields.size() < 2) {
            leave_out(row.line, "has one column; a row needs a prompt and then an answer");
            return;
        }
        if (!choice_ && table_.width >= 2 && row.columns > table_.width) {
            warn(row.line,
                 "has " + std::to_string(row.columns) + " columns where most rows have " +
                     std::to_string(table_.width) +
                     ", so a separator may stand unquoted in a field; only the first two are "
                     "read",
                 "put the field in double quotes");
        }
        FieldText prompt = field_text(row.fields[0], table_.html);
        FieldText answer = field_text(row.fields[1], table_.html);
        prompt.read_in_part = row.bytes_if_cut(0);
        answer.read_in_part = row.bytes_if_cut(1);
        take_pair(row.line, prompt, answer);
    }

    // A bank's question is a quiz of its own: a pair or a prompt of another question is no
    // repeat of this one's.
    void enter_group(int line) {
        const std::vector<RowGroup>& groups = table_.groups.kept;
        bool entered = false;
        while (next_group_ < groups.size() && line >= groups[next_group_].first_line) {
            ++next_group_;
            entered = true;
        }
        if (!entered) return;
        seen_rows_.clear();
        seen_prompts_.clear();
        group_counted_ = false;
    }

    // Why a row's prompt and answer make no item, or nothing where they make one.
    static WhyNot unusable(const FieldText& prompt, const FieldText& answer) {
        if (prompt.image_only || answer.image_only)
            return std::string("its ") + (prompt.image_only ? "prompt" : "answer") +
                   " is an image only, which a terminal cannot show";
        if (prompt.sound_only || answer.sound_only)
            return std::string("its ") + (prompt.sound_only ? "prompt" : "answer") +
                   " is a sound only, which a terminal cannot play";
        if (prompt.text.empty() || answer.text.empty())
            return std::string("has an empty ") + (prompt.text.empty() ? "prompt" : "answer");
        return std::nullopt;
    }

    void take_pair(int line, const FieldText& prompt, const FieldText& answer) {
        enter_group(line);
        if (WhyNot why = unusable(prompt, answer)) {
            leave_out(line, *why);
            return;
        }
        // Its first pair that can be used is an item: no repeat within a question so far.
        if (!table_.groups.empty() && !group_counted_) {
            group_counted_ = true;
            ++rows_.groups_with_items;
        }
        // Past the most a folder holds, the import is refused: counted, and no more.
        if (rows_.items.size() >= MOST_ITEMS) {
            ++rows_.items_past;
            ++rows_.kept;
            return;
        }
        auto [same, first_time] = seen_rows_.try_emplace({prompt.text, answer.text}, line);
        if (!first_time) {
            if (!leave_out_unnamed(line))
                leave_out(line, "repeats line " + std::to_string(same->second) + " exactly");
            return;
        }
        auto [prompt_at, new_prompt] = seen_prompts_.try_emplace(prompt.text, line);
        if (!new_prompt) {
            warn(line,
                 "the prompt \"" + printable(prompt.text) + "\" stands on line " +
                     std::to_string(prompt_at->second) +
                     " too, with another answer; the learner cannot tell the two apart",
                 "reword one, or join the answers");
        }
        take_item(line, "", prompt.text, answer.text, prompt.read_in_part, answer.read_in_part);
        ++rows_.kept;
    }

    // A text wider than the board is cut to what the board shows of it, so that no quiz written
    // holds more than a learner can see (nor passes what a quiz file may hold). `read_in_part`:
    // the bytes of a field of which only the first MiB was read.
    std::string fitted(int line, const std::string& lead, const char* what, const std::string& text,
                       int room, std::size_t read_in_part) {
        if (read_in_part > 0) {
            warn(line, lead + what + " is " + std::to_string(read_in_part) +
                           " bytes long; the board shows " + std::to_string(room) +
                           " columns, so it is cut to those");
            return std::string(text_within(text, room));
        }
        const int cells = text_cells(text);
        if (cells <= room) return text;
        warn(line, lead + what + " is " + std::to_string(cells) +
                       " columns wide; the board shows " + std::to_string(room) +
                       ", so it is cut to those");
        return std::string(text_within(text, room));
    }

    void take_item(int line, const std::string& lead, const std::string& prompt,
                   const std::string& answer, std::size_t prompt_in_part = 0,
                   std::size_t answer_in_part = 0) {
        Item item{fitted(line, lead, "prompt", prompt, PROMPT_ROOM, prompt_in_part),
                  fitted(line, lead, "answer", answer, ANSWER_ROOM, answer_in_part), line,
                  rows_.read};
        for (const std::string& problem :
             text_problems("prompt", item.prompt, PROMPT_ROOM, "the board"))
            warn(line, lead + problem);
        for (const std::string& problem :
             text_problems("answer", item.answer, ANSWER_ROOM, "the board"))
            warn(line, lead + problem);
        rows_.items.push_back(std::move(item));
    }

    // A cloze note gives a question for each gap number: its gaps hidden, their text the
    // answer. The note's other fields (the app's Back Extra) are not the answer, and are not
    // read.
    bool cloze_items(const TableRow& row) {
        ClozeNote cloze = cloze_note(row.fields[0], table_.html, PROMPT_ROOM, MOST_ITEMS);
        if (cloze.cards.empty()) return false;
        if (!told_of_extra_ && row.fields.size() > 1 &&
            !field_text(row.fields[1], table_.html).text.empty()) {
            told_of_extra_ = true;
            note(Problem{table_.name, row.line, Severity::note,
                         "is a cloze note: each gap's text is the answer to the note with that gap "
                         "hidden, and the fields after the note's text (Back Extra) are not read",
                         ""});
        }
        if (cloze.numbers > MOST_ITEMS) {
            warn(row.line, "has " + std::to_string(cloze.numbers) + " gap numbers; the first " +
                               std::to_string(MOST_ITEMS) +
                               " are read, as many as a folder's quizzes hold");
        }
        bool shortened = false;
        std::size_t kept = 0;
        for (const ClozeCard& card : cloze.cards) {
            if (take_card(row.line, card, shortened)) ++kept;
        }
        if (shortened) {
            note(Problem{table_.name, row.line, Severity::note,
                         "is a cloze note wider than the board's " + std::to_string(PROMPT_ROOM) +
                             " columns, so each gap's prompt shows the words around it",
                         ""});
        }
        if (kept == 0) {
            left_out(row.line, rows_.problems.size() < NAMED_PROBLEMS);
        } else {
            ++rows_.kept;
        }
        return true;
    }

    // One gap of a cloze note; true where it counts as kept. `shortened` is told whether a
    // prompt taken shows only the words around its gap.
    bool take_card(int line, const ClozeCard& card, bool& shortened) {
        const std::string gap = "its gap c" + std::to_string(card.number);
        if (card.answer.text.empty()) {
            warn(line, gap + " is empty, so it is left out");
            return false;
        }
        // Past the most a folder holds, the import is refused: counted, and no more.
        if (rows_.items.size() >= MOST_ITEMS) {
            ++rows_.items_past;
            return true;
        }
        auto [same, first_time] = seen_rows_.try_emplace({card.prompt, card.answer.text}, line);
        if (!first_time) {
            warn(line, gap + " repeats line " + std::to_string(same->second) +
                           " exactly, so it is left out");
            return false;
        }
        take_item(line, gap + ": ", card.prompt, card.answer.text);
        shortened = shortened || card.shortened;
        return true;
    }

    void sum_up() {
        if (unnamed_ > 0) {
            rows_.problems.push_back(Problem{table_.name, first_unnamed_, Severity::warning,
                                             "this row and the " +
                                                 counted(unnamed_ - 1, "problem", "problems") +
                                                 " after it are not listed one by one, " +
                                                 counted(rows_.left_out_unnamed, "row", "rows") +
                                                 " left out among them: they are like those above",
                                             ""});
        }
        if (rows_.beyond_limit > 0) {
            rows_.problems.push_back(
                Problem{table_.name, rows_.first_beyond, Severity::note,
                        "this row and the " + counted(rows_.beyond_limit - 1, "row", "rows") +
                            " after it are left out by --limit=" + std::to_string(*options_.limit),
                        ""});
        }
    }
};

}  // namespace

UsableRows usable_rows(const Table& table, const ImportOptions& options) {
    return RowSorter(table, options).sort();
}

namespace {

// Called when no row gave an item, to pick the refusal that helps most. If the whole table has one
// column, the separator was probably not recognised, and the message asks for --separator.
// Otherwise it tells why the first row was left out.
[[noreturn]] void refuse_empty(const Table& table, const UsableRows& rows) {
    TableCursor cursor(table);
    TableRow first_row;
    bool one_column = cursor.next(first_row) && first_row.columns < 2;
    // Stops at the first row with two columns or more; one is enough to show that the separator
    // works.
    for (TableRow row; one_column && cursor.next(row, false);) one_column = row.columns < 2;
    if (one_column) {
        const TableRow& first = first_row;
        throw Failure(
            table.name, first.line,
            "no row has a second column (this one reads \"" + printable(first.fields.at(0), 40) +
                "\"); if a text other than a tab, comma, semicolon or pipe parts the "
                "prompt from the answer, name it with --separator=TEXT; nothing was written");
    }
    // The refusal is all the author sees: it names the first row left out, and why.
    std::string why;
    // Problems of other kinds may stand before it, so the search goes by the closing words that
    // leave_out and the cloze warnings use.
    auto first = std::find_if(rows.problems.begin(), rows.problems.end(), [](const Problem& p) {
        return p.text.ends_with(", so it is left out");
    });
    if (first != rows.problems.end()) {
        std::string reason =
            first->text.substr(0, first->text.size() - std::string(", so it is left out").size());
        std::string line = std::to_string(first->line);
        why = rows.left_out.size() == 1
                  ? "; its one row, on line " + line + ", " + reason
                  : "; line " + line + ", the first of the " +
                        std::to_string(rows.left_out.size()) + " rows left out, " + reason;
    }
    throw Failure(table.name, 0,
                  "holds no row with a prompt and an answer" + why + "; nothing was written");
}

}  // namespace

// Makes a file name's stem of capitals, digits and single underscores: "verbs (2).txt" gives
// VERBS_2 and "Übung 1.csv" gives UBUNG_1. Planner takes it as the base of the quizzes' names and,
// with --force, to know older quizzes as the table's own, so a change here would also change which
// files count as its own.
std::string quiz_stem(const std::string& table) {
    std::string name = fs::path(table).stem().string();
    std::string stem;
    // Puts no underscore at the start and no two in a row. One left at the end is taken off after
    // the loop.
    auto separate = [&] {
        if (!stem.empty() && stem.back() != '_') stem += '_';
    };
    for (std::size_t i = 0; i < name.size();) {
        auto lead = static_cast<unsigned char>(name[i]);
        // A byte that starts no character stands for itself, and has no ASCII form.
        std::size_t length = std::max<std::size_t>(utf8_at(name, i).length, 1);
        std::string ascii =
            lead < 0x80 ? name.substr(i, 1) : ascii_for(std::string_view(name).substr(i, length));
        i += length;
        bool any = false;
        for (char c : ascii) {
            // Compared by range rather than with isalnum, so the result does not hang on the
            // locale.
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                stem += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                any = true;
            } else {
                separate();
            }
        }
        // A character without an ASCII form parts words as a space does. One whose form was only
        // signs has already done so in the loop above.
        if (!any && ascii.empty()) separate();
    }
    while (!stem.empty() && stem.back() == '_') stem.pop_back();
    // A name made only of signs, or of letters without an ASCII form, leaves nothing.
    if (stem.empty()) stem = "QUIZ";
    // Without this, a table called utility.csv would have its quiz written as UTILITY.DAT, over
    // the catalogue.
    if (stem == "UTILITY") stem += "_QUIZ";  // the catalogue's own name
    return stem;
}

namespace {

struct Naming {
    // The two headings that stand at the top of each quiz, and the title before any part number is
    // added.
    std::string left, right, title;
};

// A quiz to write: its title, its headings and its items.
struct QuizPart {
    std::string title;
    std::string left, right;
    std::vector<Item> items;
};

// One import's plan as it is made, step by step, against the folder as it stands.
struct Planner {
    // These three are references, so the caller's objects must outlive the planner. The members
    // below are set up in the order they are declared: table_name needs table, and identity needs
    // both, so they cannot change places.
    const Table& table;
    const ImportOptions& options;
    const FolderState& folder;
    ImportPlan plan;
    // As records write it: by its whole path, or, before they did, by its file name.
    std::string table_name = printable(fs::path(table.name).filename().string(), 255);
    std::string identity = table.identity.empty() ? table_name : table.identity;
    std::string base = quiz_stem(table.name);
    std::vector<CatalogueEntry> entries;  // the catalogue's, then as it will be

    Planner(const Table& t, const ImportOptions& o, const FolderState& f)
        : table(t), options(o), folder(f) {
        if (folder.catalogue) {
            // Only the first `count` entries are taken over; anything the catalogue holds after
            // them does not reach the new one.
            entries.assign(folder.catalogue->entries.begin(),
                           folder.catalogue->entries.begin() + folder.catalogue->count);
        }
    }

    std::string shown(const std::string& name) const { return in_folder(folder.folder, name); }
    void warn(const std::string& text) {
        plan.result.problems.push_back(Problem{table.name, 0, Severity::warning, text, ""});
    }
    void warn_text(const char* what, const std::string& text, int room, const char* where) {
        for (const std::string& problem : text_problems(what, text, room, where)) warn(problem);
    }
    // A record that starts with "/" must match the identity exactly. An older one, such as
    // verbs.csv, matches any table with that file name, whatever its folder.
    bool is_this_table(const std::string& maker) const {
        return maker == identity || (!maker.starts_with("/") && maker == table_name);
    }
    std::optional<std::string> made_by(const std::string& file) const {
        auto found = folder.made_by.find(file);
        if (found == folder.made_by.end()) return std::nullopt;
        return found->second;
    }
    // The table's own: what the record says an import of it made, and, with --force, quizzes
    // under its stem that no record names (written before there was one).
    bool own(const std::string& file) const {
        // A record settles the matter: a quiz recorded for another table is not this one's, even
        // with --force. The stem is looked at only where there is no record.
        auto maker = made_by(file);
        return maker ? is_this_table(*maker) : options.force && stem_file(file, base);
    }
    bool listed(const std::string& file) const {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const CatalogueEntry& e) { return e.file_name == file; });
    }

    // On a system that tells letter case apart, the import would make a second catalogue beside
    // the author's own, with none of its entries. When UTILITY.DAT is there as well, the other
    // file is let be.
    void refuse_another_case_catalogue() const {
        for (const std::string& file : folder.files) {
            if (file != "UTILITY.DAT" && lower_ascii(file) == "utility.dat" &&
                !folder.files.contains("UTILITY.DAT")) {
                throw Failure(shown(file), 0,
                              "is a catalogue under another letter case, which the program never "
                              "reads (it opens UTILITY.DAT); rename it UTILITY.DAT and import "
                              "again; nothing was written");
            }
        }
    }

    // Sets the list of problems anew, so it must run before the steps that add their own warnings.
    // The refusal for an empty table comes last.
    void read_rows(const UsableRows& rows) {
        ImportResult& result = plan.result;
        result.rows_read = rows.read;
        result.rows_kept = rows.kept;
        result.beyond_limit = rows.beyond_limit;
        result.left_out_unnamed = rows.left_out_unnamed;
        result.left_out = rows.left_out;
        result.problems = table.notes;
        result.problems.insert(result.problems.end(), rows.problems.begin(), rows.problems.end());
        if (rows.items.empty()) refuse_empty(table, rows);
    }

    // Each heading comes from the option, else from the table's own name for the column, else from
    // a fixed word. An empty name in the table counts as none, but an option given as empty is
    // taken as it is.
    Naming naming(const std::vector<std::string>& names) {
        Naming naming;
        naming.left =
            options.left.value_or(names.size() > 0 && !names[0].empty() ? names[0] : "PROMPT");
        naming.right =
            options.right.value_or(names.size() > 1 && !names[1].empty() ? names[1] : "ANSWER");
        for (const std::string* heading : {&naming.left, &naming.right}) {
            // Only a line end is refused, since it would break the quiz file's lines. A heading
            // that is too wide is warned of below and still used.
            if (heading->find_first_of("\r\n") != std::string::npos)
                throw Failure("", 0, "a heading cannot hold a line end; nothing was written");
        }
        warn_text("left heading", naming.left, HEADING_ROOM, "the board");
        warn_text("right heading", naming.right, HEADING_ROOM, "the board");
        naming.title = options.title.value_or(fs::path(table.name).stem().string());
        if (trimmed(naming.title).empty() ||
            naming.title.find_first_of("\r\n") != std::string::npos) {
            throw Failure("", 0, "the title is empty or holds a line end; give one with --title");
        }
        return naming;
    }

    // The table's stem, or, where another table's quizzes use it, the next free one.
    std::string free_stem() {
        // A stem is taken when the record gives one of its files to another table and that file is
        // still in the folder or the catalogue; a record of a quiz that has gone holds nothing
        // back. The tries run VERBS, VERBS_2, VERBS_3, with an underscore because VERBS-2 is the
        // name of a second part.
        std::string stem = base;
        std::string taken_by;
        for (int n = 2;; ++n) {
            auto taken =
                std::find_if(folder.made_by.begin(), folder.made_by.end(), [&](const auto& made) {
                    return stem_file(made.first, stem) && !is_this_table(made.second) &&
                           (folder.files.contains(made.first) || listed(made.first));
                });
            if (taken == folder.made_by.end()) break;
            // Keeps the quiz that stood in the way first, so the note explains why the plain stem
            // was not used, not why a later one was not.
            if (taken_by.empty())
                taken_by = taken->first + " is the quiz of another table (" + taken->second + ")";
            stem = base + "_" + std::to_string(n);
        }
        if (stem != base) {
            plan.result.problems.push_back(
                Problem{table.name, 0, Severity::note,
                        taken_by + ", so this table's quizzes are named " + stem, ""});
        }
        return stem;
    }

    void refuse_when_too_many(int items, int parts, const std::vector<QuizPart>& quizzes) const {
        const long kept = std::count_if(entries.begin(), entries.end(),
                                        [&](const CatalogueEntry& e) { return !own(e.file_name); });
        const int free = MAX_ENTRIES - static_cast<int>(kept);
        if (parts <= free) return;
        // A bank's questions are quizzes of their own: as many rows as the first quizzes hold.
        int fits = free * MAX_ITEMS;
        if (!table.groups.empty() && free > 0 && static_cast<std::size_t>(free) < quizzes.size())
            fits = quizzes[static_cast<std::size_t>(free) - 1].items.back().rows;
        std::string what = fits > 0 ? "give --limit=" + std::to_string(fits) +
                                          " to import its first " + std::to_string(fits) +
                                          " rows, split the table, or import into another folder"
                                    : "import into another folder, or take entries out of "
                                      "UTILITY.DAT";
        throw Failure(table.name, 0,
                      "its " + counted(items, "item needs", "items need") + " " +
                          counted(parts, "quiz", "quizzes") +
                          " of at most 20, and UTILITY.DAT has " +
                          counted(free, "entry", "entries") +
                          " free of 12; nothing was written. To go on, " + what);
    }

    // The quizzes to write: the rows in even parts (45 items make three quizzes of 15, not two
    // of 20 and one of 5), or each group's rows so, titled by the group where --title is not
    // given.
    std::vector<QuizPart> parts_of(const std::vector<Item>& items, const Naming& naming) const {
        std::vector<QuizPart> parts;
        const std::vector<RowGroup>& groups = table.groups.kept;
        if (groups.empty()) {
            even_parts({naming.title, naming.left, naming.right, {}}, items.begin(), items.end(),
                       parts);
            return parts;
        }
        std::size_t next = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::size_t end = next;
            while (end < items.size() &&
                   (g + 1 == groups.size() || items[end].line < groups[g + 1].first_line))
                ++end;
            // A bank's question may name its headings; the author's options come first.
            const RowGroup& group = groups[g];
            QuizPart kind{options.title ? naming.title : group.title,
                          options.left || group.left.empty() ? naming.left : group.left,
                          options.right || group.right.empty() ? naming.right : group.right,
                          {}};
            even_parts(kind, items.begin() + static_cast<long>(next),
                       items.begin() + static_cast<long>(end), parts);
            next = end;
        }
        if (options.title) number_titles(naming.title, parts);
        return parts;
    }

    static void even_parts(const QuizPart& kind, std::vector<Item>::const_iterator from,
                           std::vector<Item>::const_iterator to, std::vector<QuizPart>& parts) {
        const auto items = static_cast<std::size_t>(to - from);
        const std::size_t count = (items + MAX_ITEMS - 1) / MAX_ITEMS;
        for (std::size_t part = 1; part <= count; ++part) {
            std::size_t left_over = count - part + 1;
            auto size = static_cast<long>((static_cast<std::size_t>(to - from) + left_over - 1) /
                                          left_over);
            parts.push_back({numbered(kind.title, part, count), kind.left, kind.right,
                             std::vector<Item>(from, from + size)});
            from += size;
        }
    }

    // One title for every quiz of a bank: numbered through them all.
    static void number_titles(const std::string& title, std::vector<QuizPart>& parts) {
        for (std::size_t k = 0; k < parts.size(); ++k)
            parts[k].title = numbered(title, k + 1, parts.size());
    }

    // "Verbs 2/3", or the title alone for a quiz of its own.
    static std::string numbered(const std::string& title, std::size_t part, std::size_t count) {
        if (count == 1) return title;
        return title + " " + std::to_string(part) + "/" + std::to_string(count);
    }

    std::vector<CatalogueEntry> split_into_quizzes(const std::vector<QuizPart>& parts,
                                                   const std::string& stem) {
        std::vector<CatalogueEntry> made;
        for (std::size_t part = 1; part <= parts.size(); ++part) {
            std::string file =
                parts.size() == 1 ? stem + ".DAT" : stem + "-" + std::to_string(part) + ".DAT";
            made.push_back(write_quiz(parts[part - 1], file));
        }
        return made;
    }

    CatalogueEntry write_quiz(const QuizPart& part, const std::string& file) {
        const std::string& title = part.title;
        const std::vector<Item>& chunk = part.items;
        std::string text = quiz_text(part.left, part.right, chunk);
        // The same quiz again, from the same table, is no clash: it changes nothing.
        const bool same = own(file) && folder.texts.contains(file) && folder.texts.at(file) == text;
        if (folder.files.contains(file) && !options.force && !same) {
            throw Failure(shown(file), 0,
                          "exists already; nothing was written. Give --force to replace it, "
                          "or import into another folder");
        }
        // A title that came from the table's name is the author's to shorten.
        for (const std::string& problem : text_problems("title", title, TITLE_ROOM, "the menu")) {
            plan.result.problems.push_back(
                Problem{table.name, 0, Severity::warning, problem,
                        options.title ? ""
                                      : "it comes from the table's name; give a shorter one with "
                                        "--title=TEXT"});
        }
        plan.files.emplace_back(file, std::move(text));
        plan.result.item_counts.push_back(static_cast<int>(chunk.size()));
        plan.result.titles.push_back(title);
        return {title, file};
    }

    // The table's quizzes that the new ones do not replace go, with --force alone.
    void remove_old_quizzes(const std::vector<CatalogueEntry>& made, int parts) {
        // Reads the old catalogue, so it must run before place_entries, which takes these entries
        // out.
        for (const CatalogueEntry& entry : entries) {
            bool replaced = std::any_of(made.begin(), made.end(), [&](const CatalogueEntry& m) {
                return m.file_name == entry.file_name;
            });
            // An entry whose file has already gone needs no removal; place_entries drops it from
            // the catalogue all the same.
            if (own(entry.file_name) && !replaced && folder.files.contains(entry.file_name))
                plan.removals.push_back(entry.file_name);
        }
        // Reached without --force when the number of quizzes changes: going from VERBS.DAT to
        // VERBS-1.DAT meets no existing file in split_into_quizzes, yet the old quiz would go.
        if (!plan.removals.empty() && !options.force) {
            std::string list = shown(plan.removals.front());
            for (std::size_t i = 1; i < plan.removals.size(); ++i)
                list += (i + 1 == plan.removals.size() ? " and " : ", ") + shown(plan.removals[i]);
            throw Failure(table.name, 0,
                          "now needs " + counted(parts, "quiz", "quizzes") +
                              ", and importing it again would remove " + list +
                              ", imported from it before; nothing was written. Give --force to "
                              "replace the quizzes it made");
        }
        for (const std::string& removal : plan.removals) plan.result.removed.push_back(removal);
    }

    // The new entries stand where the table's first one stood; its others go.
    void place_entries(const std::vector<CatalogueEntry>& made) {
        auto first_own = std::find_if(entries.begin(), entries.end(),
                                      [&](const CatalogueEntry& e) { return own(e.file_name); });
        // Kept as an index, because erasing makes the iterator useless. From A, V-1, V-2, B the
        // index is 1; the erase leaves A, B, and the new entries go in between them. A table with
        // no entry yet gets the index of the end.
        std::size_t at = static_cast<std::size_t>(first_own - entries.begin());
        std::erase_if(entries, [&](const CatalogueEntry& e) {
            return own(e.file_name) ||
                   std::any_of(made.begin(), made.end(),
                               [&](const CatalogueEntry& m) { return m.file_name == e.file_name; });
        });
        // The erase may have left fewer entries than the index counts, so it is held to the end of
        // the list, where a new table's quizzes go.
        entries.insert(entries.begin() + static_cast<long>(std::min(at, entries.size())),
                       made.begin(), made.end());
    }

    // Must come after place_entries, for the count and the entries written are those of the new
    // catalogue. The two opening lines of an existing catalogue are kept as the author has them.
    std::string catalogue_text() const {
        std::array<std::string, 2> opening{"Quorvane catalogue", "Title, file name"};
        if (folder.catalogue) opening = folder.catalogue->opening;
        std::string text =
            opening[0] + "\n" + opening[1] + "\n" + std::to_string(entries.size()) + "\n";
        for (const CatalogueEntry& entry : entries) {
            auto title_field = catalogue_field(entry.title);
            auto name_field = catalogue_field(entry.file_name);
            if (!title_field || !name_field) {
                throw Failure(shown("UTILITY.DAT"), 0,
                              "cannot hold the title \"" + printable(entry.title) +
                                  "\": a title with a comma is quoted, and then cannot hold a "
                                  "double quote; nothing was written");
            }
            text += *title_field + "," + *name_field + "\n";
        }
        return text + "0\n";
    }

    // What an import made, of the quizzes still listed.
    std::string record_text(const std::vector<CatalogueEntry>& made) const {
        std::string text =
            "# Which table each quiz was imported from; quorvane --import reads it.\n";
        // Goes through the new catalogue, so the record of a quiz no longer listed falls away.
        // Quizzes made now are recorded under the table's full identity, the others keep the maker
        // they had, and one with no known maker gets no line.
        for (const CatalogueEntry& entry : entries) {
            bool ours = std::any_of(made.begin(), made.end(), [&](const CatalogueEntry& m) {
                return m.file_name == entry.file_name;
            });
            auto maker = ours ? std::optional<std::string>(identity) : made_by(entry.file_name);
            if (maker) text += entry.file_name + "\t" + *maker + "\n";
        }
        return text;
    }

    // Each row's problems once, in line order.
    void sort_problems() {
        std::vector<Problem>& problems = plan.result.problems;
        std::stable_sort(problems.begin(), problems.end(),
                         [](const Problem& a, const Problem& b) { return a.line < b.line; });
        problems.erase(std::unique(problems.begin(), problems.end(),
                                   [](const Problem& a, const Problem& b) {
                                       return a.line == b.line && a.text == b.text;
                                   }),
                       problems.end());
    }
};

}  // namespace

// For a caller that has not read the rows yet; the other form takes rows already read, which must
// come from the same table and options.
ImportPlan plan_import(const Table& table, const ImportOptions& options,
                       const FolderState& folder) {
    return plan_import(table, usable_rows(table, options), options, folder);
}

ImportPlan plan_import(const Table& table, const UsableRows& rows, const ImportOptions& options,
                       const FolderState& folder) {
    Planner planner(table, options, folder);
    planner.refuse_another_case_catalogue();
    planner.read_rows(rows);
    Naming naming = planner.naming(rows.names);
    std::string stem = planner.free_stem();
    const int items = static_cast<int>(rows.items.size()) + rows.items_past;
    const auto quizzes = planner.parts_of(rows.items, naming);
    // Each of a bank's questions that gave an item is a quiz at least, kept or only counted.
    const int parts = std::max({static_cast<int>(quizzes.size()),
                                (items + MAX_ITEMS - 1) / MAX_ITEMS, rows.groups_with_items});
    planner.refuse_when_too_many(items, parts, quizzes);
    std::vector<CatalogueEntry> made = planner.split_into_quizzes(quizzes, stem);
    planner.remove_old_quizzes(made, parts);
    planner.place_entries(made);
    std::string catalogue = planner.catalogue_text();
    planner.plan.files.emplace_back(IMPORT_RECORD, planner.record_text(made));
    planner.plan.files.emplace_back("UTILITY.DAT", catalogue);
    planner.sort_problems();
    // Every file as it stands already, none to remove: nothing is written.
    ImportPlan& plan = planner.plan;
    plan.result.unchanged =
        plan.removals.empty() &&
        std::all_of(plan.files.begin(), plan.files.end(), [&](const auto& file) {
            auto found = folder.texts.find(file.first);
            return found != folder.texts.end() && found->second == file.second;
        });
    return plan;
}

}  // namespace quorvane
