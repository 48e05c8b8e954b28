// UTF-8, one rule for every reader: strict, as RFC 3629 has it (no overlong form, no surrogate,
// nothing past U+10FFFF), whether the bytes come from a file, a table, a file name or the keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The character at `pos` and the bytes it takes; `length` 0 where the bytes there start no
// valid character, or it is cut short.
struct Utf8Character {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Character utf8_at(std::string_view text, std::size_t pos);
// The characters of a text that is wholly valid UTF-8; false, and `out` unusable, otherwise.
bool utf8_characters(std::string_view text, std::vector<char32_t>& out);
bool valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t glyph);

// Bytes that come a few at a time, as keys do: each byte in, a character out once it is whole.
// A byte out of place is dropped, and the character it interrupted with it.
class Utf8Stream {
  public:
    // The character the byte completes, or 0 while none is (or the byte was dropped).
    char32_t take(unsigned char byte);
    void reset() { have_ = 0; }

  private:
    unsigned char bytes_[4] = {};
    std::size_t have_ = 0;
    std::size_t need_ = 0;
};

}  // namespace quorvane
