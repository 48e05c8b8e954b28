// The real terminal: the thin adapter that reads the terminal's description (terminfo) and
// talks to it. What can be decided without a terminal is decided elsewhere: keys in key_decoder,
// changed cells in drawing, colours in palette, the bytes that show them in emitter. Input is read
// here byte by byte, so that a stray byte, a terminal left non-blocking or a signal just before a
// wait can never end the program by mistake.
#include <curses.h>
#include <term.h>
// The description's capabilities come as macros of common words; only the functions are used.
#undef columns
#undef lines
#undef clear_screen
#undef cursor_visible
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "devices.h"
#include "drawing.h"
#include "emitter.h"
#include "key_decoder.h"
#include "palette.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t resized = 0;

void note_stop(int signal_number) {
    stop_signal = signal_number;
}

void note_resize(int) {
    resized = 1;
}

volatile std::sig_atomic_t suspend_asked = 0;

void note_suspend(int) {
    suspend_asked = 1;
}

// Blocked except while waiting for a key, so that none can land between a check and a wait.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP};

// Signals that end the program at once: faults, and those whose default is to end it. For them
// only what is safe inside a signal handler: the terminal settings and file flags saved before
// the library changed them, and the reset sequences, worked out in advance.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int ENDING_SIGNALS[] = {SIGABRT,   SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE,
                                  SIGTRAP,   SIGSYS,  SIGIO,   SIGPWR,  SIGSTKFLT};
termios saved_termios{};
int saved_flags[2] = {-1, -1};  // standard input's and output's, restored at the end
char reset_sequence[256];
std::size_t reset_length = 0;
struct sigaction previous_action[NSIG];
volatile std::sig_atomic_t terminal_active = 0;

void restore_flags() {
    for (int fd = 0; fd < 2; ++fd) {
        if (saved_flags[fd] >= 0) fcntl(fd, F_SETFL, saved_flags[fd]);
    }
}

void restore_in_handler() {
    if (terminal_active == 0) return;
    terminal_active = 0;
    ssize_t ignored = write(STDOUT_FILENO, reset_sequence, reset_length);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    restore_flags();
}

void on_fatal(int signal_number, siginfo_t* info, void*) {
    restore_in_handler();
    sigaction(signal_number, &previous_action[signal_number], nullptr);
    // A fault happens again when the handler returns, now under the earlier disposition; any
    // other signal has to be raised again. It stays blocked until the handler returns.
    bool fault = false;
    for (int s : FAULT_SIGNALS) fault = fault || s == signal_number;
    if (!fault || info == nullptr || info->si_code <= 0) raise(signal_number);
}

// `reset` is what leaving the terminal sends, worked out now so that a handler only copies it.
void prepare_crash_restore(const std::string& reset) {
    reset_length = std::min(reset.size(), sizeof reset_sequence);
    std::memcpy(reset_sequence, reset.data(), reset_length);
    struct sigaction action {};
    action.sa_sigaction = on_fatal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    auto install = [&](int s) {
        sigaction(s, nullptr, &previous_action[s]);
        // A signal the caller chose to ignore stays ignored.
        if (previous_action[s].sa_handler == SIG_IGN) return;
        sigaction(s, &action, &previous_action[s]);
    };
    for (int s : FAULT_SIGNALS) install(s);
    for (int s : ENDING_SIGNALS) install(s);
    terminal_active = 1;
}

void check_stop() {
    if (stop_signal != 0) throw Interrupted{static_cast<int>(stop_signal)};
}

long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

[[noreturn]] void terminal_closed() {
    throw Failure("", 0, "the terminal was closed");
}

bool terminal_gone() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Sequences the terminal's own description names for the keys in use, beside the common ones.
std::vector<KeySequence> described_sequences() {
    std::vector<KeySequence> out;
    const std::pair<const char*, int> names[] = {
        {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71}, {"kend", 79},
        {"kpp", 73},   {"knp", 81},   {"kich1", 82}, {"kdch1", 83}, {"kf1", 59},   {"kf2", 60},
        {"kf3", 61},   {"kf4", 62},   {"kf5", 63},   {"kf6", 64},   {"kf7", 65},   {"kf8", 66},
        {"kf9", 67},   {"kf10", 68},  {"kf20", 91},  {"kcbt", 15}};
    for (auto [name, pc] : names) {
        const char* text = tigetstr(const_cast<char*>(name));
        if (text == nullptr || text == reinterpret_cast<const char*>(-1) || text[0] != '\x1b')
            continue;
        out.push_back({text, pc});
    }
    return out;
}

// A capability of the terminal's description, or "" when it has none.
std::string capability(const char* name) {
    const char* text = tigetstr(const_cast<char*>(name));
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return "";
    // Padding marks like $<5> are for slow terminals of old; nothing here waits for them.
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// A parameterised capability as a function, or an empty one when the terminal has none. The
// library interprets the capability anew at every call: each result is kept, since a screen
// uses the same few rows, columns and colours again and again.
template <typename... Ints>
std::function<std::string(Ints...)> parameterised(const char* name) {
    std::string text = capability(name);
    if (text.empty()) return {};
    auto known = std::make_shared<std::unordered_map<long, std::string>>();
    return [text, known](Ints... values) {
        long key = 0;
        ((key = key * 4096 + values), ...);
        auto found = known->find(key);
        if (found != known->end()) return found->second;
        const char* out = tiparm(text.c_str(), values...);
        std::string result = out == nullptr ? std::string() : std::string(out);
        if (known->size() < 4096) known->emplace(key, result);
        return result;
    };
}

// False when the terminal is gone.
bool write_all(const std::string& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t wrote = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

struct TerminalDevice::State {
    bool ended = false;
    bool utf8 = false;
    Palette palette = Palette::none;
    Sequences sequences;
    std::string enter_sequence;  // the alternate screen, keypad mode, the cursor hidden
    std::string leave_sequence;
    std::string cursor_shown_sequence;
    std::string cursor_hidden_sequence;
    bool cursor_visible = false;
    int rows = 24;
    int columns = 80;
    // What the terminal shows now, so that a flush sends only the changes.
    Screen shown;
    bool shown_valid = false;
    bool too_small = false;
    int offset_row = 0;
    int offset_column = 0;
    TerminalState terminal;
    KeyDecoder decoder{false};
    std::deque<std::string> typed_ahead;
    sigset_t waiting_mask{};  // the signal mask while waiting: stop signals let through

    void enter();
    void leave();
    void flush(const Screen& screen);
    void show_size_notice(const Screen& screen);
    void follow_size();
    void suspend();
    void end();
    std::string read(const Screen& screen, bool wait);
    // Waits for input or a signal, at most `limit` ms (-1: no limit); false on a signal.
    bool wait_input(long limit);
};

// The terminal as the program needs it: keys one by one, unechoed, with no translation of line
// ends either way, and the signals of Ctrl+C and Ctrl+Z left on.
void TerminalDevice::State::enter() {
    termios raw = saved_termios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    if (!write_all(enter_sequence)) terminal_closed();
    cursor_visible = false;
    terminal = TerminalState{};
    shown_valid = false;
}

void TerminalDevice::State::leave() {
    std::string out;
    if (capability("rmcup").empty()) {
        // No alternate screen: the shell goes on below what was drawn.
        out += sequences.cup(rows - 1, 0);
    }
    out += leave_sequence;
    // Leaving runs on every way out, a closed terminal's included: nothing to report then.
    (void)write_all(out);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

void TerminalDevice::State::show_size_notice(const Screen& screen) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "Quorvane needs a terminal of at least %d columns by %d rows; this one is %d by "
                  "%d. Please make it larger.",
                  screen.width, TEXT_ROWS, columns, rows);
    std::string out = sequences.sgr0 + sequences.clear;
    // Word-wrapped into whatever room there is.
    int row = 0;
    int column = 0;
    const char* p = message;
    while (*p != '\0' && row < rows) {
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        int length = static_cast<int>(end - p);
        if (column > 0 && column + length > columns) {
            ++row;
            column = 0;
            if (row >= rows) break;
        }
        out += sequences.cup(row, column);
        out.append(p, static_cast<std::size_t>(std::min(length, columns - column)));
        column += length + 1;
        p = *end == '\0' ? end : end + 1;
    }
    if (cursor_visible) out += cursor_hidden_sequence;
    cursor_visible = false;
    terminal = TerminalState{};
    if (!write_all(out)) terminal_closed();
}

void TerminalDevice::State::flush(const Screen& screen) {
    too_small = rows < TEXT_ROWS || columns < screen.width;
    if (too_small) {
        show_size_notice(screen);
        shown_valid = false;
        return;
    }
    Layout layout;
    layout.rows = rows;
    layout.columns = columns;
    layout.row_offset = (rows - TEXT_ROWS) / 2;
    layout.column_offset = (columns - screen.width) / 2;
    layout.palette = palette;
    layout.utf8 = utf8;
    Emitter emitter(sequences, layout);
    emitter.state = terminal;
    std::string out;
    if (!shown_valid || shown.width != screen.width || layout.row_offset != offset_row ||
        layout.column_offset != offset_column) {
        offset_row = layout.row_offset;
        offset_column = layout.column_offset;
        emitter.draw_all(out, screen);
        shown = screen;
    } else {
        emitter.draw_changes(out, shown, screen);
        take_changes(shown, screen);
    }
    shown_valid = true;
    if (screen.cursor_shown) {
        int column = std::min(screen.column, screen.width);
        emitter.move_to(out, std::min(screen.row, TEXT_ROWS), column);
        if (!cursor_visible) out += cursor_shown_sequence;
        cursor_visible = true;
    } else {
        if (screen.focus_row > 0) emitter.move_to(out, screen.focus_row, screen.focus_column);
        if (cursor_visible) out += cursor_hidden_sequence;
        cursor_visible = false;
    }
    terminal = emitter.state;
    if (!out.empty() && !write_all(out)) terminal_closed();
}

// The terminal's real size, whatever LINES and COLUMNS in the environment say.
void TerminalDevice::State::follow_size() {
    resized = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    shown_valid = false;
}

// Ctrl+Z: the terminal back to the shell, stopped as the default would stop us, and on `fg` the
// whole screen again. Here rather than in the library, so that no update has to guard itself.
void TerminalDevice::State::suspend() {
    suspend_asked = 0;
    leave();
    terminal_active = 0;
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    std::signal(SIGTSTP, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    std::signal(SIGTSTP, note_suspend);
    enter();
    terminal_active = 1;
    follow_size();  // the terminal may have changed size meanwhile; the next flush redraws all
}

bool TerminalDevice::State::wait_input(long limit) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec timeout{limit / 1000, (limit % 1000) * 1000000L};
    int ready = ppoll(&input, 1, limit < 0 ? nullptr : &timeout, &waiting_mask);
    if (ready < 0) {
        if (errno == EINTR) return false;
        terminal_closed();
    }
    if (ready == 0) return true;
    if ((input.revents & POLLIN) != 0) {
        char bytes[256];
        ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got > 0) {
            for (std::string& key : decoder.bytes(std::string_view(bytes, got), now_ms()))
                typed_ahead.push_back(std::move(key));
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        terminal_closed();  // end of file, or an error of the terminal itself
    }
    terminal_closed();  // hung up
}

std::string TerminalDevice::State::read(const Screen& screen, bool wait) {
    // The screen cannot change while its reader waits: one flush, and again only after a resize.
    bool flushed = false;
    for (;;) {
        check_stop();
        if (suspend_asked != 0) {
            suspend();
            flushed = false;
        }
        if (resized != 0) {
            follow_size();
            flushed = false;
        }
        if (!flushed) flush(screen);
        flushed = true;
        for (std::string& key : decoder.idle(now_ms())) typed_ahead.push_back(std::move(key));
        // Keys pressed while the terminal is too small to show the screen are not acted on.
        if (too_small) typed_ahead.clear();
        if (!typed_ahead.empty()) {
            std::string key = std::move(typed_ahead.front());
            typed_ahead.pop_front();
            return key;
        }
        long limit = decoder.wait_limit(now_ms());
        if (!wait) {
            wait_input(0);
            check_stop();
            if (typed_ahead.empty() || too_small) return "";
            continue;
        }
        wait_input(limit);
    }
}

void TerminalDevice::State::end() {
    if (ended) return;
    ended = true;
    terminal_active = 0;
    leave();
    restore_flags();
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
    // Another program may have left the terminal non-blocking; it is put back as found.
    for (int fd = 0; fd < 2; ++fd) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
            saved_flags[fd] = flags;
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        restore_flags();
        throw Failure("", 0, "unknown terminal type \"" + printable(term_name) + "\"", 2);
    }
    State& state = *state_;
    Sequences& sequences = state.sequences;
    sequences.cup = parameterised<int, int>("cup");
    if (!sequences.cup) {
        restore_flags();
        throw Failure("", 0,
                      "terminal type \"" + printable(term_name) + "\" cannot place the cursor", 2);
    }
    sequences.hpa = parameterised<int>("hpa");
    sequences.vpa = parameterised<int>("vpa");
    sequences.cuf = parameterised<int>("cuf");
    sequences.ech = parameterised<int>("ech");
    sequences.cuf1 = capability("cuf1");
    sequences.cud1 = capability("cud1");
    sequences.cub1 = capability("cub1");
    sequences.cr = capability("cr");
    sequences.el = capability("el");
    sequences.clear = capability("clear");
    if (sequences.clear.empty()) sequences.clear = sequences.cup(0, 0) + capability("ed");
    sequences.sgr0 = capability("sgr0");
    sequences.bold = capability("bold");
    sequences.rev = capability("rev");
    sequences.bce = tigetflag(const_cast<char*>("bce")) > 0;
    sequences.xenl = tigetflag(const_cast<char*>("xenl")) > 0;
    state.cursor_shown_sequence = capability("cnorm");
    state.cursor_hidden_sequence = capability("civis");
    // Application keypad mode, as the library would set it; keys are decoded in either mode.
    state.enter_sequence = capability("smcup") + capability("smkx") + state.cursor_hidden_sequence;
    // The cursor last: leaving the alternate screen may bring back the state saved on entering.
    state.leave_sequence =
        sequences.sgr0 + capability("rmkx") + capability("rmcup") + state.cursor_shown_sequence;

    const char* codeset = nl_langinfo(CODESET);
    state.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    state.decoder = KeyDecoder(state.utf8, described_sequences());

    // The convention: any NO_COLOR that is set and not empty asks for the looks without colour.
    const char* no_color = std::getenv("NO_COLOR");
    bool colour_wanted = no_color == nullptr || *no_color == '\0';
    int colours = tigetnum(const_cast<char*>("colors"));
    if (colour_wanted && colours >= 8 && !capability("setaf").empty() &&
        !capability("setab").empty()) {
        sequences.setaf = parameterised<int>("setaf");
        sequences.setab = parameterised<int>("setab");
        state.palette = palette_for(colours, tigetnum(const_cast<char*>("pairs")),
                                    tigetflag(const_cast<char*>("RGB")) > 0);
    }
    // The size comes from the terminal, not from LINES and COLUMNS.
    state.rows = std::max(1, tigetnum(const_cast<char*>("lines")));
    state.columns = std::max(1, tigetnum(const_cast<char*>("cols")));
    state.follow_size();
    // Our own Ctrl+Z handler, in place before the terminal changes, so that no update has to
    // guard itself against a suspend.
    std::signal(SIGTSTP, note_suspend);
    state.enter();

    // They only note the signal, and are let through only while a key is awaited.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : STOP_SIGNALS) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &state_->waiting_mask);
    for (int s : STOP_SIGNALS) sigdelset(&state_->waiting_mask, s);
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    action.sa_handler = note_resize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = note_suspend;
    sigaction(SIGTSTP, &action, nullptr);
    prepare_crash_restore(state.leave_sequence);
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
    long until = now_ms() + milliseconds;
    for (long left = milliseconds; left > 0; left = until - now_ms()) {
        timespec timeout{left / 1000, (left % 1000) * 1000000L};
        ppoll(nullptr, 0, &timeout, &state_->waiting_mask);
        check_stop();
        if (suspend_asked != 0) state_->suspend();
        if (resized != 0) state_->follow_size();
        if (!state_->shown_valid) state_->flush(screen);
    }
    check_stop();
}

void TerminalDevice::start_program(const std::string& name) {
    // A terminal that went away without a hang-up signal (no controlling terminal) gets no
    // successor either.
    if (terminal_gone()) {
        state_->end();
        terminal_closed();
    }
    state_->end();
    // Both the signal mask and ignored signals survive exec: give the successor clean ones.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT}) std::signal(s, SIG_DFL);
    for (int s : FAULT_SIGNALS) std::signal(s, SIG_DFL);
    for (int s : ENDING_SIGNALS) std::signal(s, SIG_DFL);
    std::fflush(nullptr);
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    // The folder's own successor, if there is one, even when it cannot start: the one on PATH
    // is only for folders without.
    std::string local = "./" + name;
    struct stat entry {};
    if (lstat(local.c_str(), &entry) == 0) {
        execv(local.c_str(), argv);
        throw Failure("", 0, "cannot start " + printable(local) + ": " + std::strerror(errno));
    }
    execvp(name.c_str(), argv);
    throw Failure("", 0, "cannot start " + printable(name) + ": " + std::strerror(errno));
}
