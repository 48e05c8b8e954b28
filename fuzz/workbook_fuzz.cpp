/*
 * Passes each libFuzzer input to the shared workbook check.
 */
#include "harness.h"

using namespace quorvane;

// The C linkage lets libFuzzer's driver find it by name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_workbook(data, size);
    return 0;
}
