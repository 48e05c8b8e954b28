// The least any program on the dynamically linked C++ runtime costs to start: it loads the
// runtime and does nothing.
int main() {
    return 0;
}
