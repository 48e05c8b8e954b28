// Which cells a display must send to turn what it shows into a new screen.
#pragma once

#include <vector>

#include "console/console.h"

namespace quorvane {

// Cells `first` to `last` of `row` (1-based, inclusive) changed.
struct Run {
    int row;
    int first;
    int last;
    bool operator==(const Run&) const = default;
};

// The changed cells of rows 1-24, in runs; a row whose version is unchanged costs nothing. A
// wide glyph goes whole: a run never starts or ends between its two halves. Both screens have
// the same width.
std::vector<Run> changed_runs(const Screen& shown, const Screen& next);

// Makes `shown` hold what `next` holds, copying only the rows that changed.
void take_changes(Screen& shown, const Screen& next);

}  // namespace quorvane
