// The presenter's operations, one module each.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classroom/log.h"
#include "console/failure.h"
#include "presenter/records.h"

namespace quorvane {

enum class TurnEnd { leave, done };

[[noreturn]] void run_presenter();
TurnEnd play_turn(MenuMemory& memory, Quiz& quiz);
void show_title_screen();
void show_farewell();

KeyCode read_key();

void load_catalogue(Catalogue& catalogue);
// The same, telling `sink` of every problem; the checker's and the importer's way in.
void load_catalogue(Catalogue& catalogue, ProblemSink& sink, const std::string& file_name);

// The confirmed entry's file name, or nothing when the user leaves; its title into `title`.
std::optional<std::string> run_menu(MenuMemory& memory, std::string* title = nullptr);

void load_quiz(const std::string& file_name, Quiz& quiz);
void load_quiz(const std::string& file_name, Quiz& quiz, ProblemSink& sink);

// The columns a text is shown in, for authors' warnings.
constexpr int TITLE_ROOM = 31;
constexpr int HEADING_ROOM = 20;
constexpr int PROMPT_ROOM = 20;
constexpr int ANSWER_ROOM = 19;
// Warnings on a text: bytes that show other than meant, a width beyond `room`.
std::vector<std::string> text_problems(std::string_view what, std::string_view text, int room,
                                       std::string_view where);
// The same, reported on the item read last.
void report_text_problems(std::string_view what, std::string_view text, int room,
                          std::string_view where);
// Reports the item read last when the same text stood before, on the line `seen` remembers.
void report_repeat(const std::string& text, std::string_view what, std::map<std::string, int>& seen,
                   Severity severity, std::string_view consequence);

void shuffle_answers(Quiz& quiz);
// The answer number a draw u from [0, 1) gives among n.
int draw_number(float u, int n);

void run_board(Quiz& quiz);

void score_and_review(const Quiz& quiz);

// The board's line for the log; the title and the missed prompts as far as their screens show
// them, the file marked as `source` says.
BoardResult board_result(const Quiz& quiz, const std::string& title, const std::string& file,
                         const QuizSource& source, std::int64_t milliseconds);
// Appends the result to the log; a board whose result it cannot take says so, and the turn goes
// on.
void record_result(const BoardResult& result);
// The score in percent for m misses among n items.
int score_percent(int misses, int n);

}  // namespace quorvane
