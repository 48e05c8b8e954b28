// Start to the first screen on a pseudo-terminal of its own, read with no interpreter between:
// the programs named take turns, each started as many times as asked, and the median of each is
// printed. A terminal's question is answered, as a terminal would, until the screen has come.
//
//     first_screen RUNS PROGRAM READY [PROGRAM READY ...]
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Reads until `ready` has come, answering the question of a terminal's kind on the way; the
// milliseconds from `start`, or -1 where it never came.
double wait_for(int terminal, std::string_view ready, std::chrono::steady_clock::time_point start) {
    std::string seen;
    char chunk[65536];
    for (;;) {
        pollfd waiting{terminal, POLLIN, 0};
        if (poll(&waiting, 1, 10000) <= 0) return -1;
        ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) return -1;
        seen.append(chunk, static_cast<std::size_t>(got));
        if (seen.find(ready) != std::string::npos) return milliseconds_since(start);
        if (std::string_view(chunk, static_cast<std::size_t>(got)).find("\x1b[c") !=
                std::string_view::npos &&
            write(terminal, "\x1b[?62;22c", 9) < 0)
            return -1;
    }
}

double one_start(const char* program, std::string_view ready) {
    const auto start = std::chrono::steady_clock::now();
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return -1;
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        char* arguments[] = {const_cast<char*>(program), nullptr};
        execv(program, arguments);
        _exit(127);
    }
    double took = wait_for(terminal, ready, start);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(terminal);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: first_screen RUNS PROGRAM READY [PROGRAM READY ...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const int programs = (argc - 2) / 2;
    std::vector<std::vector<double>> times(static_cast<std::size_t>(programs));
    for (int run = 0; run < runs; ++run) {
        for (int p = 0; p < programs; ++p)
            times[static_cast<std::size_t>(p)].push_back(
                one_start(argv[2 + 2 * p], argv[3 + 2 * p]));
    }
    for (int p = 0; p < programs; ++p) {
        std::vector<double>& own = times[static_cast<std::size_t>(p)];
        std::sort(own.begin(), own.end());
        std::printf("%s %.4f\n", argv[2 + 2 * p], own[own.size() / 2]);
    }
    return 0;
}
