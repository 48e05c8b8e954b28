// A successor that resets nothing: it writes the signal mask and the ignored signals it was
// handed (as /proc/self/status says them) to signals.txt.
#include <fstream>
#include <string>

int main() {
    std::ifstream status("/proc/self/status");
    std::ofstream out("signals.txt");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) out << line << "\n";
    }
    return 0;
}
