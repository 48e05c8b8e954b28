// The one UTF-8 rule every reader uses: a character whole or nothing, and the key stream agreeing
// with the files on what is valid.
#include "console/utf8.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(Utf8, FilesAndKeysAgreeOnWhatIsACharacter) {
    struct Case {
        const char* what;
        std::string bytes;
        char32_t code;  // 0: no character
    } cases[] = {
        {"ASCII", "A", U'A'},
        {"two bytes", "\xC3\xA9", U'\u00E9'},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC'},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600'},
        {"the last there is", "\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
        {"overlong, two bytes", "\xC0\x80", 0},
        {"overlong, three bytes", "\xE0\x80\x80", 0},
        {"overlong, four bytes", "\xF0\x80\x80\x80", 0},
        {"a surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"a lead that never leads", "\xF5\x80\x80\x80", 0},
        {"a continuation alone", "\x80", 0},
        {"cut short", "\xE2\x82", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Utf8Character read = utf8_at(c.bytes, 0);
        EXPECT_EQ(read.code, c.code);
        EXPECT_EQ(read.length, c.code == 0 ? 0u : c.bytes.size());
        EXPECT_EQ(valid_utf8(c.bytes), c.code != 0);
        // Wherever it stands among ASCII, which is looked at eight bytes at a time.
        for (std::size_t before = 0; before <= 9; ++before) {
            EXPECT_EQ(valid_utf8(std::string(before, 'a') + c.bytes + std::string(9, 'z')),
                      c.code != 0)
                << before << " bytes before";
        }
        Utf8Stream keys;
        char32_t typed = 0;
        for (char byte : c.bytes) {
            if (char32_t got = keys.take(static_cast<unsigned char>(byte)); got != 0) typed = got;
        }
        EXPECT_EQ(typed, c.code);
        if (c.code != 0) {
            std::string written;
            append_utf8(written, c.code);
            EXPECT_EQ(written, c.bytes);
        }
    }
}

// A byte out of place drops the character it interrupted, and starts its own.
TEST(Utf8, AKeyStreamRecoversAtTheNextCharacter) {
    Utf8Stream keys;
    std::u32string typed;
    for (char byte : std::string("\xC3\xE2\x82\xAC\x80\xC3\xA9")) {
        if (char32_t got = keys.take(static_cast<unsigned char>(byte)); got != 0) typed += got;
    }
    EXPECT_EQ(typed, U"\u20AC\u00E9");
}
