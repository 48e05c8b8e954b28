/*
 * Gives each headless test a scratch folder, a reset console and a scripted device, and reads the
 * screen back as text or colours. SetUp makes the folder the current directory, so relative file
 * names used by a test land there, and TearDown undoes this. in_use_ is built on the object that
 * `device` owns, so it is released before that object is replaced or destroyed.
 */
#include "support.h"

#include <algorithm>
#include <fstream>

using namespace quorvane;

void HeadlessTest::SetUp() {
    previous_ = std::filesystem::current_path();
    // A parameterised test's name holds a slash: one folder still, not two.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process id keeps test programs running side by side out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("quorvane-test-" + std::to_string(::getpid()) + "-" + name);
    // Process ids are reused, so an aborted run may have left files under this name.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    reset_console();
    close_text();
    // A fixed seed makes each test start from the same random sequence, whatever ran before it.
    seed_random(7);
}

void HeadlessTest::TearDown() {
    in_use_.reset();
    // Step out of the folder before deleting it, so the process is not left in a directory that no
    // longer exists.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
}

void HeadlessTest::write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
}

ScriptedDevice& HeadlessTest::script(std::vector<std::string> keys) {
    // Must come first: the assignment below destroys the previous device.
    in_use_.reset();
    device = std::make_unique<ScriptedDevice>(std::move(keys));
    in_use_.emplace(*device);
    return *device;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string row(int r, const Screen& screen) {
    std::string text = screen.row_text(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string cells(int r, int c, int length, const Screen& screen) {
    std::string text;
    // Counts cells, not bytes: a glyph outside ASCII adds several bytes to the text.
    for (int i = 0; i < length; ++i) append_utf8(text, screen.at(r, c + i).glyph);
    return text;
}

::testing::AssertionResult coloured(int r, int c, int length, int fg, int bg,
                                    const Screen& screen) {
    for (int i = 0; i < length; ++i) {
        const Cell& cell = screen.at(r, c + i);
        if (cell.fg != fg || cell.bg != bg) {
            // Stops at the first cell that differs and names it in the failure message.
            return ::testing::AssertionFailure()
                   << "cell (" << r << ", " << c + i << ") has colours (" << cell.fg << ", "
                   << cell.bg << "), not (" << fg << ", " << bg << ")";
        }
    }
    return ::testing::AssertionSuccess();
}
