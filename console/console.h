// The run-time services the presenter stands on: one text screen with one cursor and one pair
// of colours, the keyboard, one sequential input file, a random source, and the hand-off to a
// successor. Everything draws into an in-memory screen; a Device shows it and delivers keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"
#include "console/keys.h"
#include "console/utf8.h"

namespace quorvane {

// ---- The screen model -------------------------------------------------------------------------

constexpr int SCREEN_ROWS = 25;
constexpr int TEXT_ROWS = 24;  // rows 1-24 scroll; row 25 is never shown
constexpr int MAX_COLUMNS = 80;

// Small, since screens are kept whole: PC colours fit a byte.
struct Cell {
    char32_t glyph = U' ';
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    // The right half of a wide glyph, which stands in the cell to its left.
    bool continuation = false;
    // Combining marks drawn over the glyph; a third and later mark is dropped, and so is one
    // beyond the Basic Multilingual Plane, where no common accent stands. Half the size of full
    // characters: every learner's two screens are made of these.
    std::array<char16_t, 2> marks{};
    // Field by field: the array's own comparison costs a library call per cell.
    bool operator==(const Cell& other) const {
        return glyph == other.glyph && fg == other.fg && bg == other.bg &&
               continuation == other.continuation && marks[0] == other.marks[0] &&
               marks[1] == other.marks[1];
    }
};

struct Screen {
    int width = 80;
    std::array<std::array<Cell, MAX_COLUMNS>, SCREEN_ROWS> cells{};
    int row = 1;
    int column = 1;
    // Set after a character lands in the last column: the next character wraps first, so a text
    // that exactly fills its row and then ends its line does not leave an empty row behind it.
    bool wrap_pending = false;
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    bool cursor_shown = false;  // only while a line is typed in
    // Where the learner's attention is (0: nowhere): the terminal's cursor waits there unseen,
    // since screen readers and braille displays follow the cursor, not colours.
    int focus_row = 0;
    int focus_column = 0;
    // Bumped whenever a row may have changed, so that a display can skip the rows that did not.
    std::array<std::uint32_t, SCREEN_ROWS> versions{};

    const Cell& at(int r, int c) const { return cells[r - 1][c - 1]; }
    // The cell to write: its row is marked changed, which reading it never does.
    Cell& change(int r, int c) {
        ++versions[r - 1];
        return cells[r - 1][c - 1];
    }
    void touch_all() {
        for (auto& version : versions) ++version;
    }
    std::string row_text(int r) const;  // the row's `width` cells as UTF-8
};

// Glyphs for a text from a file: valid UTF-8 character by character, anything else byte by byte
// in code page 437; control characters become their code page 437 glyphs.
std::vector<char32_t> glyphs_of(std::string_view text);
char32_t cp437_glyph(unsigned char byte);
// Format characters that show nothing yet could reorder or hide what follows them on a
// terminal: dropped from the screen, escaped in messages.
bool invisible_format(char32_t c);
// Cells a glyph takes: 1, 2 for a wide one, 0 for a combining mark.
int glyph_width(char32_t glyph);
// Cells a text from a file takes on screen.
int text_cells(std::string_view text);
// The longest start of a text from a file that takes at most `cells` cells on screen, cut
// between its characters as the screen reads them.
std::string_view text_within(std::string_view text, int cells);
// What to show for a glyph when the terminal cannot show more than ASCII.
char ascii_fallback(char32_t glyph);

// ---- The device under the screen --------------------------------------------------------------

// Keys travel as the PC keyboard gives them: one character, or a zero and an extended key code.
class Device {
  public:
    virtual ~Device() = default;
    // Shows the screen, then blocks until a key comes.
    virtual KeyCode next_key(const Screen& screen) = 0;
    // Shows the screen, then returns at once: nothing when no key waits.
    virtual std::optional<KeyCode> poll_key(const Screen& screen) = 0;
    // Shows the screen and lets it stand for a while.
    virtual void pause(const Screen& screen, int milliseconds) = 0;
    // Ends this program and starts the named one in its place.
    virtual void start_program(const std::string& name) = 0;
};

// The device the screen operations use, owned by whoever made it: in use while a DeviceInUse
// lives, and the one before it again afterwards, so that none is left pointing at a device gone.
class DeviceInUse {
  public:
    explicit DeviceInUse(Device& device);
    ~DeviceInUse();
    DeviceInUse(const DeviceInUse&) = delete;
    DeviceInUse& operator=(const DeviceInUse&) = delete;

  private:
    Device* previous_;
};
const Screen& current_screen();
void reset_console();  // a fresh 80-column screen, colours (7, 0); for tests

// ---- Screen operations ------------------------------------------------------------------------

// The 16 colours of the PC text palette, by the numbers set_color takes.
namespace pc {
inline constexpr int BLACK = 0;
inline constexpr int BLUE = 1;
inline constexpr int GREEN = 2;
inline constexpr int CYAN = 3;
inline constexpr int RED = 4;
inline constexpr int MAGENTA = 5;
inline constexpr int BROWN = 6;
inline constexpr int LIGHT_GREY = 7;
inline constexpr int DARK_GREY = 8;
inline constexpr int LIGHT_BLUE = 9;
inline constexpr int LIGHT_GREEN = 10;
inline constexpr int LIGHT_CYAN = 11;
inline constexpr int LIGHT_RED = 12;
inline constexpr int LIGHT_MAGENTA = 13;
inline constexpr int YELLOW = 14;
inline constexpr int WHITE = 15;
}  // namespace pc

// An argument that, left out, keeps the value in force.
using OrCurrent = std::optional<int>;

void set_width(int columns);
void clear_screen();
void set_color(OrCurrent foreground = {}, OrCurrent background = {});
void locate(OrCurrent row = {}, OrCurrent column = {});
void print_text(std::string_view text, bool end_line = false);
// Like print_text, but nothing lands beyond `last_column` of the current row.
void print_clipped(std::string_view text, int last_column, bool end_line = false);
void print_spaces(int count);
// The cell the screen is about now, such as a highlighted entry; cleared with the screen.
void set_focus(int row, int column);
void print_field(std::string_view text);
void print_number(float value, bool end_line = false);
// The number as print_number writes it.
std::string number_text(float value);
// The same without the spaces around it, for messages.
std::string plain_number(float value);
// "1 item", "3 items": a count with its word, for messages.
std::string counted(int n, std::string_view one, std::string_view many);

// ---- Keyboard ---------------------------------------------------------------------------------

std::optional<KeyCode> poll_key();
// Waits, without using the processor, for the next key.
KeyCode next_key();
void wait_key();
std::string input_line(std::string_view prompt);
// An empty count from 1 to `limit`: lets the screen stand for about half a second per thousand.
void pause_count(int limit);

// ---- Sequential text files --------------------------------------------------------------------

// Who owns a file or folder and who else may write it, as a descriptor on it said.
struct FileStanding {
    bool known = false;  // false where it could not be told
    unsigned owner = 0;  // its user's number
    unsigned mode = 0;   // its permission bits
};
// The text file opened last, as it stood when it was read; kept after it is closed.
FileStanding last_text_standing();
// The current folder, as a descriptor opened on it says now.
FileStanding folder_standing();

// The whole file; a Failure says why it cannot be had. A file of more than `most_mib` MiB is
// refused, as no `kind` of file it was meant to be needs so much.
// Where `standing` is given, it gets the file's, from the descriptor it was read through.
std::string read_file_bytes(const std::string& name, std::string_view kind = "a quiz or catalogue",
                            int most_mib = 1, FileStanding* standing = nullptr);
// A regular file of any size, line by line as it is read: each line without its '\n' (the last
// may lack one), opened and refused as read_file_bytes does.
void read_file_lines(const std::string& name, const std::function<void(std::string_view)>& take);
// Puts `bytes` in the file's place whole (the old file's mode kept), so that a reader or a
// crash meets the old file or the new one; a Failure says why it cannot.
void replace_file(const std::string& name, std::string_view bytes);
enum class TextEncoding { utf8, utf16_little, utf16_big };  // utf8: or code page 437
struct TextStart {
    TextEncoding encoding = TextEncoding::utf8;
    bool byte_order_mark = false;
};
// Tells what the bytes are; for 8-bit text, drops a byte-order mark and a DOS end (Ctrl+Z) on.
TextStart prepare_text(std::string& data);

// Problems an author should know of, but that do not stop the program, go to `sink`.
void open_text(const std::string& name, ProblemSink& sink);
void open_text(const std::string& name);
void close_text();
// The one text file open while this lives, closed on every way out, a failure's among them, so
// that no problem sink is left behind it.
class OpenText {
  public:
    OpenText(const std::string& name, ProblemSink& sink) { open_text(name, sink); }
    ~OpenText() { close_text(); }
    OpenText(const OpenText&) = delete;
    OpenText& operator=(const OpenText&) = delete;
};
// `what` names the item for the message when the file ends before it or it is malformed.
std::string read_line(std::string_view what = "a line");
std::string read_field(std::string_view what = "a field");
float read_number(std::string_view what = "a number");
// Stops the program over the item read last from the open file.
[[noreturn]] void reject_item(const std::string& problem, const std::string& advice = "");
// Tells the open file's sink of a warning or note on the item read last, or on a line.
void report_item(Severity severity, const std::string& problem);
void report_line(int line, Severity severity, const std::string& problem);
// Whether the field read last was followed by another on its line.
bool field_went_on();
// The line on which the item read last began.
int last_item_line();
// The line of the next text that is not blank, or 0 when only blank lines are left.
int next_text_line();

// ---- Arithmetic and random source -------------------------------------------------------------

float random_unit();  // uniform in [0, 1)
void seed_from_clock();
void seed_random(unsigned seed);
// Milliseconds from some fixed moment, for how long something took or may wait.
// 64 bits: a machine's milliseconds since it started pass 32 bits in 25 days.
std::int64_t clock_ms();

// ---- Successor --------------------------------------------------------------------------------

[[noreturn]] void run_program(const std::string& name);

}  // namespace quorvane
