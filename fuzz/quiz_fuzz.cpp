/*
 * libFuzzer's entry point, passing each input unchanged to the quiz harness.
 */
#include "harness.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_quiz(data, size);
    return 0;
}
