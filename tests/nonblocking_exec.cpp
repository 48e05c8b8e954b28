// Runs a program with its standard input set non-blocking, as another program may leave it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
