#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>

#include "console/console.h"
#include "console/portable.h"

namespace quorvane {

namespace {

// Code page 437 as the PC showed it, control bytes included: a byte from a file is a glyph,
// never a command to the terminal.
constexpr std::array<char32_t, 256> CP437 = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// Latin-1 letters U+00C0 to U+00FF without their accents.
constexpr std::string_view LATIN1_BASE =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

// The C library's width for a character under UTF-8, whatever locale the program runs in;
// -2 where the machine has no UTF-8 locale at all.
int library_width(char32_t glyph) {
    // Opened once and never freed, since the static is used by every later call. A failed
    // newlocale also leaves zero here, and so ends in -2 as well.
    static const locale_t utf8 =
        utf8_locale_name() == nullptr
            ? static_cast<locale_t>(0)
            : newlocale(LC_CTYPE_MASK, utf8_locale_name(), static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return -2;
    // uselocale changes the calling thread only; putting the previous locale back keeps the rest
    // of the program's formatting as it was.
    locale_t previous = uselocale(utf8);
    int width = wcwidth(static_cast<wchar_t>(glyph));
    uselocale(previous);
    return width;
}

// What a character of valid UTF-8 shows as: a control byte as the PC showed it, and one that
// shows nothing as a replacement.
char32_t shown_glyph(char32_t g) {
    if (g < 0x20 || g == 0x7F) return CP437[g];
    if ((g >= 0x80 && g < 0xA0) || (g >= 0x300 && library_width(g) == -1))
        return U'\uFFFD';  // C1 controls, unassigned, or with no glyph
    return g;
}

}  // namespace

// printable writes these with four hex digits, so a range added above 0xFFFF would need a longer
// escape there.
bool invisible_format(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

char32_t cp437_glyph(unsigned char byte) {
    return CP437[byte];
}

// Below U+0300, where the combining marks begin, the answer is 1 without asking the library. Both
// negative answers, -1 for unprintable and -2 for no locale, also count as one cell, so a sum of
// widths never shrinks.
int glyph_width(char32_t glyph) {
    if (glyph < 0x300) return 1;
    int width = library_width(glyph);
    return width < 0 ? 1 : width;
}

int text_cells(std::string_view text) {
    // Counted as the text is walked, the same glyphs as glyphs_of makes: a long text is never
    // held as four bytes a character.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    long cells = 0;
    if (valid_utf8(text)) {
        for (std::size_t at = 0; at < text.size();) {
            const Utf8Character character = utf8_at(text, at);
            at += character.length;
            const char32_t g = shown_glyph(character.code);
            if (!invisible_format(g)) cells += glyph_width(g);
        }
    } else {
        for (char c : text) cells += glyph_width(CP437[static_cast<unsigned char>(c)]);
    }
    return static_cast<int>(std::min<long>(cells, INT_MAX));
}

std::string_view text_within(std::string_view text, int cells) {
    if (!valid_utf8(text)) return text.substr(0, static_cast<std::size_t>(std::max(0, cells)));
    int used = 0;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Character character = utf8_at(text, at);
        int width = text_cells(text.substr(at, character.length));
        if (used + width > cells) return text.substr(0, at);
        used += width;
        at += character.length;
    }
    return text;
}

std::vector<char32_t> glyphs_of(std::string_view text) {
    std::vector<char32_t> glyphs;
    glyphs.reserve(text.size());
    // Printable ASCII, as most texts are, is its own glyphs.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        glyphs.assign(text.begin(), text.end());
        return glyphs;
    }
    if (utf8_characters(text, glyphs)) {
        for (char32_t& g : glyphs) g = shown_glyph(g);
        std::erase_if(glyphs, invisible_format);
        return glyphs;
    }
    glyphs.clear();
    for (char c : text) glyphs.push_back(CP437[static_cast<unsigned char>(c)]);
    return glyphs;
}

// One character comes back for any glyph, so columns keep their places. Single and double straight
// lines are tested before the wider box range that contains them, or they would come out as '+'
// like the corners. U+00E9 is entry 0x29 of the Latin-1 letters, an 'e'.
char ascii_fallback(char32_t glyph) {
    if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
    if (glyph >= 0xC0 && glyph <= 0xFF) return LATIN1_BASE[glyph - 0xC0];
    if (glyph == 0xA0) return ' ';
    if (glyph == 0x2500 || glyph == 0x2550) return '-';
    if (glyph == 0x2502 || glyph == 0x2551) return '|';
    if (glyph >= 0x2500 && glyph < 0x2580) return '+';
    if (glyph >= 0x2580 && glyph < 0x25A0) return '#';
    return '?';
}

}  // namespace quorvane
