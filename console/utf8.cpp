/*
 * Reads and writes UTF-8, one character at a time or as it arrives byte by byte. `announced` sizes
 * a character from its lead byte, and `utf8_at` does all the strict checking; the whole-text
 * functions step by the length it returns, and the stream hands it each group of bytes once
 * collected. A length of 0 is the one sign of failure.
 */
#include "console/utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvane {

namespace {

// The bytes a lead byte announces, 0 for one that never leads: C0, C1 and F5 on would only
// start overlong forms or values past U+10FFFF.
std::size_t announced(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

// `pos` must be below `text.size()`, since the lead byte is read before any check.
Utf8Character utf8_at(std::string_view text, std::size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = announced(lead);
    if (length == 0 || pos + length > text.size()) return {};
    if (length == 1) return {lead, 1};
    static constexpr unsigned char LEAD_BITS[] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    // For C3 A9, the lead leaves 3, and 3 shifted by six with 29 hex added gives E9.
    char32_t code = lead & LEAD_BITS[length];
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[pos + k]);
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3F);
    }
    // Well-formed bytes can still be refused: E0 80 80 gives 0, below 800 hex, and ED A0 80 gives
    // the surrogate D800.
    if (code < LEAST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

bool utf8_characters(std::string_view text, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        Utf8Character c = utf8_at(text, i);
        if (c.length == 0) return false;
        out.push_back(c.code);
        i += c.length;
    }
    return true;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, most of most texts, eight bytes at a time.
        for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080U) != 0) break;
        }
        // Without this, `utf8_at` would read past a text that the fast loop consumed entirely.
        if (i == text.size()) break;
        std::size_t length = utf8_at(text, i).length;
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t g) {
    if (g < 0x80) {
        out += static_cast<char>(g);
    } else if (g < 0x800) {
        out += static_cast<char>(0xC0 | (g >> 6));
        out += static_cast<char>(0x80 | (g & 0x3F));
    } else if (g < 0x10000) {
        out += static_cast<char>(0xE0 | (g >> 12));
        out += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (g & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (g >> 18));
        out += static_cast<char>(0x80 | ((g >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (g & 0x3F));
    }
}

char32_t Utf8Stream::take(unsigned char byte) {
    if (have_ == 0) {
        need_ = announced(byte);
        if (need_ == 0) return 0;
    } else if ((byte & 0xC0) != 0x80) {
        // Out of place: what it interrupted goes, and it may start a character of its own.
        have_ = 0;
        // Recurses once at most, as `have_` is now 0.
        return take(byte);
    }
    bytes_[have_++] = byte;
    if (have_ < need_) return 0;
    have_ = 0;
    Utf8Character c = utf8_at(std::string_view(reinterpret_cast<const char*>(bytes_), need_), 0);
    return c.length == need_ ? c.code : 0;
}

}  // namespace quorvane
