#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "checker/check.h"
#include "console/devices.h"
#include "presenter/presenter.h"

namespace {

constexpr const char* HELP =
    "Usage: quorvane [--check [FOLDER]]\n"
    "A matching quiz for the text terminal. Run it in the folder that holds\n"
    "UTILITY.DAT, the catalogue of quizzes; leaving starts MAINMENU.\n"
    "\n"
    "      --check [FOLDER]  check UTILITY.DAT and every quiz it names in FOLDER\n"
    "                        (the current folder by default) and report every problem\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "Exit status:\n"
    " 0  if all went well (for --check: no problem found),\n"
    " 1  on a bad quiz file or a successor that cannot start (for --check: a problem),\n"
    " 2  on a wrong argument, or when there is no terminal to use.\n"
    "\n"
    "Full documentation: man 6 quorvane\n";

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help' for more information.\n",
                 problem.c_str());
    return 2;
}

int play() {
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

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc == 1) return play();
    std::string first = argv[1];
    if (first == "--help" && argc == 2) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (first == "--version" && argc == 2) {
        std::printf("quorvane %s\nWritten by the Quorvane project.\n", QUORVANE_VERSION);
        return 0;
    }
    if (first == "--check" && argc <= 3) return run_check(argc == 3 ? argv[2] : ".", stdout);
    if (first.starts_with("-") && first != "--check" && first != "--help" && first != "--version") {
        return usage_error("unrecognized option '" + printable(first) + "'");
    }
    return usage_error("unexpected argument '" + printable(argv[argc - 1]) + "'");
}
