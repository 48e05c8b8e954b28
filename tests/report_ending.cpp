// Runs a program and records how it ended as its parent sees it: "exit N" or "signal N". A
// shell's $? cannot tell the two apart, and a shell loop stops on Ctrl+C only for the second.
//   report_ending PID_FILE ENDING_FILE PROGRAM [ARGUMENT]...
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    // The program's signals are its own; this one only waits for it to end. Ctrl+Z too: the
    // program stops once it has given the terminal back, and this one then stops with it, so
    // that the shell says "Stopped" only when the terminal is its own again.
    int noted[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    for (int s : noted) signal(s, SIG_IGN);
    if (FILE* pid = std::fopen(argv[1], "w")) {
        std::fprintf(pid, "%d\n", static_cast<int>(child));
        std::fclose(pid);
    }
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            return 2;
        }
        if (!WIFSTOPPED(status)) break;
        // Stopped with the whole job from outside, this one is stopped already.
        if (WSTOPSIG(status) == SIGTSTP) raise(SIGSTOP);
    }
    bool signalled = WIFSIGNALED(status);
    int number = signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    if (FILE* ending = std::fopen(argv[2], "w")) {
        std::fprintf(ending, "%s %d\n", signalled ? "signal" : "exit", number);
        std::fclose(ending);
    }
    return signalled ? 128 + number : number;
}
