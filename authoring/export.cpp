/*
 * Loads a whole quiz folder into memory and prints it as a single GIFT or Moodle XML text.
 * run_export reads the catalogue first, since it names the quiz files, then hands the loaded list
 * to gift or moodle_xml. Both pass titles, headings and items through as_shown before escaping
 * them, and add only their fixed markup unescaped.
 */
#include "authoring/export.h"

#include <string>
#include <vector>

#include "authoring/importing.h"
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

struct BankQuiz {
    std::string title;
    Quiz quiz;
};

// A quiz's text as a learner sees it on the board, in UTF-8.
std::string as_shown(std::string_view text) {
    std::string out;
    for (char32_t glyph : glyphs_of(text)) append_utf8(out, glyph);
    return out;
}

// As GIFT escapes its own signs, and a line end.
std::string gift_escaped(std::string_view text) {
    std::string out;
    // Checking byte by byte is enough: in UTF-8 the bytes of a character beyond ASCII are all 0x80
    // or above, so none can match a sign.
    for (char c : as_shown(text)) {
        // The backslash is in the set too, so one in the text is doubled and not read as an
        // escape: a=b\c becomes a\=b\\c.
        if (std::string_view("\\#=~{}:").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string xml_escaped(std::string_view text) {
    // Escaping comes last, so that a sign as_shown yields is escaped as well and the entities are
    // not converted again.
    return markup_escaped(as_shown(text));
}

std::string question_text(const Quiz& quiz) {
    return matching_question(as_shown(quiz.heading_left), as_shown(quiz.heading_right));
}

std::string gift(const std::vector<BankQuiz>& bank) {
    std::string out = "// A matching question for each quiz.\n\n";
    for (const BankQuiz& entry : bank) {
        out += "::" + gift_escaped(entry.title) + "::[plain]" +
               gift_escaped(question_text(entry.quiz)) + " {\n";
        // Items count from 1, and each gives a line such as =France -> Paris, indented by a tab.
        for (int i = 1; i <= entry.quiz.item_count; ++i)
            out += "\t=" + gift_escaped(entry.quiz.item(i).prompt) + " -> " +
                   gift_escaped(entry.quiz.item(i).answer) + "\n";
        out += "}\n\n";
    }
    return out;
}

std::string moodle_xml(const std::vector<BankQuiz>& bank) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    for (const BankQuiz& entry : bank) {
        out += "  <question type=\"matching\">\n    <name>\n      <text>" +
               xml_escaped(entry.title) +
               "</text>\n    </name>\n    <questiontext format=\"plain_text\">\n      <text>" +
               xml_escaped(question_text(entry.quiz)) +
               "</text>\n    </questiontext>\n    <shuffleanswers>true</shuffleanswers>\n";
        for (int i = 1; i <= entry.quiz.item_count; ++i)
            out += "    <subquestion format=\"plain_text\">\n      <text>" +
                   xml_escaped(entry.quiz.item(i).prompt) +
                   "</text>\n      <answer>\n        <text>" +
                   xml_escaped(entry.quiz.item(i).answer) +
                   "</text>\n      </answer>\n    </subquestion>\n";
        out += "  </question>\n";
    }
    return out + "</quiz>\n";
}

}  // namespace

int run_export(const std::string& folder, BankFormat format, std::FILE* out) {
    Catalogue catalogue;
    load_catalogue(catalogue, stop_at_errors(), in_folder(folder, "UTILITY.DAT"));
    std::vector<BankQuiz> bank;
    for (int i = 1; i <= catalogue.count; ++i) {
        // The quiz goes in empty and is filled where it stands in the list.
        bank.push_back({catalogue.entry(i).title, Quiz{}});
        load_quiz(in_folder(folder, catalogue.entry(i).file_name), bank.back().quiz);
    }
    std::string text = format == BankFormat::gift ? gift(bank) : moodle_xml(bank);
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

}  // namespace quorvane
