#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>

#include "console/devices.h"
#include "presenter/presenter.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n(run it in the folder that holds UTILITY.DAT)\n", argv[0]);
        return 2;
    }
    try {
        // The terminal is restored when `terminal` goes, before any message is printed.
        TerminalDevice terminal;
        use_device(terminal);
        run_presenter();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "quorvane: %s\n", failure.what());
        return failure.exit_status;
    } catch (const Interrupted& interrupted) {
        std::signal(interrupted.signal_number, SIG_DFL);
        std::raise(interrupted.signal_number);
        return 128 + interrupted.signal_number;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvane: internal error: %s\n", error.what());
        return 70;
    }
}
