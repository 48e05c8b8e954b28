// From the title screen to the hand-off: the program's outer cycle.
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

namespace {

// Sets only the column; ending the line moves the next banner text one row down.
void banner_line(std::string_view text) {
    locate({}, 27);
    print_text(text, true);
}

void line_at(int row, int column, std::string_view text) {
    locate(row, column);
    print_text(text, true);
}

}  // namespace

void show_title_screen() {
    set_width(80);
    set_color(pc::LIGHT_MAGENTA, pc::BLACK);
    clear_screen();
    print_text("", true);

    set_color(pc::BLACK, pc::LIGHT_GREY);
    banner_line("                          ");
    banner_line("         Quorvane         ");
    banner_line("                          ");

    set_color(pc::LIGHT_MAGENTA, pc::BLACK);
    line_at(7, 29, "Quizzes: Quorvane team.");
    line_at(10, 5, "Quorvane: a matching quiz for the text terminal, written for learners.");
    line_at(11, 23, "Published by the Quorvane project.");
    line_at(13, 33, "Copyright 2026");

    set_color(pc::LIGHT_CYAN);
    line_at(18, 20, "The quizzes belong to those who wrote them:");
    line_at(19, 20, "please share them only as they allow.");

    set_color(pc::WHITE);
    line_at(21, 27, "Press any key to continue.");
    wait_key();
}

TurnEnd play_turn(MenuMemory& memory, Quiz& quiz) {
    std::string title;
    std::optional<std::string> file_name = run_menu(memory, &title);
    if (!file_name) return TurnEnd::leave;
    // The menu read the catalogue last. Where the quiz came from is taken as it is read, from
    // the files the program read, so that nothing done to them later changes what is logged.
    FileStanding catalogue = last_text_standing();
    load_quiz(*file_name, quiz);
    QuizSource source = quiz_source(catalogue, last_text_standing());
    shuffle_answers(quiz);
    std::int64_t started = clock_ms();
    run_board(quiz);
    record_result(board_result(quiz, title, *file_name, source, clock_ms() - started));
    score_and_review(quiz);
    return TurnEnd::done;
}

void show_farewell() {
    clear_screen();
    line_at(10, 16, "GOODBYE");
    pause_count(1600);  // long enough to be read before the successor takes the screen
}

void run_presenter() {
    show_title_screen();

    // Matches FIRST_ROW and TITLE_COLUMN in the menu: entry 1 on row 6, column 10.
    // starting_highlight checks the row against the index but not the column, so a changed column
    // must be changed here too.
    MenuMemory memory{6, 10, 1};
    Quiz quiz;
    // The title screen was laid out for 80 columns; the menu and board count on 40.
    set_width(40);
    set_color(pc::WHITE, pc::BLACK);
    seed_from_clock();
    clear_screen();

    while (play_turn(memory, quiz) != TurnEnd::leave) {
    }

    show_farewell();
    // Must be the last call and must not come back, since run_presenter is declared noreturn.
    run_program("MAINMENU");
}

}  // namespace quorvane
