// A flashcard app's deck package (.apkg) or collection package (.colpkg), read directly: a zip
// archive holding the collection, an SQLite database; newer packages hold it compressed with
// zstd as collection.anki21b beside an older one that only asks for a newer app. Each note's
// fields become a row of a tab-separated text that the table's own reader then reads, each on
// the line of its place among the notes.
#include <sqlite3.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "authoring/formats.h"
#include "authoring/importing.h"
#include "authoring/zip_archive.h"
#include "console/console.h"

namespace quorvane {

namespace {

// The part's bytes whole, within what an archive may unpack to.
std::string part_bytes(ZipArchive& archive, const std::string& part) {
    std::string bytes;
    archive.read(part, [&](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

// A zstd frame's content, as it streams out, within what an archive may unpack to.
std::string unpacked_zstd(ZipArchive& archive, const std::string& part, std::string_view in) {
    ZSTD_DStream* stream = ZSTD_createDStream();
    std::string out;
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    std::size_t result = 0;
    do {
        std::size_t used = out.size();
        out.resize(used + ZSTD_DStreamOutSize());
        ZSTD_outBuffer output{out.data() + used, out.size() - used, 0};
        result = ZSTD_decompressStream(stream, &output, &input);
        out.resize(used + output.pos);
        if (ZSTD_isError(result) || out.size() > MOST_UNPACKED) {
            ZSTD_freeDStream(stream);
            archive.refuse(
                part, ZSTD_isError(result)
                          ? std::string("cannot be unpacked (") + ZSTD_getErrorName(result) + ")"
                          : "unpacks to more than " + std::to_string(MOST_UNPACKED >> 20) + " MiB");
        }
        if (output.pos == 0 && input.pos == input.size) break;
    } while (result != 0 || input.pos < input.size);
    ZSTD_freeDStream(stream);
    return out;
}

// The collection, opened read-only from memory, as a tool that reads files it did not write
// must open them: no schema's functions trusted, its defensive checks on.
class Collection {
  public:
    Collection(ZipArchive& archive, const std::string& part, std::string bytes)
        : archive_(archive), part_(part), bytes_(std::move(bytes)) {
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            archive.refuse(part, "cannot be opened");
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        auto* data = reinterpret_cast<unsigned char*>(bytes_.data());
        auto size = static_cast<sqlite3_int64>(bytes_.size());
        if (sqlite3_deserialize(db_, "main", data, size, size, SQLITE_DESERIALIZE_READONLY) !=
            SQLITE_OK)
            archive.refuse(part, "is no SQLite database");
    }
    ~Collection() { sqlite3_close(db_); }
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    bool has_table(const std::string& name) {
        bool found = false;
        each("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" + name + "'",
             [&](sqlite3_stmt*) { found = true; });
        return found;
    }

    void each(const std::string& query, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            archive_.refuse(part_, std::string("is no collection the importer knows (") +
                                       sqlite3_errmsg(db_) + ")");
        int step = 0;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE)
            archive_.refuse(part_, std::string("is damaged (") + sqlite3_errmsg(db_) + ")");
    }

  private:
    ZipArchive& archive_;
    std::string part_;
    std::string bytes_;  // the database itself, which SQLite reads where it stands
    sqlite3* db_ = nullptr;
};

std::string column_text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text == nullptr ? "" : reinterpret_cast<const char*>(text);
}

// The note types and their fields' names: in a table of their own in newer collections, in the
// collection's JSON in older ones.
std::map<long long, NoteType> note_types(Collection& collection) {
    std::map<long long, NoteType> types;
    if (collection.has_table("notetypes") && collection.has_table("fields")) {
        collection.each("SELECT id, name FROM notetypes", [&](sqlite3_stmt* s) {
            types[sqlite3_column_int64(s, 0)].name = column_text(s, 1);
        });
        collection.each("SELECT ntid, name FROM fields ORDER BY ntid, ord", [&](sqlite3_stmt* s) {
            types[sqlite3_column_int64(s, 0)].fields.push_back(column_text(s, 1));
        });
        return types;
    }
    std::string models;
    if (!collection.has_table("col")) return types;
    collection.each("SELECT models FROM col", [&](sqlite3_stmt* s) { models = column_text(s, 0); });
    return json_note_types(models);
}

}  // namespace

bool deck_package_kind(const std::string& name, std::string_view bytes) {
    return bytes.starts_with("PK\x03\x04") && named_as(table_format("deck_package"), name);
}

namespace {

// The newest collection the package holds, unpacked, and its part's name: the older ones
// beside it are stubs.
std::string newest_collection(ZipArchive& archive, std::string& part) {
    if (archive.has("collection.anki21b")) {
        part = "collection.anki21b";
        std::string packed = part_bytes(archive, part);
        return unpacked_zstd(archive, part, packed);
    }
    for (const char* older : {"collection.anki21", "collection.anki2"}) {
        if (!archive.has(older)) continue;
        part = older;
        return part_bytes(archive, part);
    }
    archive.refuse("collection.anki2", "is missing: the package holds no notes");
}

// Every note a row, in the order they were made; `used` counts the notes of each type.
MadeRows note_rows(Collection& collection, std::map<long long, std::size_t>& used) {
    MadeRows rows;
    std::vector<std::string> fields;
    collection.each("SELECT mid, flds FROM notes ORDER BY id", [&](sqlite3_stmt* s) {
        ++used[sqlite3_column_int64(s, 0)];
        // The app parts a note's fields with the unit separator.
        fields.assign(1, "");
        for (char c : column_text(s, 1)) {
            if (c == '\x1f') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.add(fields, static_cast<long>(rows.rows) + 1);
    });
    return rows;
}

}  // namespace

MadeRows deck_package_text(const std::string& name, std::string_view bytes,
                           std::vector<std::string>& columns, std::string& note) {
    const TableFormat& package = table_format("deck_package");
    ZipArchive archive(name, bytes, std::string(package.what), std::string(package.to_do));
    std::string part;
    std::string database = newest_collection(archive, part);
    Collection collection(archive, part, std::move(database));
    // A view in its place could make the reading run for ever.
    if (!collection.has_table("notes")) archive.refuse(part, "holds no table of notes");
    std::map<long long, NoteType> types = note_types(collection);
    std::map<long long, std::size_t> used;  // notes of each type
    MadeRows rows = note_rows(collection, used);
    const std::size_t notes = rows.rows;
    if (notes == 0) archive.refuse(part, "holds no notes");
    // The headings are the field names of the note type most notes have.
    auto most = std::max_element(used.begin(), used.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    if (types.contains(most->first)) columns = types[most->first].fields;
    std::string names;
    for (const auto& [type, count] : used) {
        std::string type_name = types.contains(type) ? types[type].name : "an unknown note type";
        names += (names.empty() ? "" : ", ") + printable(type_name) + " (" +
                 counted(static_cast<int>(count), "note", "notes") + ")";
    }
    note = "is a flashcard package of " + counted(static_cast<int>(notes), "note", "notes") + ": " +
           names + "; each row is named by its note's place, 1 for the first" +
           (used.size() > 1 ? ", and the headings are those of the note type most notes have" : "");
    return rows;
}

}  // namespace quorvane
