#include "key_decoder.h"

#include <algorithm>

#include "console.h"

namespace {

std::string extended(int code) {
    return std::string(1, '\0') + static_cast<char>(code);
}

// PC extended codes of the keys without a character.
constexpr int UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, HOME = 71, END = 79, PAGE_UP = 73,
              PAGE_DOWN = 81, INSERT = 82, DELETE = 83, BACK_TAB = 15, CENTRE = 76, SHIFT_F8 = 91;
constexpr int F1 = 59, F11 = 133, F12 = 134, SHIFT_F1 = 84;

// The PC keyboard's scan codes for Alt with a letter, A to Z.
constexpr std::string_view ALT_LETTERS =
    "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
    "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";

// A control sequence is whole at its final byte; SS3 takes one byte after its introducer, and
// the Linux console's F1-F5 (Esc [ [ A) one after a second bracket.
bool sequence_complete(const std::string& s) {
    if (s.size() < 2) return false;
    if (s[1] == 'O') return s.size() >= 3;
    if (s[1] != '[') return true;  // Esc and one character: Alt
    if (s.size() == 3 && s[2] == '[') return false;
    if (s.size() >= 4 && s[2] == '[') return true;
    auto last = static_cast<unsigned char>(s.back());
    return s.size() >= 3 && last >= 0x40 && last <= 0x7E;
}

}  // namespace

std::vector<KeySequence> standard_sequences() {
    std::vector<KeySequence> table;
    for (const char* intro : {"\x1b[", "\x1bO"}) {
        std::string p = intro;
        for (auto [final, pc] : {std::pair{'A', UP},
                                 {'B', DOWN},
                                 {'C', RIGHT},
                                 {'D', LEFT},
                                 {'H', HOME},
                                 {'F', END},
                                 {'E', CENTRE}}) {
            table.push_back({p + final, pc});
        }
    }
    for (auto [number, pc] : {std::pair{"1", HOME},
                              {"2", INSERT},
                              {"3", DELETE},
                              {"4", END},
                              {"5", PAGE_UP},
                              {"6", PAGE_DOWN},
                              {"7", HOME},
                              {"8", END}}) {
        table.push_back({std::string("\x1b[") + number + "~", pc});
    }
    // F1-F4 as SS3 P-S or CSI 11-14 ~, F5-F12 as CSI 15-24 ~ with gaps, as VT220 numbers them.
    for (int k = 0; k < 4; ++k) {
        table.push_back({std::string("\x1bO") + static_cast<char>('P' + k), F1 + k});
        table.push_back({"\x1b[" + std::to_string(11 + k) + "~", F1 + k});
        table.push_back({std::string("\x1b[[") + static_cast<char>('A' + k), F1 + k});
    }
    table.push_back({"\x1b[[E", F1 + 4});
    constexpr int VT_NUMBERS[] = {15, 17, 18, 19, 20, 21, 23, 24};  // F5 to F12
    for (int k = 0; k < 8; ++k) {
        int pc = k < 6 ? F1 + 4 + k : (k == 6 ? F11 : F12);
        table.push_back({"\x1b[" + std::to_string(VT_NUMBERS[k]) + "~", pc});
    }
    // Shift+F1-F10: xterm adds ";2" to the plain key's sequence; the Linux console numbers
    // Shift+F8 as 32.
    for (int k = 0; k < 10; ++k) {
        const std::string plain =
            k < 4 ? std::to_string(11 + k) : std::to_string(VT_NUMBERS[k - 4]);
        table.push_back({"\x1b[" + plain + ";2~", SHIFT_F1 + k});
    }
    for (int k = 0; k < 4; ++k)
        table.push_back({std::string("\x1b[1;2") + static_cast<char>('P' + k), SHIFT_F1 + k});
    table.push_back({"\x1b[32~", SHIFT_F8});
    table.push_back({"\x1b[Z", BACK_TAB});
    return table;
}

KeyDecoder::KeyDecoder(bool utf8, std::vector<KeySequence> extra) : utf8_(utf8) {
    sequences_ = std::move(extra);
    for (KeySequence& s : standard_sequences()) sequences_.push_back(std::move(s));
}

std::vector<std::string> KeyDecoder::bytes(std::string_view data, long now_ms) {
    std::vector<std::string> keys = idle(now_ms);
    for (char c : data) take(static_cast<unsigned char>(c), now_ms, keys);
    return keys;
}

std::vector<std::string> KeyDecoder::idle(long now_ms) {
    std::vector<std::string> keys;
    if (!pending_.empty() && now_ms - esc_at_ >= ESC_DELAY_MS) {
        if (pending_.size() == 1) keys.push_back("\x1b");
        // Anything longer was a sequence cut short: nobody pressed a key for it.
        pending_.clear();
    }
    return keys;
}

long KeyDecoder::wait_limit(long now_ms) const {
    if (pending_.empty()) return -1;
    return std::max(0L, esc_at_ + ESC_DELAY_MS - now_ms);
}

void KeyDecoder::take(unsigned char byte, long now_ms, std::vector<std::string>& keys) {
    if (!pending_.empty()) {
        if (byte == 0x1B) {
            // A second Esc: the first stood alone, or ended a sequence cut short.
            if (pending_.size() == 1) keys.push_back("\x1b");
            pending_.clear();
        } else {
            pending_ += static_cast<char>(byte);
            if (pending_.size() > 32)
                pending_.clear();  // no key sends so much: noise
            else if (sequence_complete(pending_))
                finish_sequence(keys);
            return;
        }
    }
    if (byte == 0x1B) {
        continuation_left_ = 0;
        pending_ = "\x1b";
        esc_at_ = now_ms;
        return;
    }
    if (!utf8_ || byte < 0x80) {
        continuation_left_ = 0;
        character(byte, keys);
        return;
    }
    // UTF-8, which may come split across reads; a byte out of place is dropped, and what it
    // interrupted with it.
    if (byte < 0xC0) {
        if (continuation_left_ == 0) return;
        partial_ = (partial_ << 6) | (byte & 0x3F);
        if (--continuation_left_ == 0) character(partial_, keys);
        return;
    }
    if (byte < 0xE0) {
        partial_ = byte & 0x1F;
        continuation_left_ = 1;
    } else if (byte < 0xF0) {
        partial_ = byte & 0x0F;
        continuation_left_ = 2;
    } else if (byte < 0xF5) {
        partial_ = byte & 0x07;
        continuation_left_ = 3;
    } else {
        continuation_left_ = 0;  // never valid in UTF-8
    }
}

void KeyDecoder::finish_sequence(std::vector<std::string>& keys) {
    std::string sequence = std::move(pending_);
    pending_.clear();
    for (const KeySequence& known : sequences_) {
        if (known.bytes == sequence) {
            keys.push_back(extended(known.pc));
            return;
        }
    }
    if (sequence.size() == 2) {
        // Esc then a character at once: Alt with it. UTF-8 after Esc is not worth decoding.
        std::string alt = pc_alt_key(static_cast<unsigned char>(sequence[1]));
        if (!alt.empty()) keys.push_back(alt);
        return;
    }
    // Some longer sequence nobody here knows, such as a key with Ctrl held: not a key we use.
}

void KeyDecoder::character(char32_t c, std::vector<std::string>& keys) const {
    std::string pc = pc_character(c);
    if (!pc.empty()) keys.push_back(pc);
}

std::string pc_character(char32_t c) {
    if (c == '\r' || c == '\n') return "\r";
    if (c == 127 || c == 8) return "\b";
    if (c < 128) return std::string(1, static_cast<char>(c));
    for (int byte = 128; byte < 256; ++byte) {
        if (cp437_glyph(static_cast<unsigned char>(byte)) == c)
            return std::string(1, static_cast<char>(byte));
    }
    return "";
}

std::string pc_alt_key(char32_t c) {
    if (c >= 'a' && c <= 'z') return extended(ALT_LETTERS[c - 'a']);
    if (c >= 'A' && c <= 'Z') return extended(ALT_LETTERS[c - 'A']);
    if (c >= '1' && c <= '9') return extended(static_cast<int>(120 + c - '1'));
    if (c == '0') return extended(129);
    return "";
}
