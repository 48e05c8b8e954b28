// One sequential input file at a time, read whole at opening so that every later read is a
// plain walk over bytes that cannot fail part-way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "console/console.h"
#include "console/file_descriptor.h"
#include "console/portable.h"

namespace quorvane {

namespace {

// Quiz files are a few kilobytes; anything this large is not one.

struct TextFile {
    std::string name;
    std::string data;
    std::size_t pos = 0;
    int line = 1;       // the line that `pos` stands on
    int item_line = 0;  // where the item read last began
    bool open = false;
    bool field_went_on = false;  // the field read last was followed by another on its line
    ProblemSink* sink = nullptr;
};

TextFile file;
FileStanding last_standing;  // of the text file opened last

FileStanding standing_of(const struct stat& info) {
    return {true, static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777)};
}

[[noreturn]] void throw_failure(const std::string& name, int line, const std::string& problem,
                                const std::string& advice) {
    Failure failure(name, line, problem);
    failure.advice = advice;
    throw failure;
}

[[noreturn]] void fail(int line, const std::string& problem, const std::string& advice = "") {
    throw_failure(file.name, line, problem, advice);
}

constexpr const char* TOO_SHORT =
    "the file has fewer lines than its numbers ask for: add what is missing, or lower the number";
constexpr const char* DIGITS = "write it in digits, such as 12";

// Files copied from DOS disks often differ from their catalogue in letter case only.
std::string other_letter_case(const std::string& name) {
    namespace fs = std::filesystem;
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    fs::path named(name);
    std::string wanted = lower(named.filename().string());
    fs::path parent = named.parent_path().empty() ? fs::path(".") : named.parent_path();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        std::string other = entry.path().filename().string();
        if (lower(other) == wanted) {
            return "; " + printable(other) +
                   " differs only in letter case, and names are read exactly";
        }
    }
    return "";
}

void require_open() {
    if (!file.open) throw std::logic_error("no text file is open");
}

bool at_end() {
    return file.pos >= file.data.size();
}
char peek() {
    return file.data[file.pos];
}
bool at_line_end() {
    return peek() == '\n' ||
           (peek() == '\r' && file.pos + 1 < file.data.size() && file.data[file.pos + 1] == '\n');
}

void skip_line_end() {
    if (peek() == '\r') ++file.pos;
    ++file.pos;
    ++file.line;
}

void skip_spaces() {
    while (!at_end() && peek() == ' ') ++file.pos;
}

// Past the line end that closes an item; a last line without one still counts as a line.
void end_item() {
    if (at_end()) {
        ++file.line;
    } else {
        skip_line_end();
    }
}

// Leading spaces and empty lines come before the next item of a list.
void skip_to_item(std::string_view what) {
    for (;;) {
        skip_spaces();
        if (at_end()) fail(file.line, "the file ends before " + std::string(what), TOO_SHORT);
        if (!at_line_end()) return;
        skip_line_end();
    }
}

// An unquoted item runs to the next comma or line end, without its trailing spaces; the
// separator is used up.
std::string take_unquoted() {
    std::size_t start = file.pos;
    while (!at_end() && peek() != ',' && !at_line_end()) ++file.pos;
    std::string item = file.data.substr(start, file.pos - start);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    file.field_went_on = !at_end() && peek() == ',';
    if (file.field_went_on) {
        ++file.pos;
    } else {
        end_item();
    }
    return item;
}

bool is_number(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) ++i, ++digits;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])))
            ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == token.size();
}

// The file opened for reading, never blocking on what it turns out to be (a FIFO, a device):
// only a regular file is taken.
FileDescriptor open_regular(const std::string& name, struct stat& info) {
    auto refuse = [&](const std::string& problem, const std::string& advice = "") {
        throw_failure(name, 0, problem, advice);
    };
    FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        int error = errno;
        std::string problem = std::string("cannot open: ") + std::strerror(error);
        if (error != ENOENT) refuse(problem);
        std::string other = other_letter_case(name);
        if (!other.empty()) refuse(problem + other, "rename the file, or correct the name");
        Failure failure(name, 0, problem);
        failure.advice = "correct the name, or add the file";
        failure.missing = true;
        throw failure;
    }
    if (::fstat(fd.get(), &info) != 0) refuse(std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode))
            refuse("cannot open: it is a folder, not a file", "name a file, not a folder");
        refuse("cannot open: it is not a regular file");
    }
    return fd;
}

}  // namespace

void read_file_lines(const std::string& name, const std::function<void(std::string_view)>& take) {
    struct stat info {};
    FileDescriptor fd = open_regular(name, info);
    std::string pending;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            throw_failure(name, 0, std::string("cannot read: ") + std::strerror(error), "");
        }
        if (got == 0) break;
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
            if (pending.empty()) {
                take(bytes.substr(0, end));
            } else {
                pending.append(bytes.substr(0, end));
                take(pending);
                pending.clear();
            }
            bytes.remove_prefix(end + 1);
        }
        pending.append(bytes);
    }
    if (!pending.empty()) take(pending);
}

std::string read_file_bytes(const std::string& name, std::string_view kind, int most_mib,
                            FileStanding* standing) {
    const std::size_t most = static_cast<std::size_t>(most_mib) << 20;
    auto refuse = [&](const std::string& problem, const std::string& advice = "") {
        throw_failure(name, 0, problem, advice);
    };
    struct stat info {};
    FileDescriptor fd = open_regular(name, info);
    if (standing != nullptr) *standing = standing_of(info);
    if (static_cast<std::size_t>(info.st_size) > most) {
        refuse("is larger than " + std::to_string(most_mib) + " MiB; it cannot be " +
               std::string(kind));
    }
    // Straight into the text: a large buffer on the stack would be probed page by page. Room for
    // the whole file at once, where growing by doubling would hold twice its size, and for its
    // text to grow where it stands, as an 8-bit table's does into UTF-8: pages that are never
    // written take no memory.
    std::string data;
    data.reserve(2 * static_cast<std::size_t>(info.st_size) + 4096);
    std::size_t length = 0;
    for (;;) {
        if (data.size() < length + 4096) data.resize(length + 4096);
        ssize_t got = ::read(fd.get(), data.data() + length, data.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            refuse(std::string("cannot read: ") + std::strerror(error));
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
        if (length > most) {
            refuse("is larger than " + std::to_string(most_mib) + " MiB; it cannot be " +
                   std::string(kind));
        }
    }
    data.resize(length);
    return data;
}

TextStart prepare_text(std::string& data) {
    // A mark alone could be two code page 437 characters; UTF-16 text has zero bytes too.
    bool has_zero = data.find('\0') != std::string::npos;
    if (has_zero && data.starts_with("\xFF\xFE")) return {TextEncoding::utf16_little, true};
    if (has_zero && data.starts_with("\xFE\xFF")) return {TextEncoding::utf16_big, true};
    // Without a mark, UTF-16 shows as a zero byte beside nearly every Latin letter.
    std::size_t sample = std::min<std::size_t>(data.size(), 512) & ~std::size_t{1};
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < sample; ++i) zeros[i % 2] += data[i] == '\0';
    std::size_t pairs = sample / 2;
    if (pairs >= 2) {
        if (zeros[1] * 4 >= pairs * 3 && zeros[0] * 4 < pairs) return {TextEncoding::utf16_little};
        if (zeros[0] * 4 >= pairs * 3 && zeros[1] * 4 < pairs) return {TextEncoding::utf16_big};
    }
    TextStart start;
    if (data.starts_with("\xEF\xBB\xBF")) {
        data.erase(0, 3);
        start.byte_order_mark = true;
    }
    // DOS editors ended a text file with Ctrl+Z.
    if (auto eof = data.find('\x1A'); eof != std::string::npos) data.resize(eof);
    return start;
}

void open_text(const std::string& name) {
    open_text(name, stop_at_errors());
}

void open_text(const std::string& name, ProblemSink& sink) {
    file = TextFile{};
    file.name = name;
    file.sink = &sink;
    last_standing = FileStanding{};
    file.data = read_file_bytes(name, "a quiz or catalogue", 1, &last_standing);
    TextStart start = prepare_text(file.data);
    if (start.encoding != TextEncoding::utf8) {
        fail(0, std::string("is UTF-16") +
                    (start.encoding == TextEncoding::utf16_little ? " (little-endian)"
                                                                  : " (big-endian)") +
                    ", which the program cannot read; save it as UTF-8");
    }
    if (start.byte_order_mark) {
        report_line(1, Severity::note,
                    "starts with a byte-order mark, which the program skips; nothing to do");
    }
    if (file.data.find('\n') == std::string::npos && file.data.find('\r') != std::string::npos) {
        report_line(1, Severity::warning,
                    "its lines end with a carriage return alone, which the program does not "
                    "take as a line end; save it with LF or CR LF line ends");
    }
    file.open = true;
}

void close_text() {
    file = TextFile{};
}

FileStanding last_text_standing() {
    return last_standing;
}

FileStanding folder_standing() {
    // Asks for no right to read it: a folder its learners may only enter is still told.
#if defined(O_PATH)
    FileDescriptor folder(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
#else
    FileDescriptor folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
#endif
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) return {};
    return standing_of(info);
}

std::string read_line(std::string_view what) {
    require_open();
    if (at_end()) fail(file.line, "the file ends before " + std::string(what), TOO_SHORT);
    file.item_line = file.line;
    std::size_t start = file.pos;
    while (!at_end() && !at_line_end()) ++file.pos;
    std::string text = file.data.substr(start, file.pos - start);
    end_item();
    return text;
}

std::string read_field(std::string_view what) {
    require_open();
    skip_to_item(what);
    file.item_line = file.line;
    if (peek() != '"') return take_unquoted();
    ++file.pos;
    std::size_t start = file.pos;
    while (!at_end() && peek() != '"' && !at_line_end()) ++file.pos;
    if (at_end() || peek() != '"')
        fail(file.item_line, std::string(what) + " has no closing quote",
             "end the quoted text with a double quote on the same line");
    std::string text = file.data.substr(start, file.pos - start);
    ++file.pos;
    take_unquoted();  // anything between the closing quote and the separator is not part of it
    return text;
}

float read_number(std::string_view what) {
    require_open();
    skip_to_item(what);
    file.item_line = file.line;
    std::string token = take_unquoted();
    if (!is_number(token)) {
        fail(file.item_line, std::string(what) + " is not a number: \"" + printable(token) + "\"",
             DIGITS);
    }
    // The same in every locale: a German one would read "2.5" as 2.
    std::string_view digits = token;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    auto [value, error] = read_float(digits);
    bool tiny = token.find("e-") != std::string::npos || token.find("E-") != std::string::npos;
    if (error == std::errc::result_out_of_range && tiny) value = 0;
    if ((error == std::errc::result_out_of_range && !tiny) || !std::isfinite(value))
        fail(file.item_line, std::string(what) + " is too large: " + token, DIGITS);
    return value;
}

void reject_item(const std::string& problem, const std::string& advice) {
    fail(file.item_line, problem, advice);
}

void report_item(Severity severity, const std::string& problem) {
    report_line(file.item_line, severity, problem);
}

void report_line(int line, Severity severity, const std::string& problem) {
    if (file.sink != nullptr) file.sink->report(Problem{file.name, line, severity, problem, ""});
}

bool field_went_on() {
    return file.field_went_on;
}

int last_item_line() {
    return file.item_line;
}

int next_text_line() {
    int line = file.line;
    for (std::size_t i = file.pos; i < file.data.size(); ++i) {
        char c = file.data[i];
        if (c == '\n') {
            ++line;
        } else if (c != ' ' && c != '\r' && c != '\t') {
            return line;
        }
    }
    return 0;
}

}  // namespace quorvane

namespace quorvane {

namespace {

// The new file takes the old one's mode; a new one, what the umask leaves of 0644.
mode_t replacement_mode(const std::string& name) {
    struct stat old {};
    if (::lstat(name.c_str(), &old) == 0) {
        // A link or a device at the name is not the file to replace.
        if (!S_ISREG(old.st_mode))
            throw_failure(name, 0, "cannot write: it is not a regular file", "");
        return old.st_mode & 07777;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~mask;
}

}  // namespace

void replace_file(const std::string& name, std::string_view bytes) {
    auto refuse = [&](const std::string& problem) {
        int error = errno;
        throw_failure(name, 0, problem + ": " + std::strerror(error), "");
    };
    std::filesystem::path path(name);
    std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const mode_t mode = replacement_mode(name);
    // Written whole under a name of its own, made here and following no link, then put in the
    // file's place at once: a reader, or a crash, sees the old file or the new one.
    std::string temporary =
        (std::filesystem::path(folder) / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) refuse("cannot write");
    auto give_up = [&](const std::string& problem) {
        int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        refuse(problem);
    };
    if (::fchmod(fd.get(), mode) != 0) give_up("cannot write");
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) give_up("cannot write");
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd.get()) != 0) give_up("cannot write");
    if (::rename(temporary.c_str(), name.c_str()) != 0) give_up("cannot write");
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (directory.valid()) ::fsync(directory.get());
}

}  // namespace quorvane
