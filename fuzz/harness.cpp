#include "harness.h"

#include <minizip/zip.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/check.h"
#include "authoring/import.h"
#include "doubles/scripted_device.h"
#include "presenter/presenter.h"
#include "terminal/key_decoder.h"

namespace quorvane {

namespace {

std::filesystem::path& scratch_folder() {
    static std::filesystem::path folder;
    return folder;
}

// The run's own folder, entered before the first file is written, so that parallel runs and the
// folder it was started in keep nothing of its.
void enter_scratch_folder() {
    static const bool in_scratch_folder = [] {
        // The temporary folder asked for, else a memory-backed one where there is one: a file is
        // written for every input.
        const char* asked = std::getenv("TMPDIR");
        std::filesystem::path base =
            (asked == nullptr || *asked == '\0') && std::filesystem::is_directory("/dev/shm")
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
        scratch_folder() = base / ("quorvane-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_folder());
        std::filesystem::current_path(scratch_folder());
        // Gone when the run ends; a crash leaves it, with the input that crashed.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return true;
    }();
    (void)in_scratch_folder;
}

// Every input becomes a real file, read by the same code the program runs.
void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
    enter_scratch_folder();
    FILE* out = std::fopen(name, "wb");
    if (out == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The checker's errors for the file: none when the program loads it, else its one refusal.
void check_agrees(const std::string& file, const Failure* refusal) {
    std::vector<const Problem*> errors;
    CheckReport report = check_folder(".");
    for (const Problem& problem : report.problems) {
        if (problem.file == file && problem.severity == Severity::error) errors.push_back(&problem);
    }
    if (refusal == nullptr) {
        check(errors.empty());
    } else {
        check(errors.size() == 1 && errors[0]->line == refusal->line &&
              errors[0]->text == refusal->problem);
    }
}

}  // namespace

void fuzz_catalogue(const std::uint8_t* data, std::size_t size) {
    write_input("UTILITY.DAT", data, size);
    Catalogue catalogue;
    try {
        load_catalogue(catalogue);
    } catch (const Failure& failure) {
        check(failure.file == "UTILITY.DAT" && failure.line >= 0);
        check_agrees("UTILITY.DAT", &failure);
        return;
    }
    // A catalogue that names itself as a quiz is read again as one, under the same name.
    bool names_itself = false;
    for (int i = 1; i <= catalogue.count; ++i)
        names_itself = names_itself || catalogue.entry(i).file_name == "UTILITY.DAT";
    if (!names_itself) check_agrees("UTILITY.DAT", nullptr);
    check(catalogue.count >= 1 && catalogue.count <= MAX_ENTRIES);
    reset_console();
    set_width(40);
    ScriptedDevice device({extended_key(pc_key::DOWN), extended_key(pc_key::UP), "\x1b"});
    device.record_screens = false;
    DeviceInUse in_use(device);
    MenuMemory memory;
    check(!run_menu(memory).has_value());
}

void fuzz_quiz(const std::uint8_t* data, std::size_t size) {
    write_input("QUIZ.DAT", data, size);
    static const char CATALOGUE[] = "x\ny\n1\nQuiz,QUIZ.DAT\n0\n";
    write_input("UTILITY.DAT", reinterpret_cast<const std::uint8_t*>(CATALOGUE),
                sizeof CATALOGUE - 1);
    Quiz quiz;
    try {
        load_quiz("QUIZ.DAT", quiz);
    } catch (const Failure& failure) {
        check(failure.file == "QUIZ.DAT" && failure.line >= 0);
        check_agrees("QUIZ.DAT", &failure);
        return;
    }
    check_agrees("QUIZ.DAT", nullptr);
    check(quiz.item_count >= 1 && quiz.item_count <= MAX_ITEMS);
    reset_console();
    set_width(40);
    seed_random(static_cast<unsigned>(size));
    const std::string down = extended_key(pc_key::DOWN);
    ScriptedDevice device({" ", down, down, " ", "\x1b", "x", "\r", "\r"});
    device.record_screens = false;
    DeviceInUse in_use(device);
    shuffle_answers(quiz);
    run_board(quiz);
    // Two of the answers may be equal, so the review is shown only when something was missed.
    score_and_review(quiz);
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
        for (int c = 1; c <= 40; ++c) {
            char32_t g = current_screen().at(r, c).glyph;
            check(g >= 0x20 && !(g >= 0x7F && g < 0xA0));
        }
    }
}

namespace {

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The processor time of a dry run of the table written as `name`, the best of two.
double import_seconds_of(const char* name) {
    ImportOptions options;
    options.table = name;
    options.folder = "out";
    options.dry_run = true;
    options.limit = 240;
    double best = 1e9;
    for (int round = 0; round < 2; ++round) {
        double started = thread_seconds();
        try {
            import_table(options);
        } catch (const Failure&) {
        }
        best = std::min(best, thread_seconds() - started);
    }
    return best;
}

double import_seconds(const std::string& table) {
    write_input("LONG.csv", reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
    return import_seconds_of("LONG.csv");
}

// `unit` said over and over to 16 KiB, and to eight times that.
std::pair<std::string, std::string> said_over(std::string_view unit) {
    std::string shorter;
    while (shorter.size() < (16u << 10)) shorter += unit;
    std::string longer;
    for (int k = 0; k < 8; ++k) longer += shorter;
    return {shorter, longer};
}

// No input costs more for each of its bytes the longer it is: the input said over and over, to
// 16 KiB and to eight times that, costs at most three times as much a byte in the longer (and
// a few milliseconds, which a busy machine may add). Looked at for one input in 31, so that the
// fuzzer's other inputs keep their pace.
void check_cost_per_byte(const std::uint8_t* data, std::size_t size) {
    auto [shorter, longer] = said_over(std::string_view(reinterpret_cast<const char*>(data), size));
    double short_time = import_seconds(shorter);
    double long_time = import_seconds(longer);
    check(long_time <= 3 * 8 * short_time + 0.005);
}

}  // namespace

namespace {

// What an import leaves, the checker passes and the program loads; every row is accounted for;
// a refused import writes nothing.
void check_import(ImportOptions options, std::size_t size) {
    std::filesystem::remove_all("out");
    std::filesystem::create_directory("out");
    options.folder = "out";
    options.header = size % 2 == 1;
    if (size % 3 == 1) options.html = size % 4 == 1;
    if (size % 5 == 1) options.limit = 1 + static_cast<int>(size % 30);
    ImportResult result;
    try {
        result = import_table(options);
    } catch (const Failure&) {
        // Refused: nothing written.
        check(std::filesystem::is_empty("out"));
        return;
    }
    check(check_folder("out").count(Severity::error) == 0);
    int total = 0;
    for (std::size_t i = 0; i < result.item_counts.size(); ++i) {
        Quiz quiz;
        load_quiz(result.written[i], quiz);
        check(quiz.item_count == result.item_counts[i] && quiz.item_count <= MAX_ITEMS);
        total += quiz.item_count;
    }
    check(total > 0);
    // Every row accounted for: written (a cloze note's as one item for each gap), or left out.
    check(result.rows_read == result.rows_kept + static_cast<int>(result.left_out.size()) +
                                  result.beyond_limit + result.left_out_unnamed);
    check(result.rows_kept <= total);
}

// The parts written as a zip archive, as a workbook is: deflated, but for an OpenDocument
// file's mimetype, which comes first and is stored.
void write_archive(const char* name,
                   const std::vector<std::pair<std::string, std::string>>& parts) {
    enter_scratch_folder();
    zipFile zip = zipOpen64(name, APPEND_STATUS_CREATE);
    check(zip != nullptr);
    for (const auto& [part, content] : parts) {
        zip_fileinfo info{};
        bool store = part == "mimetype";
        zipOpenNewFileInZip64(zip, part.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              store ? 0 : Z_DEFLATED, store ? 0 : Z_BEST_SPEED, 0);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

std::vector<std::string> parts_of(std::string_view bytes, std::size_t most) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < most) {
        std::size_t cut = bytes.find('\0');
        if (cut == std::string_view::npos) break;
        parts.emplace_back(bytes.substr(0, cut));
        bytes.remove_prefix(cut + 1);
    }
    parts.emplace_back(bytes);
    parts.resize(most);
    return parts;
}

// A flashcard collection as the app's older versions keep it: the note types' JSON in `col`,
// each line of `notes` a note's fields (parted by the unit separator) of note type 1; the
// statements' values bound, never written into them.
std::string collection_of(const std::string& models, const std::string& notes) {
    sqlite3* db = nullptr;
    check(sqlite3_open(":memory:", &db) == SQLITE_OK);
    check(sqlite3_exec(db,
                       "CREATE TABLE col (id integer primary key, models text not null);"
                       "CREATE TABLE notes (id integer primary key, mid integer not null, "
                       "flds text not null)",
                       nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO col VALUES (1, ?)", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, models.data(), static_cast<int>(models.size()), nullptr);
    check(sqlite3_step(statement) == SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "INSERT INTO notes (mid, flds) VALUES (1, ?)", -1, &statement, nullptr);
    std::string_view rest = notes;
    while (!rest.empty()) {
        std::string_view note = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), note.size() + 1));
        sqlite3_bind_text(statement, 1, note.data(), static_cast<int>(note.size()), nullptr);
        check(sqlite3_step(statement) == SQLITE_DONE);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_int64 bytes = 0;
    unsigned char* image = sqlite3_serialize(db, "main", &bytes, 0);
    std::string out(reinterpret_cast<const char*>(image), static_cast<std::size_t>(bytes));
    sqlite3_free(image);
    sqlite3_close(db);
    return out;
}

}  // namespace

void fuzz_table(const std::uint8_t* data, std::size_t size) {
    if (size % 31 == 7) check_cost_per_byte(data, size);
    // Some inputs named as question banks, so that their readers are fuzzed too.
    const char* name = size % 7 == 3 ? "TABLE.gift" : size % 7 == 5 ? "TABLE.xml" : "TABLE.csv";
    write_input(name, data, size);
    ImportOptions options;
    options.table = name;
    check_import(options, size);
}

namespace {

constexpr std::string_view MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view RELATIONS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of one sheet, its styles and its shared strings, as `name`.
void write_xlsx(const char* name, const std::string& sheet, const std::string& styles,
                const std::string& strings) {
    write_archive(name, {{"xl/workbook.xml", "<workbook xmlns=\"" + std::string(MAIN) +
                                                 "\" xmlns:r=\"" + std::string(RELATIONS) +
                                                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                                                 "r:id=\"rId1\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          "<Relationships "
                          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"" +
                              std::string(RELATIONS) +
                              "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                         {"xl/worksheets/sheet1.xml", sheet},
                         {"xl/styles.xml", styles},
                         {"xl/sharedStrings.xml", strings}});
}

// As the text tables' property, for archives: a sheet's rows, or a deck's notes, said over and
// over cost at most three times as much a byte in the longer.
void check_archive_cost_per_byte(const std::vector<std::string>& parts) {
    const bool deck = parts[0].starts_with("{");
    const std::string& unit = deck ? parts[1] : parts[0];
    if (unit.empty()) return;
    auto [shorter, longer] = said_over(unit);
    auto seconds = [&](const std::string& said) {
        if (deck) {
            write_archive("LONG.apkg",
                          {{"collection.anki2", collection_of(parts[0], said)}, {"media", "{}"}});
            return import_seconds_of("LONG.apkg");
        }
        write_xlsx("LONG.xlsx",
                   "<worksheet xmlns=\"" + std::string(MAIN) + "\"><sheetData>" + said +
                       "</sheetData></worksheet>",
                   parts[1], parts[2]);
        return import_seconds_of("LONG.xlsx");
    };
    double short_time = seconds(shorter);
    double long_time = seconds(longer);
    check(long_time <= 3 * 8 * short_time + 0.005);
}

}  // namespace

void fuzz_workbook(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts =
        parts_of(std::string_view(reinterpret_cast<const char*>(data), size), 3);
    if (size % 31 == 7) check_archive_cost_per_byte(parts);
    ImportOptions options;
    if (parts[0].starts_with("{")) {
        options.table = "DECK.apkg";
        write_archive("DECK.apkg",
                      {{"collection.anki2", collection_of(parts[0], parts[1])}, {"media", "{}"}});
    } else if (parts[0].find("<manifest") != std::string::npos) {
        options.table = "ITEMS.zip";
        write_archive("ITEMS.zip",
                      {{"imsmanifest.xml", parts[0]}, {"a.xml", parts[1]}, {"b.xml", parts[2]}});
    } else if (parts[0].find("office:document-content") != std::string::npos) {
        options.table = "BOOK.ods";
        write_archive("BOOK.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"content.xml", parts[0]}});
    } else {
        options.table = "BOOK.xlsx";
        write_xlsx("BOOK.xlsx", parts[0], parts[1], parts[2]);
    }
    check_import(options, size);
}

namespace {

std::vector<TerminalInput> decode_in_parts(bool utf8, std::string_view input,
                                           const std::vector<std::size_t>& cuts) {
    KeyDecoder decoder(utf8);
    std::vector<TerminalInput> inputs;
    auto add = [&](const std::vector<TerminalInput>& more) {
        inputs.insert(inputs.end(), more.begin(), more.end());
    };
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        add(decoder.bytes(input.substr(from, cut - from), 0));
        from = cut;
    }
    add(decoder.bytes(input.substr(from), 0));
    // Then a long pause, and a Down arrow.
    add(decoder.idle(60000));
    check(inputs.size() <= input.size());
    check(decoder.bytes("\x1b[B", 60001) ==
          std::vector<TerminalInput>{{.key = EXTENDED_KEY + pc_key::DOWN}});
    return inputs;
}

}  // namespace

void fuzz_keys(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    bool utf8 = (data[0] & 1) != 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<TerminalInput> whole = decode_in_parts(utf8, input, {});
    // PC keys: a character's byte, or an extended code.
    for (const TerminalInput& got : whole) {
        if (got.kind != TerminalInput::Kind::key) continue;
        check((got.key >= 0 && got.key <= 0xFF) ||
              (got.key > EXTENDED_KEY && got.key <= EXTENDED_KEY + 0xFF));
    }
    // However the bytes are split across reads, the same keys come out.
    std::size_t cut = input.empty() ? 0 : data[1] % (input.size() + 1);
    check(decode_in_parts(utf8, input, {cut}) == whole);
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < input.size(); ++i) every_byte.push_back(i);
    check(decode_in_parts(utf8, input, every_byte) == whole);
}

}  // namespace quorvane
