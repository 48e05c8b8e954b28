#include "console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <span>

#include "console/portable.h"

namespace quorvane {

namespace {

volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_asked = 0;
volatile std::sig_atomic_t continued = 0;

void note_stop(int signal_number) {
    stop_signal = signal_number;
}
void note_resize(int) {
    resized = 1;
}
void note_suspend(int) {
    suspend_asked = 1;
}
void note_continue(int) {
    continued = 1;
}

constexpr int NOTED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
// Faults.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

sigset_t started_mask{};
sigset_t wait_mask{};
struct sigaction started_action[NSIG];
bool caught = false;

// For the crash restore: copied in advance, since a handler may only copy. Two copies, the one in
// force switched at once when the other is whole, so that a fault while one is rewritten finds
// the other.
struct CrashRestore {
    termios modes{};
    int input = -1;
    int output = -1;
    int flagged[2] = {-1, -1};
    int flags[2] = {-1, -1};
    char reset[256]{};
    std::size_t reset_length = 0;
};
CrashRestore crash_copies[2];
volatile std::sig_atomic_t crash_in_force = 0;
volatile std::sig_atomic_t terminal_active = 0;

void restore_in_handler() {
    if (terminal_active == 0) return;
    terminal_active = 0;
    const CrashRestore& crash = crash_copies[crash_in_force];
    ssize_t ignored = write(crash.output, crash.reset, crash.reset_length);
    (void)ignored;
    tcsetattr(crash.input, TCSANOW, &crash.modes);
    for (int k = 0; k < 2; ++k) {
        if (crash.flags[k] >= 0) fcntl(crash.flagged[k], F_SETFL, crash.flags[k]);
    }
}

void on_fatal(int signal_number, siginfo_t* info, void*) {
    restore_in_handler();
    sigaction(signal_number, &started_action[signal_number], nullptr);
    // A fault happens again when the handler returns, now under the earlier disposition; any
    // other signal has to be raised again. It stays blocked until the handler returns.
    bool fault = std::find(std::begin(FAULT_SIGNALS), std::end(FAULT_SIGNALS), signal_number) !=
                 std::end(FAULT_SIGNALS);
    if (!fault || info == nullptr || info->si_code <= 0) raise(signal_number);
}

bool ignored(int signal_number) {
    return started_action[signal_number].sa_handler == SIG_IGN;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

bool take(volatile std::sig_atomic_t& flag) {
    bool was = flag != 0;
    flag = 0;
    return was;
}

}  // namespace

void catch_signals() {
    if (caught) return;
    caught = true;
    // Only the dispositions this program changes, and so restores: a start asks for no more.
    for (std::span<const int> signals :
         {std::span<const int>(NOTED_SIGNALS), std::span<const int>(FAULT_SIGNALS),
          std::span<const int>(ENDING_SIGNALS)}) {
        for (int s : signals) sigaction(s, nullptr, &started_action[s]);
    }
    sigset_t noted;
    sigemptyset(&noted);
    for (int s : NOTED_SIGNALS) sigaddset(&noted, s);
    sigprocmask(SIG_BLOCK, &noted, &started_mask);
    wait_mask = started_mask;
    for (int s : NOTED_SIGNALS) sigdelset(&wait_mask, s);
    // Ignored by the caller, as a shell without job control ignores them for a background job.
    for (int s : STOP_SIGNALS) {
        if (!ignored(s)) install(s, note_stop);
    }
    if (!ignored(SIGTSTP)) install(SIGTSTP, note_suspend);
    install(SIGWINCH, note_resize);
    install(SIGCONT, note_continue);
    struct sigaction fatal {};
    fatal.sa_sigaction = on_fatal;
    fatal.sa_flags = SA_SIGINFO;
    sigemptyset(&fatal.sa_mask);
    for (int s : FAULT_SIGNALS) {
        if (!ignored(s)) sigaction(s, &fatal, nullptr);
    }
    for (int s : ENDING_SIGNALS) {
        if (!ignored(s)) sigaction(s, &fatal, nullptr);
    }
}

const sigset_t& waiting_mask() {
    return wait_mask;
}

int stop_requested() {
    return stop_signal;
}

bool take_resize() {
    return take(resized);
}
bool take_suspend() {
    return take(suspend_asked);
}
bool take_continue() {
    return take(continued);
}

void arm_crash_restore(int input, int output, const termios& modes, const int flagged[2],
                       const int flags[2], const std::string& reset) {
    const int spare = 1 - crash_in_force;
    CrashRestore& crash = crash_copies[spare];
    crash.input = input;
    crash.output = output;
    crash.modes = modes;
    for (int k = 0; k < 2; ++k) {
        crash.flagged[k] = flagged[k];
        crash.flags[k] = flags[k];
    }
    crash.reset_length = std::min(reset.size(), sizeof crash.reset);
    std::memcpy(crash.reset, reset.data(), crash.reset_length);
    // Whole before it is in force, as a handler sees it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    crash_in_force = spare;
}

void set_terminal_active(bool active) {
    terminal_active = active ? 1 : 0;
}

void stop_self() {
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    install(SIGTSTP, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    install(SIGTSTP, note_suspend);
    // The continue that woke us is this stop's own: the caller re-enters the terminal anyway.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    while (take_pending_signal(cont) == SIGCONT) {
    }
    continued = 0;
}

void restore_signals() {
    if (!caught) return;
    for (int s : NOTED_SIGNALS) sigaction(s, &started_action[s], nullptr);
    for (int s : FAULT_SIGNALS) sigaction(s, &started_action[s], nullptr);
    for (int s : ENDING_SIGNALS) sigaction(s, &started_action[s], nullptr);
    sigprocmask(SIG_SETMASK, &started_mask, nullptr);
}

void end_by_signal(int signal_number) {
    install(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace quorvane
