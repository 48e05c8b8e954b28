// The real terminal, through the wide-character curses library: the only file that talks to it.
#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "devices.h"
#include "keymap.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

void note_stop(int signal_number) {
    stop_signal = signal_number;
}

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// For a crash, only what is safe inside a signal handler: the terminal settings saved before the
// library changed them, and the reset sequences, worked out in advance.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
termios saved_termios{};
char reset_sequence[256];
std::size_t reset_length = 0;
struct sigaction previous_fatal[NSIG];
volatile std::sig_atomic_t terminal_active = 0;

void restore_in_handler() {
    if (terminal_active == 0) return;
    terminal_active = 0;
    ssize_t ignored = write(STDOUT_FILENO, reset_sequence, reset_length);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void on_fatal(int signal_number, siginfo_t* info, void*) {
    restore_in_handler();
    sigaction(signal_number, &previous_fatal[signal_number], nullptr);
    // A fault happens again when the handler returns, now under the earlier disposition; a
    // signal that was sent has to be sent again.
    if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

void prepare_crash_restore() {
    reset_length = 0;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* text = tigetstr(const_cast<char*>(name));
        if (text == nullptr || text == reinterpret_cast<const char*>(-1)) continue;
        std::size_t length = std::strlen(text);
        // Padding marks like $<5> are for the library's output routine, not for the terminal.
        if (std::strchr(text, '$') != nullptr || reset_length + length >= sizeof reset_sequence) {
            continue;
        }
        std::memcpy(reset_sequence + reset_length, text, length);
        reset_length += length;
    }
    struct sigaction action {};
    action.sa_sigaction = on_fatal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int s : FATAL_SIGNALS) sigaction(s, &action, &previous_fatal[s]);
    terminal_active = 1;
}

void check_stop() {
    if (stop_signal != 0) throw Interrupted{static_cast<int>(stop_signal)};
}

// Nearest xterm-256 colours to the PC palette, PC order.
constexpr short PC_TO_256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                 240, 63, 83, 87, 203, 207, 227, 231};

// PC colour numbers swap the red and blue bits of ANSI's.
short pc_to_ansi(int pc) {
    return static_cast<short>((pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2));
}

}  // namespace

struct TerminalDevice::State {
    SCREEN* term = nullptr;
    bool ended = false;
    bool utf8 = false;
    enum class Palette { none, eight, sixteen, full } palette = Palette::none;
    // What the terminal shows now, cell by cell, so that a flush sends only the changes.
    Screen shown;
    bool shown_valid = false;
    bool too_small = false;
    int offset_row = 0;
    int offset_column = 0;

    // Pairs are made on first use: most screens need only a handful of the 128.
    std::array<bool, 129> pair_made{};

    attr_t attributes(int fg, int bg, short& pair);
    short make_pair(short pair, short fg, short bg);
    void draw_cell(int r, int c, const Cell& cell);
    void flush(const Screen& screen);
    void show_size_notice(const Screen& screen);
    void end();
    std::string read(const Screen& screen, bool wait);
};

short TerminalDevice::State::make_pair(short pair, short fg, short bg) {
    if (pair != 0 && !pair_made[pair]) {
        init_pair(pair, fg, bg);
        pair_made[pair] = true;
    }
    return pair;
}

attr_t TerminalDevice::State::attributes(int fg, int bg, short& pair) {
    switch (palette) {
        case Palette::full:
            pair = make_pair(static_cast<short>(1 + fg * 8 + bg), PC_TO_256[fg], PC_TO_256[bg]);
            return A_NORMAL;
        case Palette::sixteen:
            pair = make_pair(static_cast<short>(1 + fg * 8 + bg),
                             static_cast<short>(pc_to_ansi(fg & 7) + (fg & 8)), pc_to_ansi(bg));
            return A_NORMAL;
        case Palette::eight:
            // Pair 0 is fixed at white on black; the xor puts that combination there.
            pair = make_pair(static_cast<short>(((fg & 7) * 8 + bg) ^ 56), pc_to_ansi(fg & 7),
                             pc_to_ansi(bg));
            return fg >= 8 ? A_BOLD : A_NORMAL;
        case Palette::none:
            break;
    }
    pair = 0;
    attr_t attr = A_NORMAL;
    if (bg != 0) attr |= A_REVERSE;
    if (fg >= 8) attr |= A_BOLD;
    return attr;
}

void TerminalDevice::State::draw_cell(int r, int c, const Cell& cell) {
    wchar_t text[4] = {L' ', L'\0', L'\0', L'\0'};
    if (cell.continuation) {
        // Drawn with the wide glyph to its left; alone only where ASCII stands in for it.
        if (utf8) return;
    } else if (!utf8) {
        text[0] = static_cast<wchar_t>(ascii_fallback(cell.glyph));
    } else {
        text[0] = static_cast<wchar_t>(cell.glyph);
        text[1] = static_cast<wchar_t>(cell.marks[0]);
        text[2] = static_cast<wchar_t>(cell.marks[1]);
    }
    short pair = 0;
    attr_t attr = attributes(cell.fg, cell.bg, pair);
    cchar_t out;
    setcchar(&out, text, attr, pair, nullptr);
    // The bottom-right cell reports an error but is drawn.
    mvadd_wch(offset_row + r - 1, offset_column + c - 1, &out);
}

void TerminalDevice::State::show_size_notice(const Screen& screen) {
    erase();
    char message[160];
    std::snprintf(message, sizeof message,
                  "Quorvane needs a terminal of at least %d columns by %d rows; this one is %d by "
                  "%d. Please make it larger.",
                  screen.width, TEXT_ROWS, COLS, LINES);
    // Word-wrapped into whatever room there is.
    int row = 0;
    int column = 0;
    const char* p = message;
    while (*p != '\0' && row < LINES) {
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        int length = static_cast<int>(end - p);
        if (column > 0 && column + length > COLS) {
            ++row;
            column = 0;
            if (row >= LINES) break;
        }
        mvaddnstr(row, column, p, std::min(length, COLS - column));
        column += length + 1;
        p = *end == '\0' ? end : end + 1;
    }
    curs_set(0);
    refresh();
}

void TerminalDevice::State::flush(const Screen& screen) {
    too_small = LINES < TEXT_ROWS || COLS < screen.width;
    if (too_small) {
        show_size_notice(screen);
        shown_valid = false;
        return;
    }
    int row_offset = (LINES - TEXT_ROWS) / 2;
    int column_offset = (COLS - screen.width) / 2;
    if (!shown_valid || shown.width != screen.width || row_offset != offset_row ||
        column_offset != offset_column) {
        offset_row = row_offset;
        offset_column = column_offset;
        erase();
        for (int r = 1; r <= TEXT_ROWS; ++r)
            for (int c = 1; c <= screen.width; ++c) draw_cell(r, c, screen.at(r, c));
    } else {
        for (int r = 1; r <= TEXT_ROWS; ++r)
            for (int c = 1; c <= screen.width; ++c)
                if (!(screen.at(r, c) == shown.at(r, c))) {
                    draw_cell(r, c, screen.at(r, c));
                    // A changed right half is redrawn through its left half.
                    if (screen.at(r, c).continuation && c > 1)
                        draw_cell(r, c - 1, screen.at(r, c - 1));
                }
    }
    shown = screen;
    shown_valid = true;
    if (screen.cursor_shown) {
        int column = std::min(screen.column, screen.width);
        move(offset_row + std::min(screen.row, TEXT_ROWS) - 1, offset_column + column - 1);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

std::string TerminalDevice::State::read(const Screen& screen, bool wait) {
    for (;;) {
        check_stop();
        flush(screen);
        timeout(wait ? -1 : 0);
        wint_t key = 0;
        errno = 0;
        int kind = get_wch(&key);
        check_stop();
        if (kind == ERR) {
            if (!wait) return "";
            if (errno == EINTR) continue;
            throw Failure("", 0, "the terminal was closed");
        }
        if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
            shown_valid = false;
            continue;
        }
        std::string pc;
        if (kind == OK && key == 27) {
            // Esc followed at once by a character is Alt with that character, not Esc.
            timeout(0);
            wint_t next = 0;
            int next_kind = get_wch(&next);
            if (next_kind == ERR) {
                pc = "\x1b";
            } else if (next_kind == OK) {
                pc = pc_alt_key(static_cast<int>(next));
            } else {
                pc = pc_key(static_cast<int>(next), true);
            }
        } else {
            pc = pc_key(static_cast<int>(key), kind == KEY_CODE_YES);
        }
        // Keys pressed while the terminal is too small to show the screen are not acted on.
        if (pc.empty() || too_small) {
            if (!wait) return "";
            continue;
        }
        return pc;
    }
}

void TerminalDevice::State::end() {
    if (ended) return;
    ended = true;
    terminal_active = 0;
    endwin();
    delscreen(term);
    term = nullptr;
    std::fflush(stdout);
}

TerminalDevice::TerminalDevice() : state_(std::make_unique<State>()) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw Failure("", 0, "standard input and output must be a terminal", 2);
    }
    const char* term_name = std::getenv("TERM");
    if (term_name == nullptr || *term_name == '\0') {
        throw Failure("", 0, "TERM is not set, so the terminal's type is unknown", 2);
    }
    tcgetattr(STDIN_FILENO, &saved_termios);
    state_->term = newterm(nullptr, stdout, stdin);
    if (state_->term == nullptr) {
        throw Failure("", 0, "unknown terminal type \"" + printable(term_name) + "\"", 2);
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
        state_->end();
        throw Failure("", 0,
                      "terminal type \"" + printable(term_name) + "\" cannot place the cursor", 2);
    }
    const char* codeset = nl_langinfo(CODESET);
    state_->utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    define_key("\033[19;2~", SHIFT_F8_KEY);  // xterm, tmux
    define_key("\033[32~", SHIFT_F8_KEY);    // the Linux console
    // Arrows in both cursor-key modes: after a suspend the library does not always put the
    // terminal back into the mode its key table expects.
    for (const char* prefix : {"\033[", "\033O"}) {
        std::string p = prefix;
        define_key((p + "A").c_str(), KEY_UP);
        define_key((p + "B").c_str(), KEY_DOWN);
        define_key((p + "C").c_str(), KEY_RIGHT);
        define_key((p + "D").c_str(), KEY_LEFT);
    }

    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS >= 129) {
            state_->palette = COLORS >= 256 ? State::Palette::full : State::Palette::sixteen;
        } else if (COLOR_PAIRS >= 64) {
            state_->palette = State::Palette::eight;
        }
    }

    // Erased cells are spaces on the palette's black, as the screen model's are.
    short pair = 0;
    attr_t attr = state_->attributes(7, 0, pair);
    cchar_t blank;
    setcchar(&blank, L" ", attr, pair, nullptr);
    bkgrndset(&blank);

    // Installed after the library's own, so ours stand; no SA_RESTART, so a waiting read
    // returns at once and sees the flag.
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS) sigaction(s, &action, nullptr);
    prepare_crash_restore();
}

TerminalDevice::~TerminalDevice() {
    state_->end();
}

std::string TerminalDevice::next_key(const Screen& screen) {
    return state_->read(screen, true);
}

std::string TerminalDevice::poll_key(const Screen& screen) {
    return state_->read(screen, false);
}

void TerminalDevice::pause(const Screen& screen, int milliseconds) {
    state_->flush(screen);
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) check_stop();
    check_stop();
}

void TerminalDevice::start_program(const std::string& name) {
    state_->end();
    // Both the signal mask and ignored signals survive exec: give the successor clean ones.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGPIPE, SIGCONT}) {
        std::signal(s, SIG_DFL);
    }
    std::fflush(nullptr);
    std::string local = "./" + name;
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    execv(local.c_str(), argv);
    int local_error = errno;
    if (local_error == ENOENT) {
        execvp(name.c_str(), argv);
        local_error = errno;
    }
    throw Failure("", 0, "cannot start " + printable(name) + ": " + std::strerror(local_error));
}
