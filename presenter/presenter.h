// The presenter's operations, one module each.
#pragma once

#include <optional>
#include <string>

#include "records.h"

enum class TurnEnd { leave, done };

[[noreturn]] void run_presenter();
TurnEnd play_turn(MenuMemory& memory, Quiz& quiz);
void show_title_screen();
void show_farewell();

KeyCode read_key();

void load_catalogue(Catalogue& catalogue);

// The confirmed entry's file name, or nothing when the user leaves.
std::optional<std::string> run_menu(MenuMemory& memory);

void load_quiz(const std::string& file_name, Quiz& quiz);

void shuffle_answers(Quiz& quiz);
// The answer number a draw u from [0, 1) gives among n.
int draw_number(float u, int n);

void run_board(Quiz& quiz);

void score_and_review(const Quiz& quiz);
// The score in percent for m misses among n items.
int score_percent(int misses, int n);
