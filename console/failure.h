// The one failure type, the problems an author is told of, and making outside bytes safe to
// print in their messages.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// Stops the program with a message naming the file, the line and the problem. `line` 0 means
// the problem belongs to the file as a whole (or to no file).
struct Failure : std::runtime_error {
    Failure(std::string file, int line, std::string problem, int exit_status = 1);
    std::string file;
    int line;
    std::string problem;
    int exit_status;
    // What to do about it, for the checker; the program's message stays the problem alone.
    std::string advice;
    // The file is not there at all (nor by another letter case): a first start may need the
    // samples.
    bool missing = false;
};

// A signal asked the program to stop; raised again once the terminal is restored.
struct Interrupted {
    int signal_number;
};

// Why what a step was given cannot be used, or nothing where it can: the steps inside a room
// say so with this, and the room makes a Problem or a Failure of it before it leaves.
using WhyNot = std::optional<std::string>;

// What reading a file found. The program stops at an error and reads on past the rest; the
// checker reports them all.
enum class Severity { error, warning, note };

struct Problem {
    std::string file;
    int line = 0;  // 0: the file as a whole
    Severity severity = Severity::error;
    std::string text;
    std::string advice;  // shown after the text

    std::string text_line() const;  // "FILE:LINE: warning: text; advice"
};

class ProblemSink {
  public:
    virtual ~ProblemSink() = default;
    virtual void report(const Problem& problem) = 0;
};

// The program's own sink: errors stop it (a Failure), warnings and notes are for authors.
ProblemSink& stop_at_errors();

// Makes bytes from a file safe to print in a message: no control character reaches a terminal.
std::string printable(std::string_view text, std::size_t limit = 60);
// Makes text safe inside HTML or XML, in an element or a quoted attribute: & < > " and ' as
// character references.
std::string markup_escaped(std::string_view text);

}  // namespace quorvane
