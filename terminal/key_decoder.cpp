#include "terminal/key_decoder.h"

#include <algorithm>

#include "console/console.h"

namespace quorvane {

namespace {

using namespace pc_key;

// The PC keyboard's scan codes for Alt with a letter, A to Z.
constexpr std::string_view ALT_LETTERS =
    "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
    "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";

// The longest key sequence worth matching; anything longer is consumed without being kept.
constexpr std::size_t LONGEST_KEY = 32;

// The arrows and the keys above them, as CSI and SS3 and VT220's numbers send them.
void add_cursor_keys(std::vector<KeySequence>& table) {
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
}

void add_function_keys(std::vector<KeySequence>& table) {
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
}

}  // namespace

std::vector<KeySequence> standard_sequences() {
    std::vector<KeySequence> table;
    add_cursor_keys(table);
    add_function_keys(table);
    table.push_back({"\x1b[Z", BACK_TAB});
    return table;
}

long escape_delay(const char* setting) {
    if (setting == nullptr || *setting < '0' || *setting > '9') {
        return KeyDecoder::DEFAULT_ESC_DELAY_MS;
    }
    long value = 0;
    for (const char* p = setting; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return KeyDecoder::DEFAULT_ESC_DELAY_MS;
        // Past ten seconds nobody waits for the rest of a key.
        value = std::min(10000L, value * 10 + (*p - '0'));
    }
    return value;
}

KeyDecoder::KeyDecoder(bool utf8, std::vector<KeySequence> extra, long esc_delay_ms)
    : utf8_(utf8), esc_delay_(esc_delay_ms) {
    sequences_ = std::move(extra);
    for (KeySequence& s : standard_sequences()) sequences_.push_back(std::move(s));
}

namespace {

std::vector<TerminalInput> inputs_of(const std::vector<std::string>& keys) {
    using Kind = TerminalInput::Kind;
    std::vector<TerminalInput> inputs;
    inputs.reserve(keys.size());
    for (const std::string& key : keys) {
        if (key == REPLY_PROTOCOL_FLAGS) {
            inputs.push_back({Kind::protocol_flags});
        } else if (key == REPLY_DEVICE_ATTRIBUTES) {
            inputs.push_back({Kind::device_attributes});
        } else if (key == KEY_INTERRUPT) {
            inputs.push_back({Kind::interrupt});
        } else if (key == KEY_SUSPEND) {
            inputs.push_back({Kind::suspend});
        } else if (key == KEY_QUIT) {
            inputs.push_back({Kind::quit});
        } else {
            inputs.push_back({Kind::key, key_code(key)});
        }
    }
    return inputs;
}

}  // namespace

std::vector<TerminalInput> KeyDecoder::bytes(std::string_view data, std::int64_t now_ms) {
    idle_keys(now_ms);
    for (char c : data) take(static_cast<unsigned char>(c), now_ms, keys_);
    return inputs_of(keys_);
}

std::vector<TerminalInput> KeyDecoder::idle(std::int64_t now_ms) {
    idle_keys(now_ms);
    return inputs_of(keys_);
}

void KeyDecoder::idle_keys(std::int64_t now_ms) {
    keys_.clear();
    if (state_ == State::escape && now_ms - esc_at_ >= esc_delay_) {
        keys_.push_back("\x1b");
        state_ = State::ground;
    }
    bool in_string = state_ == State::string || state_ == State::string_escape;
    long gap = in_string ? std::max(esc_delay_, STRING_GAP_MS) : esc_delay_;
    // Cut short: nobody pressed a key for it.
    if (state_ != State::ground && now_ms - last_at_ >= gap) state_ = State::ground;
}

long KeyDecoder::wait_limit(std::int64_t now_ms) const {
    // Only a lone Esc becomes a key by waiting; an unfinished sequence is given up lazily.
    if (state_ != State::escape) return -1;
    return static_cast<long>(std::max<std::int64_t>(0, esc_at_ + esc_delay_ - now_ms));
}

void KeyDecoder::keep(unsigned char byte) {
    if (pending_.size() < LONGEST_KEY) {
        pending_ += static_cast<char>(byte);
    } else {
        overlong_ = true;
    }
}

void KeyDecoder::in_csi(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys) {
    if (byte == '[' && pending_ == "\x1b[") {
        keep(byte);  // the Linux console's F1-F5: one more byte
        state_ = State::bracket_key;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        keep(byte);
    } else if (byte >= 0x40 && byte <= 0x7E) {
        keep(byte);
        finish_sequence(keys);
    } else {
        // Not part of a sequence: the sequence was cut short, the byte stands alone.
        state_ = State::ground;
        ground(byte, now_ms, keys);
    }
}

// After SS3, or the Linux console's "Esc [ [": the final byte.
void KeyDecoder::in_final_wait(unsigned char byte, std::int64_t now_ms,
                               std::vector<std::string>& keys) {
    if (byte >= 0x40 && byte <= 0x7E) {
        keep(byte);
        finish_sequence(keys);
    } else if (state_ == State::ss3 && byte >= 0x20 && byte <= 0x3F) {
        keep(byte);  // a modifier, as some terminals send
    } else {
        state_ = State::ground;
        ground(byte, now_ms, keys);
    }
}

void KeyDecoder::in_string_escape(unsigned char byte, std::int64_t now_ms,
                                  std::vector<std::string>& keys) {
    if (byte == '\\') {
        state_ = State::ground;
        return;
    }
    // An Esc that is no ST ends the string and begins something new.
    state_ = State::escape;
    esc_at_ = now_ms;
    after_escape(byte, now_ms, keys);
}

void KeyDecoder::take(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys) {
    last_at_ = now_ms;
    switch (state_) {
        case State::ground:
            return ground(byte, now_ms, keys);
        case State::escape:
            return after_escape(byte, now_ms, keys);
        case State::csi:
            return in_csi(byte, now_ms, keys);
        case State::ss3:
        case State::bracket_key:
            return in_final_wait(byte, now_ms, keys);
        case State::string:
            // Whatever a reply says, up to its end: BEL, or ST (Esc \).
            if (byte == 0x07) state_ = State::ground;
            if (byte == 0x1B) state_ = State::string_escape;
            return;
        case State::string_escape:
            return in_string_escape(byte, now_ms, keys);
    }
}

void KeyDecoder::ground(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys) {
    if (byte == 0x1B) {
        utf8_stream_.reset();
        state_ = State::escape;
        esc_at_ = now_ms;
        return;
    }
    if (!utf8_ || byte < 0x80) {
        utf8_stream_.reset();
        character(byte, keys);
        return;
    }
    // UTF-8, which may come split across reads.
    if (char32_t c = utf8_stream_.take(byte); c != 0) character(c, keys);
}

void KeyDecoder::after_escape(unsigned char byte, std::int64_t now_ms,
                              std::vector<std::string>& keys) {
    pending_ = "\x1b";
    overlong_ = false;
    switch (byte) {
        case 0x1B:
            // A second Esc: the first stood alone.
            keys.push_back("\x1b");
            esc_at_ = now_ms;
            return;
        case '[':
            keep(byte);
            state_ = State::csi;
            return;
        case 'O':
            keep(byte);
            state_ = State::ss3;
            return;
        case ']':  // OSC
        case 'P':  // DCS
        case '_':  // APC
        case '^':  // PM
        case 'X':  // SOS
            state_ = State::string;
            return;
        default: {
            // Esc then a character at once: Alt with it. UTF-8 after Esc is not worth decoding.
            state_ = State::ground;
            std::string alt = pc_alt_key(byte);
            if (!alt.empty()) keys.push_back(alt);
        }
    }
}

void KeyDecoder::finish_sequence(std::vector<std::string>& keys) {
    state_ = State::ground;
    if (overlong_) return;
    if (pending_.starts_with("\x1b[?") && (pending_.ends_with("u") || pending_.ends_with("c"))) {
        keys.push_back(pending_.back() == 'u' ? REPLY_PROTOCOL_FLAGS : REPLY_DEVICE_ATTRIBUTES);
        return;
    }
    if (pending_.ends_with("u")) {
        protocol_key(keys);
        return;
    }
    for (const KeySequence& known : sequences_) {
        if (known.bytes == pending_) {
            keys.push_back(extended_key(known.pc));
            return;
        }
    }
    // Some other sequence, such as a key with Ctrl held or a report: not a key we use.
}

// CSI code[:alternates][;modifiers[:event]] u, as the keyboard protocol sends a key.
void KeyDecoder::protocol_key(std::vector<std::string>& keys) const {
    std::string_view body = std::string_view(pending_).substr(2, pending_.size() - 3);
    auto number = [](std::string_view text, std::size_t& at, unsigned long fallback) {
        unsigned long value = 0;
        std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 0x110000)
            value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
        return at == start ? fallback : value;
    };
    std::size_t at = 0;
    unsigned long code = number(body, at, 0);
    while (at < body.size() && body[at] != ';') ++at;  // alternate keys: not asked for
    unsigned long modifiers = 1, event = 1;
    if (at < body.size()) {
        ++at;
        modifiers = number(body, at, 1);
        if (at < body.size() && body[at] == ':') {
            ++at;
            event = number(body, at, 1);
        }
    }
    if (code == 0 || code >= 0x110000 || event == 3 || modifiers == 0) return;  // releases
    const unsigned long held = modifiers - 1;  // shift 1, alt 2, ctrl 4
    if (held == 4 && code == 'c') keys.push_back(KEY_INTERRUPT);
    if (held == 4 && code == 'z') keys.push_back(KEY_SUSPEND);
    if (held == 4 && code == '\\') keys.push_back(KEY_QUIT);
    if (held == 2) {
        std::string alt = pc_alt_key(static_cast<char32_t>(code));
        if (!alt.empty()) keys.push_back(alt);
    }
    if ((held & ~1UL) != 0) return;
    if (code == 27) {
        keys.push_back("\x1b");
    } else if (code == 13 || code == 9 || code == 127 || code >= 32) {
        character(static_cast<char32_t>(code), keys);
    }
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
    if (c >= 'a' && c <= 'z') return extended_key(ALT_LETTERS[c - 'a']);
    if (c >= 'A' && c <= 'Z') return extended_key(ALT_LETTERS[c - 'A']);
    if (c >= '1' && c <= '9') return extended_key(static_cast<int>(120 + c - '1'));
    if (c == '0') return extended_key(129);
    return "";
}

}  // namespace quorvane
