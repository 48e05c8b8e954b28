/*
 * Runs the fuzz targets over stored inputs as ordinary tests, one test for each kind of input.
 * Each test gives replay a folder name and its target, and fails if no input was run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/harness.h"

using namespace quorvane;

namespace {

// A failing input aborts the harness, and with it this test.
int replay(const std::string& kind, void (*target)(const std::uint8_t*, std::size_t)) {
    int count = 0;
    for (const char* set : {"corpus", "regressions"}) {
        std::filesystem::path folder = std::filesystem::path(QUORVANE_FUZZ_DIR) / set / kind;
        // Throws when the folder is missing, failing the test, so each kind needs a folder in both
        // sets, even an empty one.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Dot files only keep empty folders in git.
            if (entry.path().filename().string().starts_with(".")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
            SCOPED_TRACE(entry.path().string());
            // An empty file arrives as size 0, perhaps with a null pointer.
            target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    // Summed over both sets: 3 corpus files and no regressions give 3.
    return count;
}

}  // namespace

TEST(FuzzReplay, CatalogueInputs) {
    EXPECT_GT(replay("catalogue", fuzz_catalogue), 0);
}

TEST(FuzzReplay, QuizInputs) {
    EXPECT_GT(replay("quiz", fuzz_quiz), 0);
}

TEST(FuzzReplay, TableInputs) {
    EXPECT_GT(replay("table", fuzz_table), 0);
}

TEST(FuzzReplay, WorkbookInputs) {
    EXPECT_GT(replay("workbook", fuzz_workbook), 0);
}

TEST(FuzzReplay, KeyInputs) {
    EXPECT_GT(replay("keys", fuzz_keys), 0);
}
