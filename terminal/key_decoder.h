// From the bytes a terminal sends, and when they came, to keys as the PC keyboard gives them.
// No terminal library here: the reader passes bytes and the time in, so every case can be
// decided in a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/utf8.h"

namespace quorvane {

// A key sequence a terminal sends, and the PC extended code it stands for.
struct KeySequence {
    std::string bytes;  // from the Esc on
    int pc;
};

// The keyboard protocol that tells Esc from the start of a sequence ("disambiguate escape
// codes"): asked for with the query, the terminal's flags reply before its device attributes
// when it speaks it. Then Ctrl+C, Ctrl+Z and Ctrl+\ come as sequences too, which the decoder
// hands on as these words for the program's own interrupt, suspend and quit.
inline constexpr const char* PROTOCOL_QUERY = "\x1b[?u\x1b[c";
inline constexpr const char* PROTOCOL_PUSH = "\x1b[>1u";
inline constexpr const char* PROTOCOL_POP = "\x1b[<u";
inline constexpr const char* REPLY_PROTOCOL_FLAGS = "\x1b[?u";
inline constexpr const char* REPLY_DEVICE_ATTRIBUTES = "\x1b[?c";
inline constexpr const char* KEY_INTERRUPT = "\x1b[99;5u";
inline constexpr const char* KEY_SUSPEND = "\x1b[122;5u";
inline constexpr const char* KEY_QUIT = "\x1b[92;5u";

// What the terminal sent: a key, or one of the replies and protocol keys that the terminal layer
// takes for itself, which never pass as keys.
struct TerminalInput {
    enum class Kind { key, protocol_flags, device_attributes, interrupt, suspend, quit };
    Kind kind = Kind::key;
    KeyCode key = 0;  // of a key
    bool operator==(const TerminalInput&) const = default;
};

// The sequences common terminals send in either cursor-key mode, and the Linux console's.
std::vector<KeySequence> standard_sequences();

// How long a lone Esc waits for the rest of a sequence: ESCDELAY's milliseconds, as terminal
// programs read it, or the default when it is unset or no number.
long escape_delay(const char* setting);

class KeyDecoder {
  public:
    static constexpr long DEFAULT_ESC_DELAY_MS = 25;
    // A reply string (a colour, a title) that stalls this long is given up, so that the keys
    // after it are keys again.
    static constexpr long STRING_GAP_MS = 1000;

    // `utf8`: the locale's bytes are UTF-8; otherwise each byte is one Latin-1 character.
    // `extra`: further sequences, say from the terminal's own description; they win.
    explicit KeyDecoder(bool utf8, std::vector<KeySequence> extra = {},
                        long esc_delay_ms = DEFAULT_ESC_DELAY_MS);

    // Bytes that arrived at `now_ms`; returns what they complete, in order.
    std::vector<TerminalInput> bytes(std::string_view data, std::int64_t now_ms);
    // Nothing more arrived by `now_ms`: a lone Esc becomes Esc once its delay has passed, and a
    // sequence left unfinished is given up.
    std::vector<TerminalInput> idle(std::int64_t now_ms);
    // Milliseconds the reader may block before calling idle(), or -1 for as long as it likes.
    long wait_limit(std::int64_t now_ms) const;

  private:
    // Where the decoder stands in what the terminal sends.
    enum class State { ground, escape, csi, ss3, bracket_key, string, string_escape };

    // Inside, keys are written as the PC keyboard gives them, and the terminal's words as the
    // sequences that carry them; both become TerminalInput on the way out.
    // The keys the wait completed, in `keys_`, which the bytes after it add to.
    void idle_keys(std::int64_t now_ms);
    void take(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys);
    void ground(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys);
    void after_escape(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys);
    void in_csi(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys);
    void in_final_wait(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys);
    void in_string_escape(unsigned char byte, std::int64_t now_ms, std::vector<std::string>& keys);
    void keep(unsigned char byte);
    void finish_sequence(std::vector<std::string>& keys);
    void protocol_key(std::vector<std::string>& keys) const;
    void character(char32_t c, std::vector<std::string>& keys) const;

    bool utf8_;
    long esc_delay_;
    std::vector<KeySequence> sequences_;
    State state_ = State::ground;
    // The sequence so far, from its Esc, as long as it could still be a key; a longer one is
    // consumed to its end without being kept.
    std::string pending_;
    std::vector<std::string> keys_;  // kept from call to call, so that a key allocates nothing
    bool overlong_ = false;
    std::int64_t esc_at_ = 0;
    std::int64_t last_at_ = 0;
    Utf8Stream utf8_stream_;  // a character not yet complete
};

// A character typed, as the PC gives it: ASCII itself, else its code page 437 byte; "" when it
// has none.
std::string pc_character(char32_t c);
// Alt with a character: the PC's extended code, or "" when the PC has none.
std::string pc_alt_key(char32_t c);

}  // namespace quorvane
