// The real terminal: the wiring of its pieces. The description comes from terminfo, the device
// from tty, signals from signals, the bytes of each screen from frame, the keys from key_decoder
// and the successor from successor. Nothing here blocks but the one wait, which signals end.
#include "terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "console/portable.h"
#include "console/signals.h"
#include "render/frame.h"
#include "terminal/key_decoder.h"
#include "terminal/successor.h"
#include "terminal/terminfo.h"
#include "terminal/tty.h"

namespace quorvane {

namespace {

// A terminal that can take no more bytes at the end is left as it is after this long.
constexpr long LEAVE_LIMIT_MS = 250;

[[noreturn]] void terminal_closed() {
    throw Failure("", 0, "the terminal was closed");
}

void check_stop() {
    if (int signal_number = stop_requested(); signal_number != 0) throw Interrupted{signal_number};
}

Palette palette_of(const Description& description) {
    // The convention: any NO_COLOR that is set and not empty asks for the looks without colour.
    const char* no_color = std::getenv("NO_COLOR");
    if ((no_color != nullptr && *no_color != '\0') || !description.sequences.setaf)
        return Palette::none;
    return palette_for(description.colours, description.pairs, description.rgb);
}

// The library works out each colour's sequence once, and slowly: done here for the sixteen the
// screens use, that work is part of the start, not of the first key that shows each colour.
void work_out_colours(const Sequences& sequences, Palette palette) {
    if (palette == Palette::none) return;
    for (int pc = 0; pc < 16; ++pc) {
        Look look = look_of(palette, pc, pc & 7);
        sequences.setaf(look.fg);
        sequences.setab(look.bg);
    }
}

}  // namespace

struct TerminalDevice::State {
    explicit State(const std::string& term);
    ~State() { end(); }

    Description description;
    Tty tty{STDIN_FILENO, STDOUT_FILENO};
    Display display;
    Shown shown;
    KeyDecoder decoder{false};
    std::deque<KeyCode> typed_ahead;
    bool more_input = false;  // the last read filled its buffer, so more may be there already
    bool entered = false;
    bool ended = false;
    // The keyboard protocol: the flags reply seen, and the mode pushed after it.
    bool protocol_spoken = false;
    bool protocol_on = false;
    // Bytes that go out with the next write: entering the screen and the questions go with
    // the first screen, in one write.
    std::string unsent;

    void start();
    void enter();
    void leave();
    void send(const std::string& bytes);
    void flush(const Screen& screen);
    void follow_size();
    bool act_on_signals();
    void suspend();
    void take_input(long limit);
    void take(const TerminalInput& input);
    void arm_restore();
    std::optional<KeyCode> read(const Screen& screen, bool wait);
    void end();
};

TerminalDevice::State::State(const std::string& term)
    : description(describe_terminal(term, STDOUT_FILENO)) {
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    display = display_of(description, palette_of(description), utf8);
    work_out_colours(description.sequences, display.palette);
    decoder = KeyDecoder(display.utf8, description.keys, escape_delay(std::getenv("ESCDELAY")));
    follow_size();
}

// The signals are caught before the terminal changes, so that no update has to guard itself.
void TerminalDevice::State::start() {
    catch_signals();
    arm_restore();
    entered = true;
    enter();
    // Answered, if at all, among the first keys: a terminal that speaks the protocol answers
    // the first question before the second, which every terminal that speaks CSI answers.
    unsent += protocol_question(description);
    set_terminal_active(true);
}

void TerminalDevice::State::arm_restore() {
    arm_crash_restore(tty.input(), tty.output(), tty.saved_modes(), tty.given(), tty.saved_flags(),
                      (protocol_on ? std::string(PROTOCOL_POP) : "") + description.leave);
}

// Terminals keep a mode stack per screen: the protocol is pushed on the alternate one.
void TerminalDevice::State::enter() {
    tty.enter_modes();
    unsent += description.enter;
    if (protocol_on) unsent += PROTOCOL_PUSH;
    shown = Shown{};
}

void TerminalDevice::State::leave() {
    std::string out = std::exchange(unsent, {});
    if (protocol_on) out += PROTOCOL_POP;
    // No alternate screen: the shell goes on below what was drawn.
    if (!description.alternate_screen) out += description.sequences.cup(display.rows - 1, 0);
    out += description.leave;
    // Leaving runs on every way out, a closed or stopped terminal's included: as much as it can
    // take in a moment, with the signals held.
    sigset_t held;
    sigprocmask(SIG_BLOCK, nullptr, &held);
    std::size_t sent = 0;
    while (tty.write(out, sent, LEAVE_LIMIT_MS, held) == Io::signalled) {
    }
    tty.restore_modes();
}

// Waits for room as long as it takes; a stop signal ends the wait, and the program.
void TerminalDevice::State::send(const std::string& bytes) {
    if (!unsent.empty()) {
        std::string all = std::exchange(unsent, {});
        all += bytes;
        return send(all);
    }
    std::size_t sent = 0;
    for (;;) {
        switch (tty.write(bytes, sent, -1, waiting_mask())) {
            case Io::done:
                return;
            case Io::closed:
                terminal_closed();
            default:
                check_stop();
        }
    }
}

void TerminalDevice::State::flush(const Screen& screen) {
    std::string out = frame(display, screen, shown);
    if (!out.empty() || !unsent.empty()) send(out);
}

// The terminal's real size, whatever LINES and COLUMNS in the environment say.
void TerminalDevice::State::follow_size() {
    winsize size{};
    if (ioctl(tty.output(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        display.rows = size.ws_row;
        display.columns = size.ws_col;
    }
    shown.valid = false;
}

// Acts on the signals noted; true when the screen has to be drawn again.
bool TerminalDevice::State::act_on_signals() {
    check_stop();
    bool again = false;
    if (take_suspend()) {
        suspend();
        again = true;
    }
    // Stopped by someone else, the shell took the terminal back as it likes it; the mode pushed
    // before is still there, and comes off before it goes on again.
    if (take_continue()) {
        if (protocol_on) send(PROTOCOL_POP);
        enter();
        again = true;
    }
    if (take_resize() || again) {
        follow_size();
        again = true;
    }
    return again;
}

// Ctrl+Z: the terminal back to the shell, stopped as the default would stop us, and on `fg` the
// whole screen again.
void TerminalDevice::State::suspend() {
    leave();
    set_terminal_active(false);
    stop_self();
    enter();
    set_terminal_active(true);
}

void TerminalDevice::State::take_input(long limit) {
    more_input = false;
    Io waited = tty.wait_input(limit, waiting_mask());
    if (waited == Io::closed) terminal_closed();
    if (waited != Io::done) return;
    std::string bytes;
    Io got = tty.read_input(bytes);
    if (got == Io::closed) terminal_closed();
    more_input = bytes.size() == Tty::READ_SIZE;
    for (const TerminalInput& input : decoder.bytes(bytes, clock_ms())) take(input);
}

// A key goes to the keys typed ahead; the terminal's replies, and the keys the keyboard protocol
// sends for signals, are the terminal layer's own.
void TerminalDevice::State::take(const TerminalInput& input) {
    using Kind = TerminalInput::Kind;
    switch (input.kind) {
        case Kind::key:
            typed_ahead.push_back(input.key);
            break;
        case Kind::protocol_flags:
            protocol_spoken = true;
            break;
        case Kind::device_attributes:
            if (protocol_spoken && !protocol_on) {
                protocol_on = true;
                arm_restore();
                send(PROTOCOL_PUSH);
            }
            break;
        // As the terminal's driver would have signalled the keys themselves: to the process
        // group, and then the program's own paths for those signals.
        case Kind::interrupt:
            kill(0, SIGINT);
            break;
        case Kind::suspend:
            kill(0, SIGTSTP);
            break;
        case Kind::quit:
            kill(0, SIGQUIT);
            break;
    }
}

std::optional<KeyCode> TerminalDevice::State::read(const Screen& screen, bool wait) {
    // Keys typed ahead (a held key, a paste, a slow link) are handed on without a flush: the
    // screen goes out once they are used up, and before every wait.
    bool drawn = false;
    for (;;) {
        if (act_on_signals()) drawn = false;
        for (const TerminalInput& input : decoder.idle(clock_ms())) take(input);
        // Keys pressed while the terminal is too small to show the screen are not acted on.
        bool shown_whole = fits(display, screen);
        if (!shown_whole) typed_ahead.clear();
        if (!typed_ahead.empty()) {
            KeyCode key = typed_ahead.front();
            typed_ahead.pop_front();
            return key;
        }
        if (more_input) {
            take_input(0);
            check_stop();
            if (!typed_ahead.empty()) continue;
        }
        // The screen cannot change while its reader waits: one flush, and again only after a
        // resize.
        if (!drawn) flush(screen);
        drawn = true;
        if (!wait) {
            take_input(0);
            check_stop();
            if (typed_ahead.empty() || !shown_whole) return std::nullopt;
            continue;
        }
        take_input(decoder.wait_limit(clock_ms()));
    }
}

void TerminalDevice::State::end() {
    if (!entered || ended) return;
    ended = true;
    set_terminal_active(false);
    leave();
}

TerminalDevice::TerminalDevice() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw Failure("", 0, "standard input and output must be a terminal", 2);
    }
    const char* asked = std::getenv("TERM");
    std::string term = asked == nullptr ? "" : asked;
    // A server often lacks the entry of a learner's newer terminal: a close one still serves.
    if (std::string withheld = withheld_descriptions(); !withheld.empty())
        std::fprintf(stderr, "quorvane: %s\n", withheld.c_str());
    std::string described = described_type(term, STDOUT_FILENO);
    if (!described.empty() && described != term) {
        std::fprintf(stderr,
                     "quorvane: terminal type \"%s\" is not described on this system; using %s "
                     "(the ncurses-term package describes many more)\n",
                     printable(term).c_str(), described.c_str());
        term = described;
    }
    state_ = std::make_unique<State>(term);
    state_->start();
}

TerminalDevice::~TerminalDevice() = default;

KeyCode TerminalDevice::next_key(const Screen& screen) {
    return *state_->read(screen, true);
}

std::optional<KeyCode> TerminalDevice::poll_key(const Screen& screen) {
    return state_->read(screen, false);
}

void TerminalDevice::pause(const Screen& screen, int milliseconds) {
    state_->flush(screen);
    std::int64_t until = clock_ms() + milliseconds;
    for (std::int64_t left = milliseconds; left > 0; left = until - clock_ms()) {
        timespec timeout{static_cast<time_t>(left / 1000),
                         static_cast<long>(left % 1000) * 1000000L};
        wait_ready(nullptr, 0, &timeout, waiting_mask());
        if (state_->act_on_signals()) state_->flush(screen);
    }
    check_stop();
}

void TerminalDevice::start_program(const std::string& name) {
    // A terminal that went away without a hang-up signal (no controlling terminal) gets no
    // successor either.
    bool gone = state_->tty.hung_up();
    state_->end();
    if (gone) terminal_closed();
    // Keys typed during the farewell were meant for this program, not for the next.
    state_->tty.discard_input();
    throw Failure("", 0, start_successor(name));
}

}  // namespace quorvane
