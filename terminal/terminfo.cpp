#include "terminal/terminfo.h"

#include <curses.h>
#include <sys/stat.h>
#include <term.h>

// The description's capabilities come as macros of common words; only the functions are used.
#undef columns
#undef lines
#undef clear_screen

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "console/failure.h"
#include "console/portable.h"

namespace quorvane {

namespace {

bool absent(const char* text) {
    return text == nullptr || text == reinterpret_cast<const char*>(-1);
}

// A capability of the description, or "" when it has none.
std::string capability(const char* name) {
    const char* text = tigetstr(const_cast<char*>(name));
    if (absent(text)) return "";
    // Padding marks like $<5> are for slow terminals of old; nothing here waits for them.
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// A parameterised capability as a function, or an empty one when the terminal has none. The
// library interprets the capability anew at every call: each result is kept, since a screen
// uses the same few rows, columns and colours again and again.
template <typename... Ints>
std::function<std::string(Ints...)> parameterised(const char* name) {
    std::string text = capability(name);
    if (text.empty()) return {};
    auto known = std::make_shared<std::unordered_map<long, std::string>>();
    auto worked_out = [text, known](Ints... values) {
        long key = 0;
        ((key = key * 4096 + values), ...);
        auto found = known->find(key);
        if (found != known->end()) return found->second;
        const char* out = tiparm(text.c_str(), values...);
        std::string result = out == nullptr ? std::string() : std::string(out);
        if (known->size() < 4096) known->emplace(key, result);
        return result;
    };
    if constexpr (sizeof...(Ints) == 1) {
        // One number, most often a colour: the last of each sixteenth found at once, without
        // hashing, in a few hundred bytes (every learner's program has its own).
        struct Slot {
            int value = -1;
            std::string text;
        };
        auto recent = std::make_shared<std::array<Slot, 16>>();
        return [worked_out, recent](int value) {
            Slot& slot = (*recent)[static_cast<unsigned>(value) % 16];
            if (slot.value != value) slot = {value, worked_out(value)};
            return slot.text;
        };
    } else {
        return worked_out;
    }
}

// Where the library writes a capability's numbers in decimal between fixed texts, as the cursor
// moves of every ANSI terminal do, it is written so here without the library: asked for three
// sets of values, the library's output shows the texts and whether it counts from 1. Any other
// form goes through the library.
Numbered<int> decimal(const char* name) {
    std::string text = capability(name);
    if (text.empty()) return {};
    auto asked = [&](int n) {
        const char* out = tiparm(text.c_str(), n);
        return out == nullptr ? std::string() : std::string(out);
    };
    const std::string wide = asked(12345);
    for (int from : {0, 1}) {
        std::string number = std::to_string(12345 + from);
        std::size_t at = wide.find(number);
        if (at == std::string::npos) continue;
        auto written =
            Numbered<int>::decimal({wide.substr(0, at), wide.substr(at + number.size())}, from);
        if (written(7) == asked(7) && written(0) == asked(0)) return written;
    }
    return parameterised<int>(name);
}

// The same for a capability of two numbers, a row and a column.
Numbered<int, int> decimal_pair(const char* name) {
    std::string text = capability(name);
    if (text.empty()) return {};
    auto asked = [&](int a, int b) {
        const char* out = tiparm(text.c_str(), a, b);
        return out == nullptr ? std::string() : std::string(out);
    };
    const std::string wide = asked(4321, 98765);
    for (int from : {0, 1}) {
        std::string first = std::to_string(4321 + from);
        std::string second = std::to_string(98765 + from);
        std::size_t at = wide.find(first);
        std::size_t later = at == std::string::npos ? at : wide.find(second, at + first.size());
        if (later == std::string::npos) continue;
        auto written = Numbered<int, int>::decimal(
            {wide.substr(0, at), wide.substr(at + first.size(), later - at - first.size()),
             wide.substr(later + second.size())},
            from);
        if (written(6, 0) == asked(6, 0) && written(0, 0) == asked(0, 0)) return written;
    }
    return parameterised<int, int>(name);
}

bool flag(const char* name) {
    return tigetflag(const_cast<char*>(name)) > 0;
}

int number(const char* name) {
    return tigetnum(const_cast<char*>(name));
}

// Sequences the description names for the keys in use, beside the common ones.
std::vector<KeySequence> described_keys() {
    std::vector<KeySequence> out;
    const std::pair<const char*, int> names[] = {
        {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71}, {"kend", 79},
        {"kpp", 73},   {"knp", 81},   {"kich1", 82}, {"kdch1", 83}, {"kf1", 59},   {"kf2", 60},
        {"kf3", 61},   {"kf4", 62},   {"kf5", 63},   {"kf6", 64},   {"kf7", 65},   {"kf8", 66},
        {"kf9", 67},   {"kf10", 68},  {"kf20", 91},  {"kcbt", 15}};
    for (auto [name, pc] : names) {
        const char* text = tigetstr(const_cast<char*>(name));
        if (absent(text) || text[0] != '\x1b') continue;
        out.push_back({text, pc});
    }
    return out;
}

// What the library reads a terminal's description from besides the system's own folders: the
// learner's to set. HOME leads it to ~/.terminfo.
constexpr const char* LEARNERS_DESCRIPTIONS[] = {"TERMINFO", "TERMINFO_DIRS", "TERMCAP", "HOME"};

// While it lives, a program started set-group-ID has the library read the system's descriptions
// alone. Once the group is given up the library would take the learner's own, and a crafted one
// can crash it in the process that holds the class's log. The environment is given back after,
// for the successor.
class SystemDescriptionsOnly {
  public:
    SystemDescriptionsOnly() {
        if (!started_privileged()) return;
        for (const char* name : LEARNERS_DESCRIPTIONS) {
            const char* value = std::getenv(name);
            if (value == nullptr) continue;
            withheld_.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    ~SystemDescriptionsOnly() {
        for (const auto& [name, value] : withheld_) ::setenv(name, value.c_str(), 1);
    }
    SystemDescriptionsOnly(const SystemDescriptionsOnly&) = delete;
    SystemDescriptionsOnly& operator=(const SystemDescriptionsOnly&) = delete;

  private:
    std::vector<std::pair<const char*, std::string>> withheld_;
};

// Makes `name` the description in use; one at a time, since the tests describe many in turn.
// The description last loaded, which asking for again costs nothing: finding which type to
// describe loads the one that is then described.
std::string loaded_type;
int loaded_fd = -1;

bool load(const std::string& name, int fd) {
    if (cur_term != nullptr && name == loaded_type && fd == loaded_fd) return true;
    TERMINAL* previous = cur_term;
    int error = 0;
    SystemDescriptionsOnly system_only;
    if (setupterm(name.c_str(), fd, &error) != OK) return false;
    if (previous != nullptr && previous != cur_term) del_curterm(previous);
    loaded_type = name;
    loaded_fd = fd;
    return true;
}

[[noreturn]] void refuse(const std::string& term, const std::string& problem) {
    Failure failure("", 0,
                    "terminal type \"" + printable(term) + "\" " + problem +
                        "; run Quorvane in a full-screen terminal, with TERM set to its type "
                        "(such as xterm-256color)",
                    2);
    throw failure;
}

void read_sequences(Sequences& s) {
    s.cup = decimal_pair("cup");
    s.hpa = decimal("hpa");
    s.vpa = decimal("vpa");
    s.cuf = decimal("cuf");
    s.cub = decimal("cub");
    s.cuu = decimal("cuu");
    s.cud = decimal("cud");
    s.cuu1 = capability("cuu1");
    s.ri = capability("ri");
    s.home = capability("home");
    s.ech = decimal("ech");
    s.cuf1 = capability("cuf1");
    s.cud1 = capability("cud1");
    s.cub1 = capability("cub1");
    s.cr = capability("cr");
    s.el = capability("el");
    s.ed = capability("ed");
    s.clear = capability("clear");
    s.sgr0 = capability("sgr0");
    s.bold = capability("bold");
    s.rev = capability("rev");
    s.bce = flag("bce");
    s.xenl = flag("xenl");
    if (number("colors") >= 8 && !capability("setaf").empty() && !capability("setab").empty()) {
        s.setaf = parameterised<int>("setaf");
        s.setab = parameterised<int>("setab");
    }
}

// The least a full screen needs, and whether the terminal speaks ANSI's control sequences.
void check_sequences(const std::string& term, Description& d) {
    if (!d.sequences.cup) refuse(term, "cannot place the cursor");
    if (d.sequences.clear.empty() && !d.sequences.ed.empty())
        d.sequences.clear = d.sequences.cup(0, 0) + d.sequences.ed;
    if (d.sequences.clear.empty()) refuse(term, "cannot clear its screen");
    // An "erase below" that is the whole screen's clear (pty's) cannot serve in mid-screen.
    if (d.sequences.ed == d.sequences.clear) d.sequences.ed.clear();
    for (const std::string* sequence : {&d.sequences.el, &d.sequences.sgr0, &d.sequences.clear}) {
        if (sequence->starts_with("\x1b[") || sequence->starts_with("\x9b")) d.speaks_csi = true;
    }
    if (d.sequences.cup(0, 0).starts_with("\x1b[")) d.speaks_csi = true;
}

}  // namespace

std::string_view protocol_question(const Description& description) {
    return description.speaks_csi ? PROTOCOL_QUERY : "";
}

Description describe_terminal(const std::string& term, int fd) {
    if (term.empty()) {
        throw Failure("", 0,
                      "TERM is not set, so the terminal's type is unknown; set it to the "
                      "terminal's type, such as TERM=xterm-256color",
                      2);
    }
    if (!load(term, fd)) {
        throw Failure("", 0,
                      "unknown terminal type \"" + printable(term) +
                          "\"; set TERM to a type this system describes (`toe -a` lists them; "
                          "the ncurses-term package adds many), such as xterm-256color",
                      2);
    }
    Description d;
    read_sequences(d.sequences);
    check_sequences(term, d);
    d.cursor_shown = capability("cnorm");
    d.cursor_hidden = capability("civis");
    d.alternate_screen = !capability("rmcup").empty();
    d.auto_margins = flag("am");
    // Application keypad mode, as the library would set it; keys are decoded in either mode.
    d.enter = capability("smcup") + capability("smkx") + d.cursor_hidden;
    // The cursor last: leaving the alternate screen may bring back the state saved on entering.
    d.leave = d.sequences.sgr0 + capability("rmkx") + capability("rmcup") + d.cursor_shown;
    d.colours = number("colors");
    d.pairs = number("pairs");
    d.rgb = flag("RGB");
    d.lines = std::max(1, number("lines"));
    d.columns = std::max(1, number("cols"));
    d.keys = described_keys();
    return d;
}

std::string withheld_descriptions() {
    if (!started_privileged()) return "";
    std::string named;
    for (const char* name : LEARNERS_DESCRIPTIONS) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        if (std::strcmp(name, "HOME") != 0) {
            named += std::string(named.empty() ? "" : ", ") + name;
            continue;
        }
        struct stat info {};
        if (::lstat((std::string(value) + "/.terminfo").c_str(), &info) == 0)
            named += std::string(named.empty() ? "" : ", ") + "~/.terminfo";
    }
    if (named.empty()) return "";
    return "your own terminal descriptions (" + named +
           ") are not used by a program that keeps a class's results; the system's are";
}

std::string described_type(const std::string& term, int fd) {
    if (term.empty() || load(term, fd)) return term;
    if (term.starts_with("xterm") && load("xterm-256color", fd)) return "xterm-256color";
    return load("ansi", fd) ? "ansi" : "";
}

Display display_of(const Description& description, Palette palette, bool utf8) {
    Display display;
    display.sequences = description.sequences;
    display.cursor_shown = description.cursor_shown;
    display.cursor_hidden = description.cursor_hidden;
    display.palette = palette;
    display.utf8 = utf8;
    display.rows = description.lines;
    display.columns = description.columns;
    return display;
}

}  // namespace quorvane
