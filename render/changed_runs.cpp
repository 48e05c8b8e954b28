#include "render/changed_runs.h"

#include <cstring>

namespace quorvane {

std::vector<Run> changed_runs(const Screen& shown, const Screen& next) {
    std::vector<Run> runs;
    // Room for a key's changes at once: growing a run at a time would allocate again and again.
    runs.reserve(16);
    for (int r = 1; r <= TEXT_ROWS; ++r) {
        if (shown.versions[r - 1] == next.versions[r - 1]) continue;
        const auto& before = shown.cells[r - 1];
        const auto& after = next.cells[r - 1];
        // A row written again as it was: its bytes say so at once. (Bytes that differ, in the
        // padding of a cell, only send it to the comparison cell by cell.)
        if (std::memcmp(before.data(), after.data(), sizeof(Cell) * next.width) == 0) continue;
        for (int c = 1; c <= next.width; ++c) {
            if (before[c - 1] == after[c - 1]) continue;
            int first = c;
            int last = c;
            while (last < next.width && !(before[last] == after[last])) ++last;
            // Half of a wide glyph, old or new, brings the other half along.
            if (first > 1 && (after[first - 1].continuation || before[first - 1].continuation))
                --first;
            if (last < next.width && (after[last].continuation || before[last].continuation))
                ++last;
            if (!runs.empty() && runs.back().row == r && runs.back().last >= first - 1) {
                runs.back().last = last;
            } else {
                runs.push_back({r, first, last});
            }
            c = last;
        }
    }
    return runs;
}

void take_changes(Screen& shown, const Screen& next) {
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
        if (shown.versions[r - 1] == next.versions[r - 1]) continue;
        shown.cells[r - 1] = next.cells[r - 1];
        shown.versions[r - 1] = next.versions[r - 1];
    }
    shown.width = next.width;
}

}  // namespace quorvane
