// Runs a piece of the program in a child process of its own, since signals and terminals are
// the process's; the test owns the child and ends it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// How the child ended: "exit N", "signal N", or "hung" when it was still running after
// `seconds` (it is then killed). `watch`, if given, runs in the parent meanwhile with the pid.
inline std::string run_child(const std::function<int()>& body, double seconds = 5,
                             const std::function<void(pid_t)>& watch = {}) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    if (watch) watch(pid);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) return "lost";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Waits until the child stops or ends, leaving it to run_child to reap; true when it stopped.
inline bool wait_stopped(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
        return false;
    return info.si_code == CLD_STOPPED;
}
