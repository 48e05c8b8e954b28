// The one failure type, and making outside bytes safe to print in its messages.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// Stops the program with a message naming the file, the line and the problem. `line` 0 means
// the problem belongs to the file as a whole (or to no file).
struct Failure : std::runtime_error {
    Failure(std::string file, int line, std::string problem, int exit_status = 1);
    std::string file;
    int line;
    std::string problem;
    int exit_status;
};

// A signal asked the program to stop; raised again once the terminal is restored.
struct Interrupted {
    int signal_number;
};

// Makes bytes from a file safe to print in a message: no control character reaches a terminal.
std::string printable(std::string_view text, std::size_t limit = 60);
