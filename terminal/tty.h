// The terminal device itself: its modes, and reads and writes that never block. The only wait
// is wait_ready (ppoll), under a signal mask that lets the stop signals through, so that a
// signal always wins.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace quorvane {

enum class Io {
    done,       // read something, or wrote everything
    nothing,    // no byte was there after all, or the time ran out
    signalled,  // a signal came; for a write, `sent` says how far it got
    closed,     // hung up, or gone
};

class Tty {
  public:
    // Descriptors of its own on the terminals of the two given (standard input and output), so that
    // their non-blocking flag is the program's alone; where the terminal cannot be opened by name,
    // the given ones themselves, non-blocking only while the modes are entered.
    Tty(int input_fd, int output_fd);
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    int input() const { return input_; }
    int output() const { return output_; }
    const termios& saved_modes() const { return saved_; }
    // Keys one by one, unechoed, no translation of line ends either way; Ctrl+C and Ctrl+Z stay
    // signals. Immediate: a terminal whose output is stopped never holds the change back.
    void enter_modes() const;
    void restore_modes() const;  // and the flags
    // The given descriptors' flags back as found, where they were changed.
    void restore_flags() const;
    // The flags to restore (for the given input and output, -1 where nothing is changed).
    const int* given() const { return given_; }
    const int* saved_flags() const { return saved_flags_; }

    // Waits for input, at most `limit_ms` (-1: no limit), letting through the signals `mask`
    // does not hold.
    Io wait_input(long limit_ms, const sigset_t& mask) const;
    // What input is there, appended to `bytes`; never blocks.
    Io read_input(std::string& bytes) const;
    // The most one read_input takes: a read that takes less has emptied the queue.
    static constexpr std::size_t READ_SIZE = 256;
    // Writes all of `bytes` from `sent` on, waiting for room for at most `limit_ms` (-1: no
    // limit) under `mask`.
    Io write(std::string_view bytes, std::size_t& sent, long limit_ms, const sigset_t& mask) const;
    // Whether the terminal has hung up, without waiting.
    bool hung_up() const;
    // Drops what was typed and not yet read.
    void discard_input() const;

  private:
    int input_ = -1;
    int output_ = -1;
    bool own_ = false;
    int given_[2] = {-1, -1};
    int saved_flags_[2] = {-1, -1};
    termios saved_{};
};

}  // namespace quorvane
