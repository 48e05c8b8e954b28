// The yardstick for start-up time and memory: a program that only sets up the terminal library
// as the quiz does, shows one line and waits for a key.
#include <curses.h>

#include <clocale>
#include <cstdio>

int main() {
    std::setlocale(LC_ALL, "");
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return 2;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    mvaddstr(0, 0, "bare curses ready");
    refresh();
    getch();
    endwin();
    delscreen(screen);
    return 0;
}
