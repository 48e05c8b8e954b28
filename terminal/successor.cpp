#include "terminal/successor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/failure.h"
#include "console/signals.h"

namespace quorvane {

std::string start_successor(const std::string& name) {
    // Both the signal mask and ignored signals survive exec: the successor gets the ones this
    // program was given.
    restore_signals();
    std::fflush(nullptr);
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    std::string local = "./" + name;
    struct stat entry {};
    if (lstat(local.c_str(), &entry) == 0) {
        execv(local.c_str(), argv);
        return "cannot start " + printable(local) + ": " + std::strerror(errno);
    }
    execvp(name.c_str(), argv);
    return "cannot start " + printable(name) + ": " + std::strerror(errno);
}

}  // namespace quorvane
