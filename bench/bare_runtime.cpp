// The yardstick the program's start-up is held to: the bare terminal program of bare_curses.cpp
// on the same dynamically linked C++ runtime the program loads, so that both pay the runtime's
// loading and the comparison is of what each does after it.
#include <curses.h>

#include <clocale>
#include <string>

int main() {
    std::setlocale(LC_ALL, "");
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return 2;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    const std::string ready = "bare curses ready";
    mvaddstr(0, 0, ready.c_str());
    refresh();
    getch();
    endwin();
    delscreen(screen);
    return 0;
}
