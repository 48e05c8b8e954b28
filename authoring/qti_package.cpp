// A content package of assessment items in QTI 2.1, as learning platforms and item banks export
// them: a zip archive whose imsmanifest.xml lists its items, each an XML file. An item's
// match interaction (two sets of choices, and the correct response's pairs of them) becomes a
// quiz of its own, each pair an item; an item of any other interaction is named and left out.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/formats.h"
#include "authoring/importing.h"
#include "authoring/xml_reader.h"
#include "authoring/zip_archive.h"
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// The items the manifest lists, in its order: each one's file in the archive.
std::vector<std::string> manifest_items(ZipArchive& archive) {
    std::vector<std::string> items;
    XmlReader manifest("imsmanifest.xml");
    manifest.start = [&](const std::string& element, const XmlReader::Attributes& a) {
        auto type = a.find("type");
        if (element == "resource" && type != a.end() && type->second.starts_with("imsqti_item") &&
            a.contains("href"))
            items.push_back(a.at("href"));
    };
    manifest.read_from(archive, true);
    return items;
}

// One item as it is read: its title, the texts of its choices by their identifiers, the pairs
// of its correct response, and the kinds of interaction it holds.
class ItemReader {
  public:
    std::string title;
    GatheredText prompt;
    std::map<std::string, GatheredText> choices;  // identifier → text
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> other_interactions;
    bool matching = false;

    void read(ZipArchive& archive, const std::string& part) {
        XmlReader xml(part);
        xml.start = [this](const std::string& element, const XmlReader::Attributes& a) {
            start(element, a);
        };
        xml.end = [this](const std::string& element) { end(element); };
        xml.text = [this](std::string_view text) {
            if (capture_ != nullptr) capture_->add(text);
        };
        xml.read_from(archive, true);
    }

  private:
    GatheredText* capture_ = nullptr;  // the text being gathered, of its element and all within
    std::string capture_element_;
    GatheredText value_;
    int capture_depth_ = 0;

    void start(const std::string& element, const XmlReader::Attributes& a) {
        if (capture_ != nullptr) {
            capture_depth_ += element == capture_element_ ? 1 : 0;
            return;
        }
        if (element == "assessmentItem" && a.contains("title")) title = a.at("title");
        if (element == "matchInteraction") matching = true;
        if (element.ends_with("Interaction") && element != "matchInteraction")
            other_interactions.push_back(element);
        if (element == "prompt" && matching) capture(element, prompt);
        if (element == "simpleAssociableChoice" && a.contains("identifier"))
            capture(element, choices[a.at("identifier")]);
        if (element == "value" && in_correct_) {
            value_.clear();
            capture(element, value_);
        }
        if (element == "correctResponse") in_correct_ = true;
    }

    void end(const std::string& element) {
        if (capture_ != nullptr && element == capture_element_ && capture_depth_-- == 0) {
            capture_ = nullptr;
            if (element == "value") take_pair();
        }
        if (element == "correctResponse") in_correct_ = false;
    }

    void capture(const std::string& element, GatheredText& into) {
        capture_ = &into;
        capture_element_ = element;
        capture_depth_ = 0;
    }

    // "C R": the choice C of the first set goes with R of the second.
    void take_pair() {
        std::string pair = trimmed(value_.text);
        std::size_t space = pair.find_first_of(" \t\n");
        if (space == std::string::npos) return;
        pairs.emplace_back(pair.substr(0, space), trimmed(pair.substr(space + 1)));
    }

    bool in_correct_ = false;
};

std::string interactions_named(const std::vector<std::string>& kinds) {
    if (kinds.empty()) return "no interaction a learner answers";
    std::string out;
    for (const std::string& kind : kinds)
        if (out.find(kind) == std::string::npos) out += (out.empty() ? "" : ", ") + kind;
    return "a " + printable(out, 80);
}

}  // namespace

bool qti_package_kind(const std::string& name, std::string_view bytes) {
    return bytes.starts_with("PK\x03\x04") && named_as(table_format("qti_package"), name);
}

MadeRows qti_package_text(const std::string& name, std::string_view bytes, RowGroups& groups,
                          LeftOut& left_out) {
    const TableFormat& format = table_format("qti_package");
    ZipArchive archive(name, bytes, std::string(format.what), std::string(format.to_do));
    if (!archive.has("imsmanifest.xml"))
        archive.refuse("imsmanifest.xml", "is missing, so it is no content package");
    MadeRows rows;
    long place = 0;  // each row, and each item left out, named by its place
    for (const std::string& part : manifest_items(archive)) {
        ItemReader item;
        item.read(archive, part);
        std::string named = "its item " + printable(part, 60) +
                            (item.title.empty() ? "" : " (\"" + printable(item.title, 60) + "\")");
        if (!item.matching || item.pairs.empty()) {
            left_out.add(Problem{name, static_cast<int>(++place), Severity::warning,
                                 named + " holds " + interactions_named(item.other_interactions) +
                                     ", no match interaction; a board holds matching "
                                     "questions alone, so it is left out",
                                 ""});
            continue;
        }
        if (!groups.room()) {
            groups.count_past(++place, static_cast<long>(item.pairs.size()));
            continue;
        }
        long first = 0;
        for (const auto& [source, target] : item.pairs) {
            add_pair(rows, item.choices[source], item.choices[target], false, ++place);
            if (first == 0) first = rows.last_line();
        }
        // A title as the menu can hold it: one line, no control characters.
        std::string title =
            field_text(item.title.empty() ? item.prompt.text : item.title, false).text;
        if (title.empty()) title = field_text(part, false).text;
        RowGroup group{std::string(text_within(title, TITLE_ROOM)), first, "", ""};
        take_headings(field_text(item.prompt.text, false).text, group);
        groups.add(std::move(group));
    }
    return rows;
}

}  // namespace quorvane
