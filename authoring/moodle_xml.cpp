// A question bank in the XML a learning platform exports (<quiz>, a <question> each): a
// matching question (type="matching") becomes a quiz of its own, each <subquestion>'s text and
// its <answer> an item; every other kind of question is named and left out.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/formats.h"
#include "authoring/importing.h"
#include "authoring/xml_reader.h"
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// The kinds of question a bank may hold besides matching, as their authors know them.
std::string kind_named(const std::string& type) {
    static const std::pair<const char*, const char*> KINDS[] = {
        {"multichoice", "a multiple-choice question"},
        {"truefalse", "a true-false question"},
        {"shortanswer", "a short-answer question"},
        {"numerical", "a numerical question"},
        {"essay", "an essay question"},
        {"cloze", "an embedded-answers question"},
        {"description", "a description"},
        {"ddwtos", "a drag-and-drop question"},
        {"gapselect", "a select-missing-words question"}};
    for (auto [name, kind] : KINDS)
        if (type == name) return kind;
    return "a question of the type \"" + printable(type, 40) + "\"";
}

// The bank read element by element: the question, its name and text, its pairs as they end.
class BankReader {
  public:
    BankReader(const std::string& name, RowGroups& groups, LeftOut& left_out)
        : name_(name), groups_(groups), left_out_(left_out) {}

    MadeRows read(std::string_view bytes) {
        XmlReader xml(name_);
        xml_ = &xml;
        xml.start = [this](const std::string& element, const XmlReader::Attributes& a) {
            start(element, a);
        };
        xml.end = [this](const std::string& element) { end(element); };
        xml.text = [this](std::string_view text) {
            if (in_text_ && capture_ != nullptr) capture_->add(text);
        };
        xml.feed(bytes, true, [&](const std::string& why) {
            throw Failure(name_, 0,
                          "is a question bank in XML that " + why +
                              "; export the questions again and import that; nothing was written");
        });
        return std::move(rows_);
    }

  private:
    const std::string& name_;
    RowGroups& groups_;
    LeftOut& left_out_;
    XmlReader* xml_ = nullptr;
    MadeRows rows_;
    std::vector<std::string> open_;  // the elements open, outermost first
    std::string type_;
    GatheredText title_, text_, prompt_, answer_;
    GatheredText* capture_ = nullptr;  // where a <text> of the question goes
    bool in_text_ = false, html_ = false, sub_html_ = false;
    int line_ = 0, sub_line_ = 0;
    long first_ = 0;       // its first pair's row, or past the groups kept, the pair's own line
    long past_pairs_ = 0;  // of a question past the groups kept: counted, no rows made
    std::size_t number_ = 0;

    bool within(const char* element) const {
        return open_.size() >= 2 && open_[open_.size() - 2] == element;
    }

    void start(const std::string& element, const XmlReader::Attributes& a) {
        open_.push_back(element);
        auto format = a.find("format");
        bool html =
            format == a.end() || format->second == "html" || format->second == "moodle_auto_format";
        if (element == "question") {
            type_ = a.contains("type") ? a.at("type") : "";
            title_.clear(), text_.clear(), line_ = xml_->line(), first_ = 0, past_pairs_ = 0;
        } else if (element == "questiontext") {
            html_ = html;
        } else if (element == "subquestion") {
            prompt_.clear(), answer_.clear(), sub_html_ = html, sub_line_ = xml_->line();
        } else if (element == "text") {
            in_text_ = true;
            capture_ =
                within("name")           ? &title_
                : within("questiontext") ? &text_
                : within("subquestion")  ? &prompt_
                : within("answer") && open_.size() >= 3 && open_[open_.size() - 3] == "subquestion"
                    ? &answer_
                    : nullptr;
        }
    }

    void end(const std::string& element) {
        if (!open_.empty()) open_.pop_back();
        if (element == "text") in_text_ = false;
        if (element == "subquestion" && type_ == "matching") take_pair();
        if (element == "question") end_question();
    }

    void take_pair() {
        if (!groups_.room()) {
            if (past_pairs_++ == 0) first_ = sub_line_;
            return;
        }
        add_pair(rows_, prompt_, answer_, sub_html_, sub_line_);
        if (first_ == 0) first_ = rows_.last_line();
    }

    void end_question() {
        if (type_ == "category") return;
        ++number_;
        std::string name = field_text(title_.text, false).text;
        std::string named = name.empty() ? "its question " + std::to_string(number_)
                                         : "its question \"" + printable(name, 60) + "\"";
        if (type_ != "matching") {
            left_out_.add(Problem{name_, line_, Severity::warning,
                                  named + " is " + kind_named(type_) +
                                      "; a board holds matching questions alone, so it is "
                                      "left out",
                                  ""});
            return;
        }
        if (first_ == 0) return;  // no pairs
        if (!groups_.room()) return groups_.count_past(first_, std::exchange(past_pairs_, 0));
        std::string title = name.empty() ? field_text(text_.text, html_).text : name;
        if (title.empty()) title = "Question " + std::to_string(number_);
        RowGroup group{std::string(text_within(title, TITLE_ROOM)), first_, "", ""};
        take_headings(field_text(text_.text, html_).text, group);
        groups_.add(std::move(group));
    }
};

}  // namespace

bool moodle_xml_kind(const std::string& name, std::string_view bytes) {
    if (!named_as(table_format("moodle_xml"), name)) return false;
    std::string_view start = bytes.substr(0, 4096);
    return start.find("<quiz") != std::string_view::npos;
}

MadeRows moodle_xml_text(const std::string& name, std::string_view bytes, RowGroups& groups,
                         LeftOut& left_out) {
    return BankReader(name, groups, left_out).read(bytes);
}

}  // namespace quorvane
