/*
 * Feeds a `KeyDecoder` chunks of terminal bytes stamped with made-up millisecond times and
 * compares what comes out with the expected PC keys, signals and terminal replies. Since the times
 * are plain arguments, timeouts are tested without sleeping. `decode` runs a list of arrivals
 * through one decoder, and `written` turns its results into strings that can be compared. The
 * later tests cover the Esc delay, how that delay is parsed from a setting, how long a caller may
 * wait, and sequences supplied by the terminal itself.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Extended keys are two bytes, a NUL and then a code. `ALT_X` has to give its length of 2, because
// a string built from the bare literal would stop at the NUL and be empty.
const std::string UP = extended_key(pc_key::UP), DOWN = extended_key(pc_key::DOWN),
                  SHIFT_F8 = extended_key(pc_key::SHIFT_F8),
                  ALT_X("\0-", 2), F1 = extended_key(pc_key::F1), ESC = "\x1b";

// Bytes as they arrive: at `at` ms, or with the decoder left idle until then when empty.
struct Arrival {
    std::string bytes;
    long at;
};

// What the decoder gives, written as the table writes it: a key as the PC keyboard gives it,
// and the terminal's own words as the sequences that carry them.
std::string written(const TerminalInput& input) {
    using Kind = TerminalInput::Kind;
    // There is no default branch, so a kind missing from this list would drop out of the switch
    // and be written as a key. Only `Kind::key` is meant to reach the code below, which reads
    // `input.key`.
    switch (input.kind) {
        case Kind::protocol_flags:
            return REPLY_PROTOCOL_FLAGS;
        case Kind::device_attributes:
            return REPLY_DEVICE_ATTRIBUTES;
        case Kind::interrupt:
            return KEY_INTERRUPT;
        case Kind::suspend:
            return KEY_SUSPEND;
        case Kind::quit:
            return KEY_QUIT;
        case Kind::key:
            break;
    }
    // The offset is taken off to leave the code byte: `EXTENDED_KEY + 72` becomes a NUL followed
    // by the character 72, which is "H". Smaller values stay a single byte.
    if (input.key >= EXTENDED_KEY)
        return std::string(1, '\0') + static_cast<char>(input.key - EXTENDED_KEY);
    return std::string(1, static_cast<char>(input.key));
}

std::vector<std::string> written(const std::vector<TerminalInput>& inputs) {
    std::vector<std::string> keys;
    for (const TerminalInput& input : inputs) keys.push_back(written(input));
    return keys;
}

// Keys from all arrivals are joined into one list, so a case checks which keys come and in what
// order, but not which arrival produced each one.
std::vector<std::string> decode(const std::vector<Arrival>& arrivals, bool utf8 = true,
                                long esc_delay = KeyDecoder::DEFAULT_ESC_DELAY_MS) {
    // One decoder serves the whole list, so an unfinished sequence or a pending Esc carries over
    // from one arrival to the next. The empty map means no terminal-specific sequences are in
    // play.
    KeyDecoder decoder(utf8, {}, esc_delay);
    std::vector<std::string> keys;
    for (const Arrival& a : arrivals) {
        // Empty bytes are never passed to `bytes`; they stand for time passing with no input.
        auto got = written(a.bytes.empty() ? decoder.idle(a.at) : decoder.bytes(a.bytes, a.at));
        keys.insert(keys.end(), got.begin(), got.end());
    }
    return keys;
}

}  // namespace

TEST(KeyDecoder, BytesAndTheirTimingBecomePcKeys) {
    using Keys = std::vector<std::string>;
    struct Case {
        const char* name;
        // Times must not run backwards within a case. In a new row, a hex escape takes in every
        // hex digit after it, so "\x1b" followed directly by a digit or a letter from A to F has
        // to be split into two literals.
        std::vector<Arrival> arrivals;
        bool utf8;
        Keys keys;
    } cases[] = {
        {"a lone Esc, once its delay has passed", {{"\x1b", 0}, {"", 25}}, true, {ESC}},
        {"a lone Esc, not before", {{"\x1b", 0}, {"", 24}}, true, {}},
        {"Esc then a letter at once is Alt", {{"\x1bx", 0}}, true, {ALT_X}},
        {"Esc then a letter within the delay", {{"\x1b", 0}, {"x", 10}}, true, {ALT_X}},
        {"Esc then a letter after the delay", {{"\x1b", 0}, {"x", 40}}, true, {ESC, "x"}},
        {"Esc Esc then an arrow", {{"\x1b\x1b[B", 0}}, true, {ESC, DOWN}},
        {"arrows, normal cursor keys", {{"\x1b[A\x1b[B", 0}}, true, {UP, DOWN}},
        {"arrows, application cursor keys", {{"\x1bOA\x1bOB", 0}}, true, {UP, DOWN}},
        {"an arrow split across reads", {{"\x1b[", 0}, {"B", 5}}, true, {DOWN}},
        {"Shift+F8, xterm", {{"\x1b[19;2~", 0}}, true, {SHIFT_F8}},
        {"Shift+F8, the Linux console", {{"\x1b[32~", 0}}, true, {SHIFT_F8}},
        {"F1, the Linux console", {{"\x1b[[A", 0}}, true, {F1}},
        {"Return and Backspace", {{"\r\n\x7f", 0}}, true, {"\r", "\r", "\b"}},
        {"an unknown sequence is no key", {{"\x1b[1;5A ", 0}}, true, {" "}},
        {"a sequence cut short is no key", {{"\x1b[1;", 0}, {"", 30}, {"x", 31}}, true, {"x"}},
        {"UTF-8 in one read", {{"\xC3\xA9", 0}}, true, {"\x82"}},
        {"UTF-8 split across reads", {{"\xE2\x94", 0}, {"\x80", 3}}, true, {"\xC4"}},
        {"a byte invalid in UTF-8, then an arrow", {{"\xFF", 0}, {"\x1b[B", 1}}, true, {DOWN}},
        {"a stray continuation byte", {{"\xA0 ", 0}}, true, {" "}},
        {"a character with no PC form", {{"\xE4\xB8\xAD ", 0}}, true, {" "}},
        {"8-bit bytes where the locale is not UTF-8", {{"\xE9\xFF", 0}}, false, {"\x82", "\x98"}},
        // What terminals report is consumed whole, whatever its length, and is never typed.
        {"a colour reply ended by ST", {{"\x1b]11;rgb:0000/0000/0000\x1b\\x", 0}}, true, {"x"}},
        {"a title reply ended by BEL", {{"\x1b]l\xC3\xA9t\xC3\xA9\x07x", 0}}, true, {"x"}},
        {"a DCS reply", {{"\x1bP1$r0m\x1b\\ ", 0}}, true, {" "}},
        {"APC, PM and SOS strings", {{"\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x07x", 0}}, true, {"x"}},
        {"a reply split across reads",
         {{"\x1b]11;rgb:00", 0}, {"00/00\x1b", 300}, {"\\x", 600}},
         true,
         {"x"}},
        {"a reply that stalls is given up", {{"\x1b]11;rg", 0}, {"x", 2000}}, true, {"x"}},
        {"an Esc inside a string begins a key", {{"\x1b]11;rg\x1b[B", 0}}, true, {DOWN}},
        {"a 40-byte key report", {{"\x1b[" + std::string(36, '1') + ";5u\x1b[B", 0}}, true, {DOWN}},
        {"a sequence of 4000 bytes", {{"\x1b[" + std::string(4000, ';') + "Ax", 0}}, true, {"x"}},
        {"a sequence broken by a character", {{"\x1b[1;\rx", 0}}, true, {"\r", "x"}},
        // The keyboard protocol: Esc at once, keys standing for signals, the replies.
        {"Esc in the keyboard protocol, at once", {{"\x1b[27u", 0}}, true, {ESC}},
        {"Esc with its modifiers said", {{"\x1b[27;1u", 0}}, true, {ESC}},
        {"a key released is no key", {{"\x1b[27;1:3u", 0}}, true, {}},
        {"Return, Tab and Backspace", {{"\x1b[13u\x1b[9u\x1b[127u", 0}}, true, {"\r", "\t", "\b"}},
        {"Ctrl+C, Ctrl+Z and Ctrl+\\",
         {{"\x1b[99;5u\x1b[122;5u\x1b[92;5u", 0}},
         true,
         {KEY_INTERRUPT, KEY_SUSPEND, KEY_QUIT}},
        {"Alt with a letter", {{"\x1b[120;3u", 0}}, true, {ALT_X}},
        {"Ctrl with another letter is no key", {{"\x1b[97;5u", 0}}, true, {}},
        {"a code past Unicode is no key", {{"\x1b[1114112u\x1b[99999999999u", 0}}, true, {}},
        {"the flags reply and the device attributes",
         {{"\x1b[?0u\x1b[?62;22c", 0}},
         true,
         {REPLY_PROTOCOL_FLAGS, REPLY_DEVICE_ATTRIBUTES}},
    };
    for (const Case& c : cases) {
        // A failed row is reported by name and the loop goes on to the remaining rows.
        EXPECT_EQ(decode(c.arrivals, c.utf8), c.keys) << c.name;
    }
}

TEST(KeyDecoder, ALongerEscapeDelayKeepsAnArrowFromASlowLinkWhole) {
    using Keys = std::vector<std::string>;
    // Each gap is 30 ms: within a delay of 100, but past the default 25, so there the Esc is given
    // alone and the other two bytes arrive as typed characters.
    std::vector<Arrival> slow_arrow = {{"\x1b", 0}, {"[", 30}, {"B", 60}};
    EXPECT_EQ(decode(slow_arrow, true, 100), Keys{DOWN});
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(decode(slow_arrow), (Keys{ESC, "[", "B"}));
    // The limit is inclusive: with a delay of 100, Esc is still held at 99 ms and given at 100. A
    // delay of 0 gives it on an idle call in the same millisecond.
    EXPECT_EQ(decode({{"\x1b", 0}, {"", 99}}, true, 100), Keys{});
    EXPECT_EQ(decode({{"\x1b", 0}, {"", 100}}, true, 100), Keys{ESC});
    EXPECT_EQ(decode({{"\x1b", 0}, {"", 0}}, true, 0), Keys{ESC});
}

// Only a whole, non-negative number is accepted. Unset, empty, negative or partly numeric settings
// fall back to 25, while a huge one is capped at 10000.
TEST(KeyDecoder, EscapeDelayIsReadAsTerminalProgramsReadIt) {
    struct Case {
        const char* setting;
        long delay;
    } cases[] = {{nullptr, 25}, {"", 25},   {"100", 100}, {"0", 0},
                 {"abc", 25},   {"-5", 25}, {"12ms", 25}, {"99999999999", 10000}};
    for (const Case& c : cases) {
        EXPECT_EQ(escape_delay(c.setting), c.delay) << (c.setting ? c.setting : "(unset)");
    }
}

TEST(KeyDecoder, WaitsNoLongerThanAPendingEscNeeds) {
    KeyDecoder decoder(true);
    // With nothing pending, -1 means there is no deadline to wait for.
    EXPECT_EQ(decoder.wait_limit(0), -1);
    decoder.bytes("\x1b", 100);
    // Esc came at 100 and is due at 125, which leaves 15 ms at 110. By 200 the deadline has
    // passed, and the answer is 0 rather than a negative number that could be confused with -1.
    EXPECT_EQ(decoder.wait_limit(110), 15);
    EXPECT_EQ(decoder.wait_limit(200), 0);
    // The idle call gives out the overdue Esc, so the limit returns to -1.
    decoder.idle(200);
    EXPECT_EQ(decoder.wait_limit(200), -1);
}

TEST(KeyDecoder, TheTerminalsOwnSequencesWin) {
    // The map pairs a byte sequence with an extended key's code without the offset; 72 comes back
    // out as Up.
    KeyDecoder decoder(true, {{"\x1b[99~", 72}});
    EXPECT_EQ(written(decoder.bytes("\x1b[99~", 0)), std::vector<std::string>{UP});
}
