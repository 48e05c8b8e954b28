// The report as one page a browser shows, or prints: no script, nothing fetched. Each picture
// is inline SVG drawn here, above the table of the same figures, so that a screen reader, a
// printout and a glance get the same facts.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "classroom/report.h"
#include "console/console.h"

namespace quorvane {

namespace {

// Text as HTML shows it: its markup characters escaped, and control bytes as the text table
// writes them.
std::string html(const std::string& raw) {
    return markup_escaped(printable(raw, 200));
}

std::string percent(int value) {
    return std::to_string(value) + "%";
}

// A score's colour, from dark violet at 0% through blue and green to yellow at 100%: its
// lightness rises all the way (the ramp of scientific plotting), so that scores stay apart for
// the common colour-vision deficiencies and in greyscale.
constexpr std::array<std::array<int, 3>, 5> RAMP = {{{0x44, 0x01, 0x54},
                                                     {0x3B, 0x52, 0x8B},
                                                     {0x21, 0x91, 0x8C},
                                                     {0x5E, 0xC9, 0x62},
                                                     {0xFD, 0xE7, 0x25}}};

std::string colour(int score) {
    const int at = std::clamp(score, 0, 100) * 4;  // in hundredths of a step between stops
    const auto step = static_cast<std::size_t>(std::min(at / 100, 3));
    const int part = at - static_cast<int>(step) * 100;
    char hex[8];
    std::array<int, 3> mixed{};
    for (std::size_t k = 0; k < 3; ++k)
        mixed[k] = RAMP[step][k] + (RAMP[step + 1][k] - RAMP[step][k]) * part / 100;
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", mixed[0], mixed[1], mixed[2]);
    return hex;
}

// Text on a score's colour: white on the dark half of the ramp, black on the light.
const char* ink(int score) {
    return score < 50 ? "#fff" : "#000";
}

// Text cut to `room` columns with an ellipsis where it is longer.
std::string cut_label(const std::string& raw, int room) {
    if (text_cells(raw) <= room) return html(raw);
    return html(std::string(text_within(raw, room - 1))) + "\u2026";
}

std::string svg_open(const std::string& caption, int width, int height);

// What each colour says, under the grid.
std::string legend() {
    std::string svg = svg_open("legend-caption", 330, 34);
    for (int score = 0; score <= 100; score += 10)
        svg += "<rect x=\"" + std::to_string(score * 3) + "\" y=\"0\" width=\"30\" height=\"14\" " +
               "fill=\"" + colour(score) + "\"/>";
    for (int score : {0, 50, 100})
        svg += "<text x=\"" + std::to_string(score * 3 + 15) +
               "\" y=\"30\" text-anchor=\"middle\">" + percent(score) + "</text>";
    return svg +
           "</svg><figcaption id=\"legend-caption\">Colour of a best score, 0% to 100%; "
           "grey: not tried.</figcaption></figure>";
}

// Pictures scale down to a narrow screen; a printout is landscape, each table's heads on every
// page it runs over.
constexpr const char* STYLE =
    "body{font-family:sans-serif;color:#222;margin:2em auto;max-width:64em;padding:0 1em}"
    "table{border-collapse:collapse;margin:.5em 0 2em}"
    // A table wider than a phone scrolls across in its own box, rather than widen the page.
    "@media screen{table:not(#best-scores){display:block;max-width:100%;overflow-x:auto}}"
    "th,td{border:1px solid #bbb;padding:.2em .6em;text-align:right}"
    "th:first-child,td:first-child{text-align:left}"
    "svg{max-width:100%;height:auto}svg text{font-family:sans-serif;font-size:12px}"
    "figure{margin:1em 0 .3em}figcaption{font-size:90%;color:#555}"
    // The grid's heads and learners stay in view while a large class is scrolled.
    ".scroll{max-height:80vh;overflow:auto}#best-scores th{position:sticky;top:0;background:#fff}"
    "td.not-tried{background:#eee;color:#555}"
    "#best-scores td:first-child{position:sticky;left:0;background:#fff}"
    ".print-only{display:none}"
    "@media print{@page{size:landscape}body{max-width:none;margin:0}"
    ".scroll{display:none}.print-only{display:block}"
    ".print-grid{break-before:page;font-size:8pt}.print-grid th,.print-grid td{padding:.1em .3em}"
    "thead{display:table-header-group}tr{break-inside:avoid}}";

// A picture's opening: its size, and the box it scales from.
std::string svg_open(const std::string& caption, int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<figure><svg role=\"img\" aria-labelledby=\"" + caption + "\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">";
}

// The colour of each band of ten points, as classes: a class's grid of thousands of cells then
// costs a word a cell, not a picture's box.
std::string band_styles() {
    std::string out;
    for (int band = 0; band <= 10; ++band)
        out += "td.s" + std::to_string(band) + "{background:" + colour(band * 10) +
               ";color:" + ink(band * 10) + "}";
    return out;
}

// One learner's cell of one quiz, coloured by the best score's band: grey where not tried.
void best_cell(std::string& table, const LearnerResults* found) {
    if (found == nullptr) {
        table += "<td class=\"not-tried\">not tried</td>";
        return;
    }
    table += "<td data-best=\"" + std::to_string(found->best) + "\" class=\"s" +
             std::to_string(found->best / 10) + "\">" + percent(found->best) + "</td>";
}

// Each learner's best result of each quiz, learners down and quizzes across: none where they
// never tried it.
std::vector<std::vector<const LearnerResults*>> best_of(const ClassReport& report,
                                                        const std::vector<std::string>& learners) {
    std::map<std::string, std::size_t> row_of;
    for (std::size_t k = 0; k < learners.size(); ++k) row_of[learners[k]] = k;
    std::vector<std::vector<const LearnerResults*>> grid(
        learners.size(), std::vector<const LearnerResults*>(report.quizzes.size(), nullptr));
    for (std::size_t q = 0; q < report.quizzes.size(); ++q)
        for (const LearnerResults& l : report.quizzes[q].learners) grid[row_of[l.learner]][q] = &l;
    return grid;
}

// The grid again for paper, where a wide one cannot scroll: a table for each few quizzes, its
// heads on every page, each cell its score alone (the end tags the markup may leave out, left
// out, as a school's grid is most of the page).
constexpr std::size_t QUIZZES_A_PAGE = 10;

std::string printed_grid(const ClassReport& report, const std::vector<std::string>& learners,
                         const std::vector<std::vector<const LearnerResults*>>& grid) {
    std::string out = "<div class=\"print-only\">";
    for (std::size_t from = 0; from < report.quizzes.size(); from += QUIZZES_A_PAGE) {
        const std::size_t to = std::min(from + QUIZZES_A_PAGE, report.quizzes.size());
        out += "<table class=\"print-grid\"><thead><tr><th>learner";
        for (std::size_t q = from; q < to; ++q)
            out += "<th>" + cut_label(quiz_name(report, report.quizzes[q]), 24);
        out += "</thead><tbody>";
        for (std::size_t k = 0; k < learners.size(); ++k) {
            out += "<tr><td>" + html(learners[k]);
            for (std::size_t q = from; q < to; ++q)
                out += grid[k][q] == nullptr ? "<td>\u2013" : "<td>" + percent(grid[k][q]->best);
        }
        out += "</tbody></table>";
    }
    return out + "<p>\u2013: not tried</p></div>";
}

// Learners down, quizzes across, each cell coloured by the learner's best score: a table, whose
// heads and learners stay in view while a large class is scrolled.
std::string best_scores(const ClassReport& report, const std::vector<std::string>& learners) {
    const auto grid = best_of(report, learners);
    std::string table =
        "<div class=\"scroll\"><table id=\"best-scores\"><thead><tr><th>learner</th>";
    for (const QuizResults& quiz : report.quizzes) {
        // A column's head is cut to what its column holds, whole in its tooltip.
        table += "<th title=\"" + html(quiz_name(report, quiz)) + "\">" +
                 cut_label(quiz_name(report, quiz), 24) + "</th>";
    }
    table += "</tr></thead>";
    for (std::size_t k = 0; k < learners.size(); ++k) {
        table += "<tr><td>" + html(learners[k]) + "</td>";
        for (std::size_t q = 0; q < report.quizzes.size(); ++q) best_cell(table, grid[k][q]);
        table += "</tr>";
    }
    return table + "</table></div>" + printed_grid(report, learners, grid) + legend();
}

// An item's discrimination; for the items never missed, `item` is none.
std::string discrimination_cell(const QuizResults& quiz, const MissedItem* item) {
    const std::optional<double>& index =
        item != nullptr ? item->discrimination : quiz.never_missed_discrimination;
    if (!index) return "<td></td>";
    const std::string text = discrimination_figure(*index);
    return "<td data-discrimination=\"" + text + "\">" + text + "</td>";
}

// How many boards scored in each band of ten points: a small histogram, and its table.
std::string score_bands(const QuizResults& quiz, std::size_t index) {
    const int bar = 30, height = 80, top = 16;
    const std::array<Count, 11>& bands = quiz.score_bands;
    const Count most = std::max<Count>(1, *std::max_element(bands.begin(), bands.end()));
    std::string id = "bands-" + std::to_string(index);
    std::string svg = svg_open(id + "-caption", bar * 11, height + top + 16);
    std::string table = "<table class=\"bands\" id=\"" + id + "\"><thead><tr><th>score</th>";
    std::string counts = "<tr><th>boards</th>";
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const int tall = static_cast<int>(bands[b] * height / most);
        const int x = bar * static_cast<int>(b);
        if (bands[b] > 0)
            svg += "<rect x=\"" + std::to_string(x + 2) + "\" y=\"" +
                   std::to_string(top + height - tall) + "\" width=\"" + std::to_string(bar - 4) +
                   "\" height=\"" + std::to_string(tall) + "\" fill=\"" +
                   colour(static_cast<int>(b * 10)) + "\"/>";
        svg += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"" +
               std::to_string(top + height + 14) + "\" text-anchor=\"middle\">" +
               std::to_string(b * 10) + "</text>";
        table += "<th>" + band_name(b) + "</th>";
        counts += "<td data-boards=\"" + std::to_string(bands[b]) + "\">" +
                  std::to_string(bands[b]) + "</td>";
    }
    return svg + "</svg><figcaption id=\"" + id +
           "-caption\">How many boards scored in each band of ten points.</figcaption></figure>" +
           table + "</tr></thead>" + counts + "</tr></table>";
}

// A bar for each item's percentage correct, the hardest first.
std::string item_bars(const QuizResults& quiz, std::size_t index) {
    const int left = 220, scale = 4, row = 20;
    std::vector<std::pair<std::string, int>> items;
    for (const MissedItem& item : quiz.most_missed)
        items.emplace_back(item.prompt, item.percent_correct);
    if (quiz.never_missed > 0)
        items.emplace_back(std::to_string(quiz.never_missed) + " never missed", 100);
    std::string id = "items-" + std::to_string(index);
    std::string svg = svg_open(id + "-caption", left + 100 * scale + 50,
                               row * static_cast<int>(items.size()) + 4);
    std::string table = "<table class=\"items\" id=\"" + id +
                        "\"><thead><tr><th>item, hardest first</th><th>correct</th><th>missed</th>"
                        "<th>discrimination</th></tr></thead>";
    for (std::size_t k = 0; k < items.size(); ++k) {
        const auto& [name, correct] = items[k];
        int y = row * static_cast<int>(k);
        svg += "<text x=\"0\" y=\"" + std::to_string(y + 14) + "\">" + html(name) +
               "</text><rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y + 2) +
               "\" width=\"" + std::to_string(std::max(1, correct * scale)) + "\" height=\"" +
               std::to_string(row - 4) + "\" fill=\"" + colour(correct) + "\"/><text x=\"" +
               std::to_string(left + correct * scale + 4) + "\" y=\"" + std::to_string(y + 14) +
               "\">" + percent(correct) + "</text>";
        const bool named = k < quiz.most_missed.size();
        std::string missed = named ? std::to_string(quiz.most_missed[k].times) : "0";
        table += "<tr><td>" + html(name) + "</td><td data-correct=\"" + std::to_string(correct) +
                 "\">" + percent(correct) + "</td><td>" + missed + "</td>" +
                 discrimination_cell(quiz, named ? &quiz.most_missed[k] : nullptr) + "</tr>";
    }
    return svg + "</svg><figcaption id=\"" + id +
           "-caption\">Each item's share of boards it was matched in.</figcaption></figure>" +
           table + "</table>";
}

// Each learner's first, best and last score on one line: where they began, their best, where
// they stand.
// Above this many learners a quiz's picture of them would be most of the page: the table alone
// says it.
constexpr std::size_t MOST_PICTURED = 40;

// The learner's latest scores as a small line, oldest first, in the box from `left` across
// 100 and from `middle` 8 up and down.
std::string latest_line(const LearnerResults& l, int left, int middle) {
    std::string points;
    const std::vector<std::pair<Count, int>> latest = l.latest.in_order();
    const auto n = static_cast<int>(latest.size());
    for (int k = 0; k < n; ++k) {
        int x = left + (n == 1 ? 50 : k * 100 / (n - 1));
        int y = middle + 8 - latest[static_cast<std::size_t>(k)].second * 16 / 100;
        points += (k == 0 ? "" : " ") + std::to_string(x) + "," + std::to_string(y);
    }
    std::string last =
        points.substr(points.rfind(' ') == std::string::npos ? 0 : points.rfind(' ') + 1);
    std::string x = last.substr(0, last.find(',')), y = last.substr(last.find(',') + 1);
    // Its foot is 0%, drawn faintly, so that a line of one board still says where it stands.
    return "<path d=\"M" + std::to_string(left) + " " + std::to_string(middle + 8) +
           "h100\" stroke=\"#ddd\"/><polyline points=\"" + points +
           "\" fill=\"none\" stroke=\"#555\"/><circle cx=\"" + x + "\" cy=\"" + y +
           "\" r=\"2\" fill=\"#222\"/>";
}

// The scores of the latest boards, as the table says them.
std::string latest_scores(const LearnerResults& l) {
    std::string out;
    for (const auto& [at, score] : l.latest.in_order())
        out += (out.empty() ? "" : " ") + std::to_string(score);
    return out;
}

// The progress picture's dimensions: the learners' names, the line of 0% to 100%, the latest.
constexpr int NAMES = 160, SCALE = 4, ROW = 20, OVER_TIME = NAMES + 100 * SCALE + 30;

// A learner's row of the progress picture, centred on `y`.
std::string progress_line(const LearnerResults& l, int y) {
    auto at = [&](int score) { return std::to_string(NAMES + score * SCALE); };
    const std::string middle = std::to_string(y);
    return "<text x=\"0\" y=\"" + std::to_string(y + 4) + "\">" + html(l.learner) +
           "</text><line x1=\"" + at(0) + "\" x2=\"" + at(100) + "\" y1=\"" + middle + "\" y2=\"" +
           middle + "\" stroke=\"#ddd\"/><line x1=\"" + at(l.first) + "\" x2=\"" + at(l.last) +
           "\" y1=\"" + middle + "\" y2=\"" + middle +
           "\" stroke=\"#555\" stroke-width=\"2\"/><circle cx=\"" + at(l.first) + "\" cy=\"" +
           middle + "\" r=\"4\" fill=\"#fff\" stroke=\"#555\"/><circle cx=\"" + at(l.last) +
           "\" cy=\"" + middle + "\" r=\"4\" fill=\"" + colour(l.last) +
           "\" stroke=\"#555\"/><path d=\"M" + at(l.best) + " " + std::to_string(y - 7) +
           "v14\" stroke=\"#222\" stroke-width=\"2\"/>" + latest_line(l, OVER_TIME, y);
}

// A learner's row of the progress table; with the latest scores where they are pictured. A
// school's folded tables leave out the end tags the markup does without, as they are most of
// its page.
std::string progress_row(const LearnerResults& l, bool pictured) {
    const std::string next = pictured ? "</td><td>" : "<td>";
    std::string row = "<tr><td>" + html(l.learner) + next + std::to_string(l.attempts) + next +
                      percent(l.first) + next + percent(l.best) + next + percent(l.last) + next +
                      html(l.first_day) + next + html(l.last_day);
    if (!pictured) return row;
    return row + "</td><td data-latest=\"" + latest_scores(l) + "\">" + latest_scores(l) +
           "</td></tr>";
}

std::string progress(const QuizResults& quiz, std::size_t index) {
    const bool pictured = quiz.learners.size() <= MOST_PICTURED;
    std::string id = "progress-" + std::to_string(index);
    std::string svg = svg_open(id + "-caption", OVER_TIME + 110,
                               ROW * static_cast<int>(quiz.learners.size()) + 4);
    std::string table = "<table class=\"learners\" id=\"" + id +
                        "\"><thead><tr><th>learner</th><th>attempts</th><th>first</th><th>best</th>"
                        "<th>last</th><th>first day</th><th>last day</th>" +
                        std::string(pictured ? "<th>latest scores</th>" : "") + "</tr></thead>";
    for (std::size_t k = 0; k < quiz.learners.size(); ++k) {
        if (pictured) svg += progress_line(quiz.learners[k], ROW * static_cast<int>(k) + ROW / 2);
        table += progress_row(quiz.learners[k], pictured);
    }
    // Folded until opened: the browser lays out a school's thousands of rows only when asked.
    if (!pictured)
        return "<details><summary>Each learner's first, best and last score (" +
               std::to_string(quiz.learners.size()) + " learners)</summary>" + table +
               "</table></details>";
    return svg + "</svg><figcaption id=\"" + id +
           "-caption\">Each learner's first score (open circle), best (bar) and last (filled "
           "circle), on a line from 0% to 100%; at the right, the scores of their latest boards "
           "(at most " +
           std::to_string(LATEST_KEPT) +
           "), oldest first, above a faint line at 0%.</figcaption></figure>" + table + "</table>";
}

}  // namespace

std::string class_report_html(const ClassReport& report) {
    std::vector<std::string> learners;
    for (const QuizResults& quiz : report.quizzes) {
        for (const LearnerResults& l : quiz.learners) {
            if (std::find(learners.begin(), learners.end(), l.learner) == learners.end())
                learners.push_back(l.learner);
        }
    }
    std::string out = std::string(
                          "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                          "<title>Class report</title><style>") +
                      STYLE + band_styles() + "</style></head><body><h1>Class report</h1>";
    if (report.quizzes.empty()) return out + "<p>No finished board in the log.</p></body></html>\n";
    out += "<h2>Best scores</h2>" + best_scores(report, learners);
    for (std::size_t q = 0; q < report.quizzes.size(); ++q) {
        const QuizResults& quiz = report.quizzes[q];
        std::size_t learners_of_quiz = quiz.learners.size();
        out += "<section><h2>" + html(quiz.title) + " (" + html(quiz.file) +
               ")</h2><p class=\"summary\">" + std::to_string(quiz.attempts) +
               (quiz.attempts == 1 ? " attempt by " : " attempts by ") +
               std::to_string(learners_of_quiz) +
               (learners_of_quiz == 1 ? " learner" : " learners") + "; score: mean " +
               percent(quiz.mean) + ", median " + percent(quiz.median) + ", lowest " +
               percent(quiz.lowest) + ", highest " + percent(quiz.highest) + "; median time " +
               std::to_string(quiz.median_seconds) + " s</p>";
        out += "<h3>Scores</h3>" + score_bands(quiz, q) + "<h3>Items</h3>" + item_bars(quiz, q) +
               "<h3>Learners</h3>" + progress(quiz, q);
        if (!quiz.not_tried.empty()) {
            std::string names;
            for (const std::string& name : quiz.not_tried)
                names += (names.empty() ? "" : ", ") + html(name);
            out += "<p class=\"not-tried\">Not tried: " + names + "</p>";
        }
        out += "</section>";
    }
    return out + "</body></html>\n";
}

}  // namespace quorvane
