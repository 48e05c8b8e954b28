// The program's signals. The stop signals (Ctrl+C, SIGTERM, a hang-up), resizes, Ctrl+Z and
// continuing are only noted, and are let through only while the program waits, so that none can
// land between a check and a wait. Signals that end the program at once restore the terminal
// first, with only what is safe inside a signal handler, worked out in advance.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace quorvane {

// Linux's own two, missing on macOS and the BSDs.
#if defined(SIGPWR) && defined(SIGSTKFLT) && !defined(QUORVANE_FALLBACKS)
#define QUORVANE_LINUX_SIGNALS SIGPWR, SIGSTKFLT
#else
#define QUORVANE_LINUX_SIGNALS
#endif
// The one list of the signals that end the program: those that ask it to stop (Ctrl+C, SIGTERM,
// a hang-up), noted and let through only while it waits, and those whose default ends it all
// the same (a fault's aside).
inline constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
inline constexpr int ENDING_SIGNALS[] = {
    SIGABRT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGPIPE, SIGTRAP, SIGSYS,  SIGIO,     QUORVANE_LINUX_SIGNALS};

// Installs the handlers and blocks the noted signals; a signal the caller ignored stays ignored.
void catch_signals();
// The signal mask to wait under: the noted signals let through.
const sigset_t& waiting_mask();
// The stop signal that came (SIGINT, SIGTERM or SIGHUP), or 0.
int stop_requested();
// Whether the terminal was resized, Ctrl+Z pressed, or the program continued after a stop,
// since the last call; each call forgets what it reports.
bool take_resize();
bool take_suspend();
bool take_continue();

// What a crash or an ending signal restores: the terminal's modes, the flags of two descriptors
// (-1: left alone), and `reset` written to `output`.
void arm_crash_restore(int input, int output, const termios& modes, const int flagged[2],
                       const int flags[2], const std::string& reset);
// Whether a crash has a terminal to restore: not while the shell has it.
void set_terminal_active(bool active);

// Stops the program as Ctrl+Z's default would; returns once it is continued.
void stop_self();
// The signal mask and dispositions the program was started with, for a successor.
void restore_signals();
// Ends the program by the signal, with its default action, so that the shell sees how it ended.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace quorvane
