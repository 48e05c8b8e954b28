// What each fuzz target does with one input; the regression test replays saved inputs through
// the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

// Loads the bytes as the catalogue, then shows the menu and leaves it. The checker must
// refuse exactly what the loaders refuse, here and for a quiz.
void fuzz_catalogue(const std::uint8_t* data, std::size_t size);
// Loads the bytes as a quiz, then plays it through the shuffle, the board and the review.
void fuzz_quiz(const std::uint8_t* data, std::size_t size);
// Imports the bytes as a table; what it leaves, the checker must pass and the program load.
void fuzz_table(const std::uint8_t* data, std::size_t size);
// Imports the bytes as a workbook: an .xlsx whose sheet, styles and shared strings are the parts
// of the bytes between zero bytes, or an .ods whose content they are; or as a content package,
// its manifest and two items (a.xml, b.xml); or, where the first part is JSON, as a flashcard
// package whose note types it is, its notes the lines of the second part; the same must hold.
void fuzz_workbook(const std::uint8_t* data, std::size_t size);
// Decodes the bytes as keys: well formed, no more keys than bytes, the same however the bytes
// are split across reads, and a Down arrow still a Down after them and a pause.
void fuzz_keys(const std::uint8_t* data, std::size_t size);

}  // namespace quorvane
