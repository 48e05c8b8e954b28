// A question bank in GIFT, the text format learning platforms import and export: questions
// parted by blank lines, "//" comment lines, an optional "::name::", the question's text and its
// answers in braces. A matching question ({=prompt -> answer ...}) becomes a quiz of its own,
// its pairs the items; every other kind of question is named and left out.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/formats.h"
#include "authoring/importing.h"
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// A question: its lines as the bank holds them, and where each line starts. A comment line among
// them alone makes it a copy, without that line; else it is the bank's own text.
struct Block {
    std::string_view text;
    std::string copy;
    std::vector<std::pair<std::size_t, int>> lines;  // offset in `text`, line in the file
    int line_at(std::size_t offset) const {
        auto after = std::upper_bound(lines.begin(), lines.end(), std::pair{offset, 1 << 30});
        return after == lines.begin() ? lines.front().second : std::prev(after)->second;
    }
};

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool comment(std::string_view line) {
    std::size_t start = line.find_first_not_of(" \t");
    return start != std::string_view::npos && line.substr(start).starts_with("//");
}

// A line of a question into its block: the bank's text where the lines follow one another, a
// copy once a comment line has come between.
void add_line(Block& block, std::string_view line, int number, bool after_comment) {
    const bool copied = !block.copy.empty() || (after_comment && !block.lines.empty());
    if (copied && block.copy.empty()) block.copy.assign(block.text);
    if (copied) {
        block.copy += '\n';
        block.lines.emplace_back(block.copy.size(), number);
        block.copy += line;
        block.text = block.copy;
        return;
    }
    const char* start = block.lines.empty() ? line.data() : block.text.data();
    block.lines.emplace_back(static_cast<std::size_t>(line.data() - start), number);
    block.text =
        std::string_view(start, static_cast<std::size_t>(line.data() + line.size() - start));
}

// Each question's block, one at a time to `take`, until `take` says no more.
void each_block(std::string_view text, const std::function<bool(Block&)>& take) {
    Block block;
    int number = 0;
    bool after_comment = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (blank(line)) {
            if (!block.lines.empty() && !take(block)) return;
            block = Block{};
            after_comment = false;
            continue;
        }
        if (comment(line)) {
            after_comment = true;
            continue;
        }
        add_line(block, line, number, after_comment);
        after_comment = false;
    }
    if (!block.lines.empty()) take(block);
}

// Where `c` stands in `text` from `from` on, not escaped with a backslash.
std::size_t unescaped(std::string_view text, char c, std::size_t from = 0) {
    for (std::size_t k = from; k < text.size(); ++k) {
        if (text[k] == '\\') {
            ++k;
        } else if (text[k] == c) {
            return k;
        }
    }
    return std::string_view::npos;
}

// The text with its escapes (\~ \= \# \{ \} \: \\) as the characters, \n as a line end.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 1 < text.size()) {
            ++k;
            out += text[k] == 'n' ? '\n' : text[k];
        } else {
            out += text[k];
        }
    }
    return out;
}

// A question's text as the board shows it: a format mark ([html], [moodle], [plain],
// [markdown]) taken off, HTML removed after [html].
std::string shown(std::string_view text, bool html) {
    return field_text(unescape(trimmed(text)), html).text;
}

// The kind of question its answers make, for one that is not matching.
std::string other_kind(std::string_view answers) {
    std::size_t start = answers.find_first_not_of(" \t\r\n");
    std::string inside =
        start == std::string_view::npos
            ? std::string()
            : std::string(answers.substr(start, answers.find_last_not_of(" \t\r\n") - start + 1));
    std::string upper;
    for (char c : inside) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (inside.empty()) return "an essay question";
    if (inside[0] == '#') return "a numerical question";
    if (upper == "T" || upper == "F" || upper == "TRUE" || upper == "FALSE")
        return "a true-false question";
    if (unescaped(inside, '~') != std::string::npos) return "a multiple-choice question";
    return "a short-answer question";
}

struct Question {
    std::string name;
    std::string text;
    std::string_view answers;      // between the braces, in the block
    std::size_t answers_from = 0;  // in the block
    bool html = false;
    bool has_answers = false;
};

Question question_of(const Block& block) {
    Question question;
    std::string_view text = block.text;
    std::size_t at = 0;
    if (text.starts_with("::")) {
        std::size_t close = text.find("::", 2);
        while (close != std::string_view::npos && text[close - 1] == '\\')
            close = text.find("::", close + 1);
        if (close != std::string_view::npos) {
            question.name = unescape(trimmed(text.substr(2, close - 2)));
            at = close + 2;
        }
    }
    std::size_t open = unescaped(text, '{', at);
    std::size_t close = open == std::string_view::npos ? open : unescaped(text, '}', open);
    std::string_view body =
        text.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at);
    std::string lead = trimmed(body);
    for (const char* mark : {"[html]", "[moodle]", "[plain]", "[markdown]"}) {
        if (!lead.starts_with(mark)) continue;
        question.html = std::string_view(mark) == "[html]";
        lead.erase(0, std::string_view(mark).size());
    }
    question.text = shown(lead, question.html);
    if (open != std::string_view::npos && close != std::string_view::npos) {
        question.has_answers = true;
        question.answers_from = open + 1;
        question.answers = text.substr(open + 1, close - open - 1);
    }
    return question;
}

// An answer without its feedback after a "#", which is for the platform's learners, not the
// board.
std::string_view without_feedback(std::string_view entry) {
    return entry.substr(0, unescaped(entry, '#'));
}

// Each answer of a question, from its "=" to the next, without its feedback, and where its "="
// stands.
template <typename Take>
void each_answer(std::string_view answers, Take take) {
    std::size_t at = unescaped(answers, '=');
    while (at != std::string_view::npos) {
        std::size_t next = unescaped(answers, '=', at + 1);
        take(without_feedback(
                 answers.substr(at + 1, next == std::string_view::npos ? next : next - at - 1)),
             at);
        at = next;
    }
}

// Whether every answer is a pair: "=prompt -> answer", before any feedback.
bool matching(std::string_view answers) {
    std::size_t at = unescaped(answers, '=');
    if (at == std::string_view::npos || !blank(answers.substr(0, at))) return false;
    bool pairs = true;
    each_answer(answers, [&](std::string_view answer, std::size_t) {
        pairs = pairs && answer.find("->") != std::string_view::npos;
    });
    return pairs;
}

// The quiz's title: the question's name, else its text, cut to what the menu shows.
std::string title_of(const Question& question, std::size_t number) {
    std::string title =
        !question.name.empty() ? field_text(question.name, question.html).text : question.text;
    if (title.empty()) title = "Question " + std::to_string(number);
    return std::string(text_within(title, TITLE_ROOM));
}

// A matching question's pairs, each on the line of its "="; the line the first was put on.
long take_pairs(const Block& block, const Question& question, MadeRows& rows) {
    long first = 0;
    each_answer(question.answers, [&](std::string_view answer, std::size_t at) {
        std::size_t arrow = answer.find("->");
        rows.add({shown(answer.substr(0, arrow), question.html),
                  shown(answer.substr(arrow + 2), question.html)},
                 block.line_at(question.answers_from + at));
        if (first == 0) first = rows.last_line();
    });
    return first;
}

// One block of the bank: a matching question's pairs into `rows` and its group, any other
// question named in `left_out`; a category line before it passed over.
void take_question(const std::string& name, Block& block, std::size_t& number, MadeRows& rows,
                   RowGroups& groups, LeftOut& left_out) {
    if (block.text.starts_with("$CATEGORY:")) {
        if (block.lines.size() == 1) return;
        std::size_t cut = block.lines[1].first;
        block.text.remove_prefix(cut);
        block.lines.erase(block.lines.begin());
        for (auto& [offset, line] : block.lines) offset -= cut;
    }
    ++number;
    Question question = question_of(block);
    if (!question.has_answers || !matching(question.answers)) {
        std::string named = question.name.empty()
                                ? "its question " + std::to_string(number)
                                : "its question \"" + printable(question.name, 60) + "\"";
        std::string kind =
            question.has_answers ? other_kind(question.answers) : "a description, without answers";
        // Pairs, but not every answer one: a matching question written wrong, not another kind.
        std::string why =
            question.has_answers && question.answers.find("->") != std::string_view::npos
                ? " has an answer that is no pair (\"=prompt -> answer\", before any feedback "
                  "after a #), so it is left out"
                : " is " + kind + "; a board holds matching questions alone, so it is left out";
        left_out.add(Problem{name, block.lines.front().second, Severity::warning, named + why, ""});
        return;
    }
    if (!groups.room()) {
        long pairs = 0;
        each_answer(question.answers, [&](std::string_view, std::size_t) { ++pairs; });
        groups.count_past(block.lines.front().second, pairs);
        return;
    }
    RowGroup group{title_of(question, number), take_pairs(block, question, rows), "", ""};
    take_headings(question.text, group);
    groups.add(std::move(group));
}

}  // namespace

std::string matching_question(std::string_view left, std::string_view right) {
    return "Match each " + std::string(left) + " with its " + std::string(right) + ".";
}

void take_headings(std::string_view question, RowGroup& group) {
    constexpr std::string_view EACH = "Match each ", WITH = " with its ";
    if (!question.starts_with(EACH) || !question.ends_with('.')) return;
    question = question.substr(EACH.size(), question.size() - EACH.size() - 1);
    std::size_t with = question.find(WITH);
    if (with == std::string_view::npos || question.find(WITH, with + 1) != std::string_view::npos)
        return;
    std::string_view left = question.substr(0, with), right = question.substr(with + WITH.size());
    if (left.empty() || right.empty() || text_cells(left) > HEADING_ROOM ||
        text_cells(right) > HEADING_ROOM)
        return;
    group.left = left;
    group.right = right;
}

bool gift_kind(const std::string& name, std::string_view bytes) {
    if (named_as(table_format("gift"), name)) return true;
    if (std::filesystem::path(name).extension() != ".txt") return false;
    // A text file is a bank that opens as one (a question's name or a category) and has a pair.
    bool opens_as_one = false;
    each_block(bytes.substr(0, 65536), [&](Block& first) {
        opens_as_one = first.text.starts_with("::") || first.text.starts_with("$CATEGORY:");
        return false;
    });
    return opens_as_one && bytes.find("->") != std::string_view::npos;
}

MadeRows gift_text(const std::string& name, std::string_view bytes, RowGroups& groups,
                   LeftOut& left_out) {
    MadeRows rows;
    std::size_t number = 0;
    each_block(bytes, [&](Block& block) {
        take_question(name, block, number, rows, groups, left_out);
        return true;
    });
    return rows;
}

}  // namespace quorvane
