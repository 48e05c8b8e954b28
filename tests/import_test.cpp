/*
 * Feeds the importer tables, workbooks, packages and question banks, and compares the quiz files,
 * catalogue and report it leaves with texts written out in full here. Builders make the archives,
 * databases and wide encodings in memory; one parameterized test takes its cases from a table,
 * writes each one's files into the current folder, imports, and then loads the result through the
 * program's own readers. The tests after it cover what one table cannot show: exports read back,
 * repeated imports, dry runs, limits, running time and peak memory. File names are relative and
 * whole folders are compared, so a test needs a folder to itself, and a second import in one test
 * works on what the first one left.
 */
#include "authoring/import.h"

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <set>

#include "authoring/check.h"
#include "authoring/export.h"
#include "authoring/importing.h"
#include "child.h"
#include "import_support.h"
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

using ImportTest = HeadlessTest;

namespace fs = std::filesystem;

namespace {

// As "Unicode text" is saved: UTF-16 with its mark, in either byte order.
std::string utf16(std::u16string_view text, bool big_endian = false) {
    // Neither mark holds a zero byte, so a plain literal carries both bytes over. The bytes of the
    // mark are in the order the units then follow, which is how a reader tells the two forms
    // apart.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        // A unit is split by value, so the result does not depend on the byte order of the
        // machine. U+65E5 gives high 65 and low E5. Characters beyond U+FFFF are already two units
        // in a u16 literal, and each half is written as it comes.
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The braces build a string from two characters, zero bytes included: "a" in little-endian
        // order must come out as 61 00, and a C string would lose the second byte.
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// As Python's json.dump and the converters write UTF-32: its mark, then each character in four
// bytes, in either order.
std::string utf32(std::u32string_view text, bool big_endian = false) {
    // The length is given because these marks hold zero bytes. Without it the big-endian mark
    // would be an empty string, and the little-endian one would stop at FF FE, which is the mark
    // of little-endian UTF-16.
    std::string out = big_endian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    for (char32_t unit : text) {
        char bytes[4];
        // Shifting binds tighter than the mask, so byte k is bits 8k to 8k+7, lowest first: U+00F1
        // gives F1 00 00 00, which is the little-endian form already.
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>(unit >> (8 * k) & 0xFF);
        // Swapping the outer pair and then the inner pair reverses the four bytes, so F1 00 00 00
        // becomes 00 00 00 F1. The comma keeps both swaps under the one condition.
        if (big_endian) std::swap(bytes[0], bytes[3]), std::swap(bytes[1], bytes[2]);
        // Appended with its length, since ordinary text has two or three zero bytes in each
        // character.
        out.append(bytes, 4);
    }
    return out;
}

// The quiz file expected for the rows first to last, both included, with the headings the importer
// gives a table that names none. It uses the same "pN" and "aN" as rows(), so a case can import
// rows(45) and compare its second quiz with quiz_of(16, 30).
std::string quiz_of(int first, int last) {
    // Both ends count, hence the one added: for rows 16 to 30 the third line says 30 - 16 + 1 =
    // 15, the number of pairs the loop then writes.
    std::string out = "PROMPT\nANSWER\n" + std::to_string(last - first + 1) + "\n";
    for (int i = first; i <= last; ++i)
        out += "p" + std::to_string(i) + "\na" + std::to_string(i) + "\n";
    return out;
}

// A catalogue with no entry free. The twelve entries name one quiz file that the case using them
// does not create, because that import has to be refused on the count alone.
std::string twelve_entries() {
    std::string out = "Mine\nTitle, file name\n12\n";
    // The titles differ by number while the file name stays the same, so the catalogue is well
    // formed line by line and reaches the limit of 12 stated in its heading.
    for (int i = 1; i <= 12; ++i) out += "Quiz " + std::to_string(i) + ",Q.DAT\n";
    return out + "0\n";
}

}  // namespace

namespace {

// A workbook as a spreadsheet saves it: the parts it needs, each as the program writes it
// (CRLF after the declaration, no other line ends; shared strings, styles by index).
std::string workbook_xlsx() {
    // Put in front of each XML part of this workbook, so a reader has to cope with the CRLF before
    // the root element in the relations and styles as well as in the sheets.
    const std::string declaration =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Serves twice: whole as the namespace behind the r: prefix, and with an ending such as
    // "/worksheet" or "/styles" as the type of a relationship.
    const std::string relations =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The relations stand out of order, so "Words" reaches sheet1.xml by the id rId1 and not by
    // place. On that sheet the string 3 is two runs, "hel" and "lo", read as hello; B4 has style
    // 1, number format 2, so 3.14159... shows as 3.14. Row 3 is absent and row 6 has no A cell, so
    // the report must take its row number from the r attribute. On "Numbers", style 2 leads
    // through format 164 to "0.000", giving 1.000, and style 4 shows 0.25 as 25%.
    return zipped({
        {"[Content_Types].xml",
         declaration +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"_rels/.rels",
         declaration +
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             relations +
             "/officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         declaration + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relations +
             "\"><bookViews><workbookView xWindow=\"0\" yWindow=\"0\"/></bookViews><sheets>"
             "<sheet name=\"Words\" sheetId=\"1\" r:id=\"rId1\"/>"
             "<sheet name=\"Numbers\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         declaration +
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId3\" Type=\"" +
             relations +
             "/styles\" Target=\"styles.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             relations +
             "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
             "<Relationship Id=\"rId1\" Type=\"" +
             relations +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId4\" Type=\"" +
             relations + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml",
         declaration + "<sst xmlns=\"" + main +
             "\" count=\"6\" uniqueCount=\"5\"><si><t>Term</t></si><si><t>Definition</t></si>"
             "<si><t>hola</t></si><si><r><rPr><b/><sz val=\"11\"/></rPr><t>hel</t></r><r>"
             "<rPr><sz val=\"11\"/></rPr><t>lo</t></r></si>"
             "<si><t xml:space=\"preserve\"> caf&#233; </t><phoneticPr fontId=\"1\"/></si>"
             "</sst>"},
        {"xl/styles.xml",
         declaration + "<styleSheet xmlns=\"" + main +
             "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
             "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
             "xfId=\"0\"/><xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
             "applyNumberFormat=\"1\"/><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" "
             "borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"14\" "
             "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
             "<xf numFmtId=\"9\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
             "applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml",
         declaration + "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + relations +
             "\"><dimension ref=\"A1:B6\"/><sheetData>"
             "<row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
             "<c r=\"B1\" t=\"s\"><v>1</v></c></row>"
             "<row r=\"2\" spans=\"1:2\"><c r=\"A2\" t=\"s\"><v>2</v></c>"
             "<c r=\"B2\" t=\"s\"><v>3</v></c></row>"
             "<row r=\"4\" spans=\"1:2\"><c r=\"A4\" t=\"inlineStr\"><is><t>pi</t></is></c>"
             "<c r=\"B4\" s=\"1\"><v>3.1415926535897931</v></c></row>"
             "<row r=\"5\" spans=\"1:2\"><c r=\"A5\" t=\"str\"><f>UPPER(\"x\")</f><v>X</v></c>"
             "<c r=\"B5\" s=\"3\"><v>46375</v></c></row>"
             "<row r=\"6\" spans=\"1:2\"><c r=\"B6\" s=\"4\"><v>0.25</v></c></row>"
             "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
             "header=\"0.3\" footer=\"0.3\"/></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         declaration + "<worksheet xmlns=\"" + main +
             "\"><sheetData>"
             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c><c r=\"B1\" s=\"2\"><v>1</v></c></row>"
             "<row r=\"2\"><c r=\"A2\" s=\"4\"><v>0.25</v></c><c r=\"B2\" t=\"b\"><v>1</v></c>"
             "</row></sheetData></worksheet>"},
    });
}

// A content package of QTI 2.1 items, laid out as the standard's own examples are: a
// manifest listing its items, a match interaction with its correct pairs, a choice interaction.
std::string qti_package() {
    // Shared by both items, since each is a document of its own and has to declare the namespace
    // again.
    const std::string qti = "http://www.imsglobal.org/xsd/imsqti_v2p1";
    // Makes one manifest entry. The href is a path inside the archive and must equal a part's name
    // below, as "items/match.xml" does; it stands twice, on the resource and on its file.
    auto resource = [](const char* id, const char* href) {
        return std::string("<resource identifier=\"") + id +
               "\" type=\"imsqti_item_xmlv2p1\" href=\"" + href + "\"><file href=\"" + href +
               "\"/></resource>";
    };
    // The text goes in as XML and is not escaped, which lets one choice carry a <b> element and
    // another an &apos; reference. A caller has to pass well-formed markup.
    auto choice = [](const char* id, const char* max, const char* text) {
        return std::string("<simpleAssociableChoice identifier=\"") + id + "\" matchMax=\"" + max +
               "\">" + text + "</simpleAssociableChoice>";
    };
    // The pairs come from the correctResponse: "C R", "D M" and "P T". The plays stand in the
    // order M, R, T, so pairing the two sets by position would wrongly join Capulet to the first
    // play. "A Midsummer-Night's Dream" is 25 columns and is expected cut to its first 19, "A
    // Midsummer-Night's". The line break and tab in the title must become single spaces. Three
    // pairs and the choice item make the 4 rows read.
    return zipped(
        {{"imsmanifest.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest "
          "xmlns=\"http://www.imsglobal.org/xsd/imscp_v1p1\" identifier=\"MANIFEST-1\">"
          "<organizations/><resources>" +
              resource("item-match", "items/match.xml") + resource("item-choice", "choice.xml") +
              "</resources></manifest>"},
         {"items/match.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<assessmentItem xmlns=\"" + qti +
              "\" identifier=\"match\" title=\"Characters&#10;and&#9;Plays\" adaptive=\"false\" "
              "timeDependent=\"false\"><responseDeclaration identifier=\"RESPONSE\" "
              "cardinality=\"multiple\" baseType=\"directedPair\"><correctResponse>"
              "<value>C R</value><value>D M</value><value>P T</value></correctResponse>"
              "</responseDeclaration><itemBody><matchInteraction responseIdentifier=\"RESPONSE\" "
              "shuffle=\"true\" maxAssociations=\"3\"><prompt>Match the following characters to "
              "the play they appeared in:</prompt><simpleMatchSet>" +
              choice("C", "1", "Capulet") + choice("D", "1", "Demetrius") +
              choice("P", "1", "<b>Prospero</b>") + "</simpleMatchSet><simpleMatchSet>" +
              choice("M", "3", "A Midsummer-Night&apos;s Dream") +
              choice("R", "3", "Romeo and Juliet") + choice("T", "3", "The Tempest") +
              "</simpleMatchSet></matchInteraction></itemBody></assessmentItem>"},
         {"choice.xml",
          "<assessmentItem xmlns=\"" + qti +
              "\" identifier=\"choice\" title=\"Unattended Luggage\"><itemBody>"
              "<choiceInteraction responseIdentifier=\"RESPONSE\" maxChoices=\"1\">"
              "<simpleChoice identifier=\"A\">Ignore it</simpleChoice></choiceInteraction>"
              "</itemBody></assessmentItem>"}});
}

// A workbook saved in the 1904 date system, whose shared-string indexes are not all whole
// numbers within its table of strings.
std::string mac_workbook_xlsx() {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string relations =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The index is taken as text, not as a number, so that a cell can hold "1e0", "-0" or nothing
    // at all where an index belongs.
    auto shared = [](const char* reference, const char* index) {
        return std::string("<c r=\"") + reference + "\" t=\"s\"><v>" + index + "</v></c>";
    };
    // The style is an index into the cellXfs of this workbook, where 0 is the general format and 1
    // a date; the value is written as given, so "1E-7" stays in exponent form for the importer to
    // turn into 0.0000001.
    auto number = [](const char* reference, const char* style, const char* value) {
        return std::string("<c r=\"") + reference + "\" s=\"" + style + "\"><v>" + value +
               "</v></c>";
    };
    // In the 1904 system day numbers run 1462 behind the usual ones: 44913 + 1462 = 46375, the
    // serial the first workbook holds for the same day, so both cases expect the same text. There
    // are three shared strings, with indexes 0 to 2. Rows 3 to 6 each hold one index that is not a
    // plain whole number in that range: "1e0", an empty one, "3" and "-0". Each such row is
    // dropped with a warning, leaving 2 items of 6 rows.
    return zipped(
        {{"xl/workbook.xml",
          "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relations +
              "\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"S\" sheetId=\"1\" "
              "r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"" +
              relations + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/sharedStrings.xml", "<sst xmlns=\"" + main +
                                      "\"><si><t>day</t></si><si><t>tiny</t></si>"
                                      "<si><t>what</t></si></sst>"},
         {"xl/styles.xml", "<styleSheet xmlns=\"" + main +
                               "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
                               "</cellXfs></styleSheet>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\">" + shared("A1", "0") +
              number("B1", "1", "44913") + "</row><row r=\"2\">" + shared("A2", "1") +
              number("B2", "0", "1E-7") + "</row><row r=\"3\">" + shared("A3", "1e0") +
              shared("B3", "2") + "</row><row r=\"4\">" + shared("A4", "") + shared("B4", "2") +
              "</row><row r=\"5\">" + shared("A5", "3") + shared("B5", "2") +
              "</row><row r=\"6\">" + shared("A6", "2") + shared("B6", "-0") +
              "</row></sheetData></worksheet>"}});
}

// An OpenDocument spreadsheet's content as an office suite saves it: the empty rows to the
// sheet's end said again, a cell's comment beside its text.
std::string ods_content() {
    // The three namespaces are spelled out once here and declared on the root below. The flat form
    // of the document keeps these declarations, since only the root's name is changed there.
    const std::string office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
    const std::string table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
    const std::string text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
    // The repeats decide the row numbers: row 1, two empty rows, row 4, then "x" on rows 5 and 6,
    // so the report can say that 6 repeats 5. The last repeat brings the sheet to 1 + 2 + 1 + 2 +
    // 1048570 = 1048576 rows, which must cost nothing to read. Row 4 has the value 3.5 and the
    // text "3,50", and the text is what is expected. The annotation's paragraph must stay out of
    // its cell, whose own two paragraphs join as "a b".
    std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content xmlns:office=\"" +
        office + "\" xmlns:table=\"" + table + "\" xmlns:text=\"" + text +
        "\" office:version=\"1.3\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Hoja1\" table:style-name=\"ta1\">"
        "<table:table-column table:number-columns-repeated=\"2\"/>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>hola</text:p>"
        "</table:table-cell><table:table-cell office:value-type=\"string\">"
        "<text:p>hello<text:s text:c=\"2\"/>there</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"3.5\">"
        "<text:p>3,50</text:p></table:table-cell><table:table-cell "
        "office:value-type=\"string\"><office:annotation><text:p>a comment</text:p>"
        "</office:annotation><text:p>a</text:p><text:p>b</text:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
        "table:number-columns-repeated=\"2\" office:value-type=\"string\"><text:p>x</text:p>"
        "</table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\">"
        "<table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"
        "</table:table><table:table table:name=\"Hoja2\"><table:table-row><table:table-cell>"
        "<text:p>y</text:p></table:table-cell></table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    return content;
}

// The content in its zip, as the office suite saves it: the mimetype first and stored.
std::string workbook_ods() {
    const std::string content = ods_content();
    // The name given after the parts tells zipped() which one to store uncompressed. It has to
    // equal the first part's name exactly, or the mimetype would be deflated like the rest.
    return zipped({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", content},
                   {"META-INF/manifest.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                    "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
                    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
                    "</manifest:manifest>"}},
                  "mimetype");
}

// The same sheet as an office suite saves it flat (.fods): one XML document, the whole content
// under office:document with its type said as an attribute.
std::string workbook_fods() {
    // Starts from the same content as the .ods, so the two cases can expect the same quizzes and
    // differ only in the table's name.
    std::string flat = ods_content();
    // The space at the end makes this match the opening tag alone, with its attributes following;
    // the closing tag has a slash before the name and is replaced separately.
    const std::string root = "<office:document-content ";
    // Both names must be present in the content: if find() returned npos, replace() would throw
    // std::out_of_range, so a renamed root in ods_content() shows up here at once.
    flat.replace(flat.find(root), root.size(),
                 "<office:document office:mimetype=\"application/"
                 "vnd.oasis.opendocument.spreadsheet\" ");
    const std::string end = "</office:document-content>";
    // Searched for after the first replacement, because that one changed the length of the text
    // and would have shifted a position found earlier.
    flat.replace(flat.find(end), end.size(), "</office:document>");
    return flat;
}

// A collection as the flashcard app makes its database: these statements, then its bytes.
std::string collection(const std::vector<std::string>& statements) {
    // The database lives in memory alone, so no file has to be named or removed. Its serialized
    // form is the same bytes a database file on disk would have.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // Statements run in the order given, so tables must come before the rows that go into them. A
    // statement that fails is reported with SQLite's message and the loop goes on.
    for (const std::string& statement : statements)
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    sqlite3_int64 size = 0;
    // With no flags set, SQLite returns a copy of the database in memory of its own and puts the
    // length in size. The copy belongs to this function until it is freed below.
    unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
    // Copied with its length, because a database file is full of zero bytes, and before the buffer
    // it reads from is released.
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    // The buffer came from SQLite's allocator, so it goes back through sqlite3_free and not
    // through free or delete.
    sqlite3_free(data);
    sqlite3_close(db);
    return bytes;
}

// Eleven columns without defaults, so note_row() has to supply a value for each in this order. The
// fields of a note share the one column flds, parted by the character 31.
const std::string NOTES_TABLE =
    "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, mod "
    "integer not null, usn integer not null, tags text not null, flds text not null, sfld "
    "integer not null, csum integer not null, flags integer not null, data text not null)";
// Thirteen columns, filled by one row in each collection. The fifth, ver, is 11 in the older form
// and 18 in the newer; models holds the note types as JSON in the older form and is left empty in
// the newer.
const std::string COL_TABLE =
    "CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, scm "
    "integer not null, ver integer not null, dty integer not null, usn integer not null, ls "
    "integer not null, conf text not null, models text not null, decks text not null, dconf "
    "text not null, tags text not null)";

// An older collection (schema 11): its note types in the collection's JSON.
std::string older_collection(const std::string& models, const std::vector<std::string>& notes) {
    // The JSON is set between single quotes in the SQL text, so it must hold no single quote of
    // its own. The JSON given by both callers uses double quotes and meets this.
    std::vector<std::string> statements = {COL_TABLE, NOTES_TABLE,
                                           "INSERT INTO col VALUES (1, 1766102400, 1766102400000, "
                                           "1766102400000, 11, 0, 0, 0, '{}', '" +
                                               models + "', '{}', '{}', '{}')"};
    // The notes follow the statements that make their table; put in front, each insert would fail.
    statements.insert(statements.end(), notes.begin(), notes.end());
    return collection(statements);
}

// Fields is an SQL expression and not plain text: callers pass something like "'casa' || char(31)
// || 'house'", quotes included, so SQLite itself puts in the separator that cannot be typed. The
// guid is made from the id, so notes with different ids differ in both.
std::string note_row(long long id, long long type, const std::string& fields) {
    return "INSERT INTO notes VALUES (" + std::to_string(id) + ", 'g" + std::to_string(id) + "', " +
           std::to_string(type) + ", 1766102400, -1, '', " + fields + ", '', 0, 0, '')";
}

// A deck package as the app's older versions export it: collection.anki2 and its media map.
std::string older_package() {
    // The first note type lists Back, with ord 1, before Front, with ord 0. The case expects the
    // headings Front and then Back, so the fields have to be ordered by ord and not by their place
    // in the list. The type 1 on the second marks it as a cloze.
    std::string models =
        R"({"1766102400001": {"id": 1766102400001, "name": "Basic", "type": 0, "flds": [)"
        R"({"name": "Back", "ord": 1, "sticky": false}, {"name": "Front", "ord": 0}], "tmpls": [)"
        R"({"name": "Card 1", "ord": 0, "qfmt": "{{Front}}", "afmt": "{{Back}}"}],)"
        R"( "req": [[0, "any", [0]]]},)"
        R"( "1766102400002": {"id": 1766102400002, "name": "Cloze", "type": 1, "flds": [)"
        R"({"name": "Text", "ord": 0}, {"name": "Back Extra", "ord": 1}]}})";
    // Three notes give three items in an uneven way: the first gives one, the cloze gives one for
    // each of its gaps c1 and c2, and the third has nothing but a sound for a prompt and is left
    // out. Two of the notes are Basic, so that type's fields supply the headings.
    return zipped(
        {{"collection.anki2",
          older_collection(models, {note_row(1766102400101, 1766102400001,
                                             "'el <b>gato</b>' || char(31) || 'the cat'"),
                                    note_row(1766102400102, 1766102400002,
                                             "'{{c1::Berlin}} is in {{c2::Germany}}' || "
                                             "char(31) || ''"),
                                    note_row(1766102400103, 1766102400001,
                                             "'[sound:perro.mp3]' || char(31) || 'the dog'")})},
         {"media", "{\"0\": \"perro.mp3\"}"},
         {"0", "ID3"}});
}

// A newer package: the collection compressed with zstd as collection.anki21b, its note types
// and fields in tables of their own, beside an older collection that only asks for a newer app.
std::string newer_package() {
    // Here the note types have tables of their own, and models in col is empty, so the names have
    // to come from fields. Reverso, ord 1, is inserted before Anverso, ord 0, while the headings
    // expected are in ord order.
    std::string database = collection(
        {COL_TABLE, NOTES_TABLE,
         "CREATE TABLE notetypes (id integer not null primary key, name text not null, "
         "mtime_secs integer not null, usn integer not null, config blob not null)",
         "CREATE TABLE fields (ntid integer not null, ord integer not null, name text not null, "
         "config blob not null, primary key (ntid, ord)) without rowid",
         "INSERT INTO col VALUES (1, 1766102400, 1766102400000, 1766102400000, 18, 0, 0, 0, '', "
         "'', '', '', '')",
         "INSERT INTO notetypes VALUES (7, 'Basic (and reversed card)', 1766102400, 0, x'1a00')",
         "INSERT INTO fields VALUES (7, 1, 'Reverso', x'1a00'), (7, 0, 'Anverso', x'1a00')",
         note_row(1766102400201, 7, "'casa' || char(31) || 'house'"),
         note_row(1766102400202, 7, "'perro' || char(31) || 'dog'")});
    // The bound is the largest size the compressed data can take, so the call below has room for
    // whatever it produces.
    std::string packed(ZSTD_compressBound(database.size()), '\0');
    // The compression runs first, as the argument, and returns the length it used; the resize then
    // drops the rest of the buffer. Left at full size, the part would carry zero bytes after the
    // end of its zstd frame.
    packed.resize(ZSTD_compress(packed.data(), packed.size(), database.data(), database.size(), 3));
    // A complete collection with a single note asking for an update. The case expects two notes,
    // casa and perro, so an importer that opened this part in place of the compressed one would
    // fail on the count as well as on the texts.
    std::string stub = older_collection(
        R"({"1": {"id": 1, "name": "Basic", "type": 0, "flds": [{"name": "Front", "ord": 0}, )"
        R"({"name": "Back", "ord": 1}]}})",
        {note_row(1, 1,
                  "'Please update to the latest Anki version, then import the .colpkg/.apkg "
                  "file again.' || char(31) || ''")});
    // Even no content at all makes a zstd frame of a few bytes, so this part is a valid frame that
    // unpacks to nothing, which is different from an empty part.
    std::string media(ZSTD_compressBound(0), '\0');
    media.resize(ZSTD_compress(media.data(), media.size(), "", 0, 3));
    return zipped({{"collection.anki2", stub}, {"collection.anki21b", packed}, {"media", media}});
}

// One kind of table, written byte for byte as the tool named writes it; with the quiz files and
// catalogue it must give, what the report must say, and how many rows it reads.
struct TableCase {
    // Also the source of the test's name, by way of case_name(), which drops everything but ASCII
    // letters and digits. Two names must still differ after that, since gtest refuses duplicates.
    const char* name;
    std::string table;  // the file name
    // Used as it is where made is empty. A text with zero bytes in it has to be built with its
    // length, as the empty zip archives and the control-byte case are.
    std::string content;
    // Or made when the case runs: an archive costs more than a table's text to make, and every
    // test's process would make each one.
    std::function<std::string()> made = nullptr;
    // The default does nothing, so the test can call it for each case without asking whether one
    // was given. It runs after the table's name is set, and a case sets just the options it is
    // about.
    std::function<void(ImportOptions&)> options = [](ImportOptions&) {};
    std::map<std::string, std::string> before;  // files in the folder already
    std::map<std::string, std::string> after;   // every file but the table; empty: as before
    std::string failure;                        // empty: the import succeeds
    // The lines of the report in full and in order, notes included. An empty list means that the
    // import must have nothing to say.
    std::vector<std::string> problems;
    // Rows as the importer counts them, used or not, with blank lines left out. In the first GIFT
    // bank: 3 pairs, 1 multiple-choice question, 4 pairs of which one has no prompt, and then 1 +
    // 1 + 1 for the last three questions, 11 in all.
    int rows_read = 0;
};

// Built before main runs, in each process of the tests, which is why large archives are given as
// functions and not as bytes. The initializers name their members and have to keep the order in
// which the struct declares them. A case whose failure is set needs no after, since the folder is
// then compared with before.
const TableCase TABLE_CASES[] = {
    // The formats' own words, from their one list.
    {.name = "an empty zip archive named as a workbook",
     .table = "empty.ods",
     .content = std::string("PK\x05\x06", 4) + std::string(18, '\0'),
     .failure = "empty.ods: is a spreadsheet workbook whose zip archive holds nothing; save the "
                "sheet again, or as CSV, and import that; nothing was written"},
    {.name = "a zip archive named as no format the importer reads",
     .table = "notes.docx",
     .content = std::string("PK\x05\x06", 4) + std::string(18, '\0'),
     .failure = "notes.docx: is a zip archive, which the importer cannot read unless it is named "
                "as a spreadsheet workbook (.xlsx .xlsm .ods .fods) or a flashcard package (.apkg "
                ".colpkg) or a QTI 2.1 content package (.zip); export it as CSV or plain text (a "
                "prompt and an answer on each line) and import that; nothing was written"},
    // Question banks in GIFT, by the format's published rules: blank lines between questions,
    // "//" comments, ::names::, escapes, [html], feedback after "#".
    {.name = "a GIFT bank: each matching question a quiz, the other kinds named and left out",
     .table = "bank.gift",
     .content = "// Geography, as a teacher wrote it\n$CATEGORY: $course$/top/Geography\n\n"
                "::Capitals::Match the countries with their capitals. {\n"
                "    =Canada -> Ottawa\n    =Italy -> Rome\n    =Japan -> Tokyo\n}\n\n"
                "::Grant::Who's buried in Grant's tomb?{~Grant ~Jefferson =no one}\n\n"
                "::Signs \\: marks::[html]Match the <b>signs</b>. {\n"
                "    =\\= -> equals\n    =\\{ -> opens a brace#well done\n"
                "    =&lt;b&gt; -> a tag\n    = -> a distractor\n}\n\n"
                "Two plus two equals {=four =4}.\n\nThe sun rises in the east.{T}\n\n"
                "::Notes::{=Peru -> Lima =#said first -> Quito}\n",
     .after = {{"BANK-1.DAT", "PROMPT\nANSWER\n3\nCanada\nOttawa\nItaly\nRome\nJapan\nTokyo\n"},
               {"BANK-2.DAT", "PROMPT\nANSWER\n3\n=\nequals\n{\nopens a brace\n<b>\na tag\n"},
               {"UTILITY.DAT",
                catalogue_of({{"Capitals", "BANK-1.DAT"}, {"Signs : marks", "BANK-2.DAT"}})}},
     .problems = {"bank.gift: note: is a question bank in GIFT: each matching question a quiz, "
                  "its pairs the items",
                  "bank.gift:10: warning: its question \"Grant\" is a multiple-choice question; a "
                  "board holds matching questions alone, so it is left out",
                  "bank.gift:16: warning: has an empty prompt, so it is left out",
                  "bank.gift:19: warning: its question 4 is a short-answer question; a board "
                  "holds matching questions alone, so it is left out",
                  "bank.gift:21: warning: its question 5 is a true-false question; a board holds "
                  "matching questions alone, so it is left out",
                  "bank.gift:23: warning: its question \"Notes\" has an answer that is no pair "
                  "(\"=prompt -> answer\", before any feedback after a #), so it is left out"},
     .rows_read = 11},
    {.name = "a GIFT bank as a platform exports it, named .txt: HTML in its fields",
     .table = "questions-Geography-20270104-0412.txt",
     .content = "// question: 0  name: Switch category to $course$/top/Default for Geography\n"
                "$CATEGORY: $course$/top/Default for Geography\n\n\n"
                "// question: 12  name: Capitals\n"
                "::Capitals::[html]<p>Match the countries with their capitals.</p>{\n"
                "\t=<p>Canada</p> -> Ottawa\n\t=<p>Italy</p> -> Rome\n}\n\n",
     .after = {{"QUESTIONS_GEOGRAPHY_20270104_0412.DAT",
                "PROMPT\nANSWER\n2\nCanada\nOttawa\nItaly\nRome\n"},
               {"UTILITY.DAT",
                catalogue_of({{"Capitals", "QUESTIONS_GEOGRAPHY_20270104_0412.DAT"}})}},
     .problems = {"questions-Geography-20270104-0412.txt: note: is a question bank in GIFT: each "
                  "matching question a quiz, its pairs the items"},
     .rows_read = 2},
    // As a learning platform exports a bank to XML: a category, a matching question whose
    // subquestions are HTML, a question of another kind.
    {.name = "a Moodle XML bank: each matching question a quiz, its subquestions the items",
     .table = "bank.xml",
     .content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n<!-- question: 0  -->\n"
                "  <question type=\"category\">\n    <category>\n"
                "      <text>$course$/top/Default for Geography</text>\n    </category>\n"
                "  </question>\n\n<!-- question: 12  -->\n  <question type=\"matching\">\n"
                "    <name>\n      <text>Capitals</text>\n    </name>\n"
                "    <questiontext format=\"html\">\n"
                "      <text><![CDATA[<p>Match the countries with their capitals.</p>]]></text>\n"
                "    </questiontext>\n    <shuffleanswers>true</shuffleanswers>\n"
                "    <subquestion format=\"html\">\n      <text><![CDATA[<p>Canada</p>]]></text>\n"
                "      <answer>\n        <text>Ottawa</text>\n      </answer>\n"
                "    </subquestion>\n    <subquestion format=\"html\">\n"
                "      <text><![CDATA[<p>C&ocirc;te d'Ivoire</p>]]></text>\n"
                "      <answer>\n        <text>Yamoussoukro</text>\n      </answer>\n"
                "    </subquestion>\n  </question>\n\n<!-- question: 13  -->\n"
                "  <question type=\"truefalse\">\n    <name>\n      <text>Sun</text>\n"
                "    </name>\n    <questiontext format=\"html\">\n"
                "      <text>The sun rises in the east.</text>\n    </questiontext>\n"
                "    <answer fraction=\"100\" format=\"moodle_auto_format\">\n"
                "      <text>true</text>\n    </answer>\n  </question>\n</quiz>\n",
     .after = {{"BANK.DAT",
                "PROMPT\nANSWER\n2\nCanada\nOttawa\nC\u00F4te d'Ivoire\nYamoussoukro\n"},
               {"UTILITY.DAT", catalogue_of({{"Capitals", "BANK.DAT"}})}},
     .problems = {"bank.xml: note: is a question bank in Moodle XML: each matching question a "
                  "quiz, its pairs the items",
                  "bank.xml:34: warning: its question \"Sun\" is a true-false question; a board "
                  "holds matching questions alone, so it is left out"},
     .rows_read = 3},
    {.name = "a QTI 2.1 content package: a match interaction a quiz, its correct pairs the items",
     .table = "items.zip",
     .made = qti_package,
     .after = {{"ITEMS.DAT",
                "PROMPT\nANSWER\n3\nCapulet\nRomeo and Juliet\nDemetrius\nA Midsummer-Night's"
                "\nProspero\nThe Tempest\n"},
               {"UTILITY.DAT", catalogue_of({{"Characters and Plays", "ITEMS.DAT"}})}},
     .problems = {"items.zip: note: is a QTI 2.1 content package: each match interaction a quiz, "
                  "its correct pairs the items, each row named by its place",
                  "items.zip:2: warning: answer is 25 columns wide; the board shows 19, so it is "
                  "cut to those",
                  "items.zip:4: warning: its item choice.xml (\"Unattended Luggage\") holds a "
                  "choiceInteraction, no match interaction; a board holds matching questions "
                  "alone, so it is left out"},
     .rows_read = 4},
    {.name = "JSON in UTF-32 with its mark, little-endian",
     .table = "cards.json",
     .content = utf32(U"[[\"gato\", \"cat\"], [\"ni\u00F1o\", \"child\"]]"),
     .after = {{"CARDS.DAT", "PROMPT\nANSWER\n2\ngato\ncat\nni\u00F1o\nchild\n"},
               {"UTILITY.DAT", catalogue_of({{"cards", "CARDS.DAT"}})}},
     .problems = {"cards.json: note: is a JSON list of lists: each a row"},
     .rows_read = 2},
    {.name = "JSON in UTF-32 with its mark, big-endian",
     .table = "big.json",
     .content = utf32(U"[[\"gato\", \"cat\"]]", true),
     .after = {{"BIG.DAT", "PROMPT\nANSWER\n1\ngato\ncat\n"},
               {"UTILITY.DAT", catalogue_of({{"big", "BIG.DAT"}})}},
     .problems = {"big.json: note: is a JSON list of lists: each a row"},
     .rows_read = 1},
    {.name = "a table in UTF-32, little-endian, its encoding named",
     .table = "words.txt",
     .content = utf32(U"gato\tcat\nperro\tdog\n"),
     .options = [](ImportOptions& o) { o.encoding = "UTF-32"; },
     .after = {{"WORDS.DAT", "PROMPT\nANSWER\n2\ngato\ncat\nperro\ndog\n"},
               {"UTILITY.DAT", catalogue_of({{"words", "WORDS.DAT"}})}},
     .rows_read = 2},
    {.name = "a sheet asked of a table of text",
     .table = "words.csv",
     .content = "a,b\n",
     .options = [](ImportOptions& o) { o.sheet = "Words"; },
     .failure = "words.csv: is no workbook; --sheet goes with a workbook's .xlsx .xlsm .ods .fods"},
    {.name = "tab-separated, the first row naming the columns",
     .table = "capitals.tsv",
     .content = "Country\tCapital\nFrance\tParis\n\n  Peru \t Lima\n",
     .options = [](ImportOptions& o) { o.header = true; },
     .after = {{"CAPITALS.DAT", "Country\nCapital\n2\nFrance\nParis\nPeru\nLima\n"},
               {"UTILITY.DAT", catalogue_of({{"capitals", "CAPITALS.DAT"}})}},
     .rows_read = 2},
    {.name = "a spreadsheet's CSV UTF-8: a mark, CRLF, quotes where a field needs them",
     .table = "words.csv",
     .content = "\xEF\xBB\xBF\"a, b\",\"the \"\"first\"\"\"\r\n\"two\r\nlines\",plain\r\n",
     .options =
         [](ImportOptions& o) {
             // The comma in this title is the point: the catalogue parts title from file name with
             // one, so the entry is expected in double quotes.
             o.title = "Words, odd ones";
             // Headings given as options take the place of PROMPT and ANSWER, and no row of the
             // table is spent on them: both of its rows are still read.
             o.left = "WORD";
             o.right = "MEANING";
         },
     .after = {{"WORDS.DAT", "WORD\nMEANING\n2\na, b\nthe \"first\"\ntwo lines\nplain\n"},
               {"UTILITY.DAT", catalogue_of({{"\"Words, odd ones\"", "WORDS.DAT"}})}},
     .rows_read = 2},
    {.name = "a spreadsheet's plain CSV, in Windows-1252",
     .table = "fr.csv",
     .content = "caf\xE9,coffee\r\n\xDC"
                "bung,exercise\r\nStra\xDF"
                "e,street\r\n\x93"
                "Bonjour\x94 \x96 hi,greeting\r\n",
     .after = {{"FR.DAT",
                "PROMPT\nANSWER\n4\ncaf\u00E9\ncoffee\n\u00DCbung\nexercise\nStra\u00DFe\nstreet\n"
                "\u201CBonjour\u201D \u2013 hi\ngreeting\n"},
               {"UTILITY.DAT", catalogue_of({{"fr", "FR.DAT"}})}},
     .problems =
         {"fr.csv: note: is not UTF-8, so it is read as Windows-1252, as a spreadsheet's CSV; give "
          "--encoding=NAME if it is another"},
     .rows_read = 4},
    {.name = "8-bit bytes that Windows-1252 does not define, by the thousand, are no table",
     .table = "noise.csv",
     .content = "caf\xE9,coffee\r\n" +
                [] {
                    // These four bytes have no character in Windows-1252. The first row holds a
                    // valid byte above 7F, which makes the table no UTF-8 and leads to that
                    // encoding being tried.
                    std::string noise;
                    for (int k = 0; k < 400; ++k) noise += "\x81\x8D,\x8F\x90\r\n";
                    return noise;
                }(),
     .failure = "noise.csv: is not text in WINDOWS-1252: more than 1000 of its bytes are no "
                "character of it, the first on line 2; give --encoding=NAME to name the table's "
                "encoding; nothing was written"},
    {.name = "UTF-8 with a stray byte stays UTF-8",
     .table = "stray.csv",
     .content = "caf\xC3\xA9,coffee\n\xA0odd,x\n",
     .after = {{"STRAY.DAT", "PROMPT\nANSWER\n2\ncaf\u00E9\ncoffee\n\uFFFDodd\nx\n"},
               {"UTILITY.DAT", catalogue_of({{"stray", "STRAY.DAT"}})}},
     .problems = {"stray.csv: note: is UTF-8 but for 1 byte that is not, shown as \uFFFD"},
     .rows_read = 2},
    {.name = "a European CSV: semicolons, decimal commas, no header",
     .table = "eu.csv",
     .content = "Pi;3,14159\r\nder Hund, die Hunde;the dog\r\n",
     .after = {{"EU.DAT", "PROMPT\nANSWER\n2\nPi\n3,14159\nder Hund, die Hunde\nthe dog\n"},
               {"UTILITY.DAT", catalogue_of({{"eu", "EU.DAT"}})}},
     .problems =
         {"eu.csv: note: its rows split as evenly at a comma as at a semicolon; the semicolon was "
          "taken; give --separator=comma to take the other"},
     .rows_read = 2},
    {.name = "a Mac spreadsheet's CSV: CR alone at each line's end, Mac Roman, a measurement",
     .table = "mac.csv",
     .content = "Uno,One\rcaf\x8E,coffee\r12\" ruler,measuring\r\"Tres\"\"\r3\",Three\r",
     .after = {{"MAC.DAT",
                "PROMPT\nANSWER\n4\nUno\nOne\ncaf\u00E9\ncoffee\n12\" ruler\nmeasuring\nTres\" "
                "3\nThree\n"},
               {"UTILITY.DAT", catalogue_of({{"mac", "MAC.DAT"}})}},
     .problems =
         {"mac.csv: note: is not UTF-8, so it is read as Mac Roman (its lines end with CR alone, "
          "as "
          "a Mac spreadsheet's CSV); give --encoding=NAME if it is another"},
     .rows_read = 4},
    {.name = "a spreadsheet's Unicode text: UTF-16 little-endian, tabs, CRLF",
     .table = "wide.txt",
     .content = utf16(u"Stra\u00DFe\tstreet\r\n\"a\tb\"\t\u65E5\u672C\r\n"),
     .after = {{"WIDE.DAT", "PROMPT\nANSWER\n2\nStra\u00DFe\nstreet\na b\n\u65E5\u672C\n"},
               {"UTILITY.DAT", catalogue_of({{"wide", "WIDE.DAT"}})}},
     .rows_read = 2},
    {.name = "UTF-16 big-endian with its mark",
     .table = "big.csv",
     .content = utf16(u"one,un\r\ntwo,deux\r\n", true),
     .after = {{"BIG.DAT", "PROMPT\nANSWER\n2\none\nun\ntwo\ndeux\n"},
               {"UTILITY.DAT", catalogue_of({{"big", "BIG.DAT"}})}},
     .rows_read = 2},
    {.name = "a flashcard app's notes in plain text, with the columns it names",
     .table = "Spanish.txt",
     .content =
         "#separator:tab\n#html:true\n#guid column:1\n#notetype column:2\n#deck column:3\n#tags "
         "column:6\n"
         "a1B2c3\tBasic\tSpanish::Animals\tel <b>gato</b>\tthe cat<br>(m.)\tanimals\n"
         "d4E5f6\tBasic\tSpanish::Animals\tla&nbsp;mesa [sound:mesa.mp3]\tthe table&hellip;\t\n"
         "g7H8i9\tCloze\tSpanish::Animals\t{{c1::caf&eacute;::drink}} con leche\t\"said "
         "\"\"hi\"\"\"\t\n"
         "j0K1l2\tBasic\tSpanish::Animals\t<img src=\"perro.jpg\">\tthe dog\t\n",
     .after = {{"SPANISH.DAT",
                "PROMPT\nANSWER\n3\nel gato\nthe cat (m.)\nla\u00A0mesa\nthe table\u2026\n"
                "[drink] con leche\ncaf\u00E9\n"},
               {"UTILITY.DAT", catalogue_of({{"Spanish", "SPANISH.DAT"}})}},
     .problems =
         {"Spanish.txt:9: note: is a cloze note: each gap's text is the answer to the note with "
          "that gap hidden, and the fields after the note's text (Back Extra) are not read",
          "Spanish.txt:10: warning: its prompt is an image only, which a terminal cannot show, so "
          "it "
          "is left out"},
     .rows_read = 4},
    {.name = "cloze notes: a question for each gap number, a long note cut down around its gap",
     .table = "cloze.txt",
     .content = "#separator:tab\n#html:true\n#notetype column:1\n"
                "Cloze\t{{c1::Berlin}} is in Germany\t\n"
                "Cloze\t{{c1::Paris}} and {{c2::Rome::Italy}}\t\n"
                "Cloze\t{{c1::Oslo}} and {{c1::Bergen}}\t\n"
                "Cloze\t<b>{{c1::Oslo}}</b> is the capital of {{c2::Norway}}, up north\t\n"
                "Cloze\tan {{c1::}} gap\t\n",
     .after = {{"CLOZE.DAT",
                "PROMPT\nANSWER\n6\n[\u2026] is in Germany\nBerlin\n"
                "[\u2026] and Rome\nParis\nParis and [Italy]\nRome\n"
                "[\u2026] and [\u2026]\nOslo, Bergen\n"
                "[\u2026] is the capital\u2026\nOslo\n\u2026of [\u2026], up\u2026\nNorway\n"},
               {"UTILITY.DAT", catalogue_of({{"cloze", "CLOZE.DAT"}})}},
     .problems = {"cloze.txt:7: note: is a cloze note wider than the board's 20 columns, so each "
                  "gap's prompt shows the words around it",
                  "cloze.txt:8: warning: its gap c1 is empty, so it is left out"},
     .rows_read = 5},
    {.name = "a study set's cards of several lines, a blank line between them",
     .table = "set.txt",
     .content = "hola\thello,\nas a greeting\n\nadi\u00F3s\tgoodbye\n \n\ngracias\tthank you\nvery "
                "much\n\nlost\n",
     .after = {{"SET.DAT",
                "PROMPT\nANSWER\n3\nhola\nhello, as a greetin\nadi\u00F3s\ngoodbye\ngracias\n"
                "thank you very much\n"},
               {"UTILITY.DAT", catalogue_of({{"set", "SET.DAT"}})}},
     .problems = {"set.txt:1: note: holds cards of several lines with a blank line between them, "
                  "so a blank line is taken to end each row; give --row-separator=TEXT to say "
                  "otherwise",
                  "set.txt:1: warning: answer is 20 columns wide; the board shows 19, so it is "
                  "cut to those",
                  "set.txt:10: warning: has one column; a row needs a prompt and then an answer, "
                  "so it is left out"},
     .rows_read = 4},
    {.name = "a flashcard export of one note is one row",
     .table = "one.txt",
     .content = "#separator:tab\n#html:true\n#notetype column:1\nBasic\tel gato\tthe cat\tfeline\n",
     .after = {{"ONE.DAT", "PROMPT\nANSWER\n1\nel gato\nthe cat\n"},
               {"UTILITY.DAT", catalogue_of({{"one", "ONE.DAT"}})}},
     .rows_read = 1},
    {.name = "a workbook's first sheet: shared and inline strings, numbers as the sheet shows them",
     .table = "words.xlsx",
     .made = workbook_xlsx,
     .options = [](ImportOptions& o) { o.header = true; },
     .after = {{"WORDS.DAT", "Term\nDefinition\n3\nhola\nhello\npi\n3.14\nX\n12/19/2026\n"},
               {"UTILITY.DAT", catalogue_of({{"words", "WORDS.DAT"}})}},
     .problems = {"words.xlsx: note: is a spreadsheet workbook: the sheet \"Words\" is read (the "
                  "first of 2; give --sheet=NAME for another), each row named by its number",
                  "words.xlsx:6: warning: has an empty prompt, so it is left out"},
     .rows_read = 4},
    {.name = "a workbook's second sheet, by its name",
     .table = "second.xlsx",
     .made = workbook_xlsx,
     .options = [](ImportOptions& o) { o.sheet = "Numbers"; },
     .after = {{"SECOND.DAT", "PROMPT\nANSWER\n2\ncaf\u00E9\n1.000\n25%\nTRUE\n"},
               {"UTILITY.DAT", catalogue_of({{"second", "SECOND.DAT"}})}},
     .problems = {"second.xlsx: note: is a spreadsheet workbook: the sheet \"Numbers\" is read, "
                  "each row named by its number"},
     .rows_read = 2},
    {.name = "a Mac workbook: dates from 1904, numbers as spreadsheets write them, and only "
             "whole shared-string indexes within the workbook's strings",
     .table = "mac.xlsx",
     .made = mac_workbook_xlsx,
     .after = {{"MAC.DAT", "PROMPT\nANSWER\n2\nday\n12/19/2026\ntiny\n0.0000001\n"},
               {"UTILITY.DAT", catalogue_of({{"mac", "MAC.DAT"}})}},
     .problems = {"mac.xlsx: note: is a spreadsheet workbook: the sheet \"S\" is read, each row "
                  "named by its number",
                  "mac.xlsx:3: warning: its cell A3 names the shared string \"1e0\", which the "
                  "workbook does not have (it has 3), so it is left out",
                  "mac.xlsx:4: warning: its cell A4 names the shared string \"\", which the "
                  "workbook does not have (it has 3), so it is left out",
                  "mac.xlsx:5: warning: its cell A5 names the shared string \"3\", which the "
                  "workbook does not have (it has 3), so it is left out",
                  "mac.xlsx:6: warning: its cell B6 names the shared string \"-0\", which the "
                  "workbook does not have (it has 3), so it is left out"},
     .rows_read = 6},
    {.name = "a sheet the workbook lacks names those it has",
     .table = "third.xlsx",
     .made = workbook_xlsx,
     .options = [](ImportOptions& o) { o.sheet = "Verbs"; },
     .failure = "third.xlsx: has no sheet named \"Verbs\"; its sheets are \"Words\", \"Numbers\"; "
                "nothing was written"},
    {.name = "an OpenDocument spreadsheet: rows and cells said again, spaces, a comment",
     .table = "hoja.ods",
     .made = workbook_ods,
     .after = {{"HOJA.DAT", "PROMPT\nANSWER\n3\nhola\nhello there\n3,50\na b\nx\nx\n"},
               {"UTILITY.DAT", catalogue_of({{"hoja", "HOJA.DAT"}})}},
     .problems = {"hoja.ods: note: is a spreadsheet workbook: the sheet \"Hoja1\" is read (the "
                  "first of 2; give --sheet=NAME for another), each row named by its number",
                  "hoja.ods:6: warning: repeats line 5 exactly, so it is left out"},
     .rows_read = 4},
    {.name = "the same spreadsheet saved flat (.fods), one XML file, read as the .ods it is",
     .table = "hoja.fods",
     .made = workbook_fods,
     .after = {{"HOJA.DAT", "PROMPT\nANSWER\n3\nhola\nhello there\n3,50\na b\nx\nx\n"},
               {"UTILITY.DAT", catalogue_of({{"hoja", "HOJA.DAT"}})}},
     .problems = {"hoja.fods: note: is a spreadsheet workbook: the sheet \"Hoja1\" is read (the "
                  "first of 2; give --sheet=NAME for another), each row named by its number",
                  "hoja.fods:6: warning: repeats line 5 exactly, so it is left out"},
     .rows_read = 4},
    {.name = "an older deck package: note types in the collection, a cloze, a sound",
     .table = "Spanish.apkg",
     .made = older_package,
     .after = {{"SPANISH.DAT",
                "Front\nBack\n3\nel gato\nthe cat\n[\u2026] is in Germany\nBerlin\nBerlin is in "
                "[\u2026]\nGermany\n"},
               {"UTILITY.DAT", catalogue_of({{"Spanish", "SPANISH.DAT"}})}},
     .problems = {"Spanish.apkg: note: is a flashcard package of 3 notes: Basic (2 notes), Cloze "
                  "(1 note); each row is named by its note's place, 1 for the first, and the "
                  "headings are those of the note type most notes have",
                  "Spanish.apkg:3: warning: its prompt is a sound only, which a terminal cannot "
                  "play, so it is left out"},
     .rows_read = 3},
    {.name = "a newer collection package: zstd, note types in their own tables, an old stub",
     .table = "all.colpkg",
     .made = newer_package,
     .after = {{"ALL.DAT", "Anverso\nReverso\n2\ncasa\nhouse\nperro\ndog\n"},
               {"UTILITY.DAT", catalogue_of({{"all", "ALL.DAT"}})}},
     .problems = {"all.colpkg: note: is a flashcard package of 2 notes: Basic (and reversed card) "
                  "(2 notes); each row is named by its note's place, 1 for the first"},
     .rows_read = 2},
    {.name = "a JSON list of cards: the keys the headings, each card named by its line",
     .table = "set.json",
     .content = "[\n  {\"term\": \"hola\", \"definition\": \"hello\"},\n"
                "  {\"term\": \"adi\\u00f3s\", \"definition\": \"goodbye\\nfarewell\"},\n"
                "  {\"definition\": 3.50, \"term\": \"pi\", \"tags\": [\"maths\"]},\n"
                "  {\"term\": \"\\t\", \"definition\": \"blank\"},\n"
                "  {\"term\": \"say \\\"hi\\\"\", \"definition\": true}\n]\n",
     .after = {{"SET.DAT",
                "term\ndefinition\n4\nhola\nhello\nadi\u00F3s\ngoodbye farewell\n"
                "pi\n3.50\nsay \"hi\"\ntrue\n"},
               {"UTILITY.DAT", catalogue_of({{"set", "SET.DAT"}})}},
     .problems = {"set.json: note: is a JSON list of objects: each a row, their keys the columns",
                  "set.json:5: warning: has an empty prompt, so it is left out"},
     .rows_read = 5},
    {.name = "a JSON list of lists under a key, as a script writes it",
     .table = "deck.json",
     .content = "{\"name\": \"Animals\", \"count\": 2, \"cards\": [[\"gato\", \"cat\"], "
                "[\"perro\", \"dog\"]]}",
     .after = {{"DECK.DAT", "PROMPT\nANSWER\n2\ngato\ncat\nperro\ndog\n"},
               {"UTILITY.DAT", catalogue_of({{"deck", "DECK.DAT"}})}},
     .problems = {"deck.json: note: is a JSON list of lists: each a row"},
     .rows_read = 2},
    {.name = "a JSON list of lists at the top, as pandas writes orient=\"values\"",
     .table = "animals.json",
     .content = "[[\"gato\",\"cat\"],[\"perro\",\"dog\"]]",
     .after = {{"ANIMALS.DAT", "PROMPT\nANSWER\n2\ngato\ncat\nperro\ndog\n"},
               {"UTILITY.DAT", catalogue_of({{"animals", "ANIMALS.DAT"}})}},
     .problems = {"animals.json: note: is a JSON list of lists: each a row"},
     .rows_read = 2},
    {.name = "JSON in UTF-16 with its mark, as Notepad saves \"Unicode\"",
     .table = "notepad.json",
     .made =
         [] {
             // Two nonzero bytes, so the literal holds the whole mark of little-endian UTF-16.
             std::string wide = "\xFF\xFE";
             // The text is plain ASCII, so each character becomes its own byte and then a zero
             // one: "[" is written 5B 00. Text beyond ASCII would need utf16() above.
             for (char c : std::string("[{\"term\": \"hola\", \"definition\": \"hello\"}]\r\n"))
                 wide += std::string(1, c) + '\0';
             return wide;
         },
     .after = {{"NOTEPAD.DAT", "term\ndefinition\n1\nhola\nhello\n"},
               {"UTILITY.DAT", catalogue_of({{"notepad", "NOTEPAD.DAT"}})}},
     .problems = {"notepad.json: note: is a JSON list of objects: each a row, their keys the "
                  "columns"},
     .rows_read = 1},
    {.name = "a row that opens on a wiki link is text, not JSON",
     .table = "links.csv",
     .content = "[[Paris]],France\n[[Rome]],Italy\n",
     .after = {{"LINKS.DAT", "PROMPT\nANSWER\n2\n[[Paris]]\nFrance\n[[Rome]]\nItaly\n"},
               {"UTILITY.DAT", catalogue_of({{"links", "LINKS.DAT"}})}},
     .rows_read = 2},
    {.name = "JSON that does not parse names its line",
     .table = "bad.json",
     .content = "[\n  {\"term\": \"hola\",}\n]\n",
     .failure = "bad.json:2: is JSON that does not parse (syntax error while parsing object key - "
                "unexpected '}'; expected string literal); nothing was written"},
    {.name = "a Markdown pipe table as an editor writes it: aligned, a bar escaped in a cell",
     .table = "words.md",
     .content = "| Word      | Meaning       |\n"
                "|:----------|--------------:|\n"
                "| hola      | hello         |\n"
                "| a \\| b    | either        |\n"
                "|           | no prompt     |\n",
     .after = {{"WORDS.DAT", "Word\nMeaning\n2\nhola\nhello\na | b\neither\n"},
               {"UTILITY.DAT", catalogue_of({{"words", "WORDS.DAT"}})}},
     .problems = {"words.md: note: is a Markdown table: its first row names the columns",
                  "words.md:5: warning: has an empty prompt, so it is left out"},
     .rows_read = 3},
    {.name = "a quiz platform's template: a question, four answers and the number of the right one",
     .table = "quiz.csv",
     .content = "\xEF\xBB\xBFQuestion - max 120 characters,Answer 1 - max 75 characters,Answer 2 - "
                "max 75 characters,Answer 3 - max 75 characters,Answer 4 - max 75 characters,"
                "\"Time limit (sec) \xE2\x80\x93 5, 10, 20, 30, 60, 90, 120, or 240 secs\",Correct "
                "answer(s) - choose at least one\r\n"
                "Capital of Peru?,Quito,Lima,,,20,2\r\n"
                "Primes?,2,4,3,9,20,\"1,3\"\r\n"
                "Odd one?,a,b,c,d,20,5\r\n",
     .options =
         [](ImportOptions& o) {
             // Needed by the next line, whose second column is found by its heading.
             o.header = true;
             // The prompt is column 1; the answer is chosen among columns 2 to 5 by what the
             // column after the @ says. For "Primes?" that is "1,3", so the first and third
             // options, 2 and 3, join as "2, 3". A row that says 5 has no such option among the
             // four and is left out.
             o.columns = {"1", "2..5@Correct answer(s) - choose at least one"};
         },
     .after =
         {{"QUIZ.DAT",
           "Question - max 120 characters\nANSWER\n2\nCapital of Peru?\nLima\nPrimes?\n2, 3\n"},
          {"UTILITY.DAT", catalogue_of({{"quiz", "QUIZ.DAT"}})}},
     .problems = {"quiz.csv: warning: left heading is 29 columns wide; the board shows 20, so "
                  "shorten it",
                  "quiz.csv:4: warning: its column 7 says \"5\", not the number of an answer from "
                  "1 to 4, so it is left out"},
     .rows_read = 3},
    {.name = "the same template with no options: its heading of the correct answer says which "
             "answer each row has, its options' numbers or letters",
     .table = "quiz.csv",
     .content = "\xEF\xBB\xBFQuestion - max 120 characters,Answer 1 - max 75 characters,Answer 2 - "
                "max 75 characters,Answer 3 - max 75 characters,Answer 4 - max 75 characters,"
                "\"Time limit (sec) \xE2\x80\x93 5, 10, 20, 30, 60, 90, 120, or 240 secs\",Correct "
                "answer(s) - choose at least one\r\n"
                "Capital of France?,Berlin,Paris,Rome,Madrid,20,2\r\n"
                "Largest planet?,Mars,Venus,Jupiter,Earth,20,C\r\n",
     .after = {{"QUIZ.DAT",
                "Question - max 120 characters\nANSWER\n2\nCapital of France?\nParis\n"
                "Largest planet?\nJupiter\n"},
               {"UTILITY.DAT", catalogue_of({{"quiz", "QUIZ.DAT"}})}},
     .problems = {"quiz.csv: note: names the correct answer in column 7 (\"Correct answer(s) - "
                  "choose at least one\"): each row's answer is the one it names of columns 2 to "
                  "5, as --columns=1,2..5@7 reads it",
                  "quiz.csv: warning: left heading is 29 columns wide; the board shows 20, so "
                  "shorten it"},
     .rows_read = 2},
    {.name = "--columns by a heading the table lacks names the headings it has",
     .table = "named.csv",
     .content = "Term,Definition\nhola,hello\n",
     .options =
         [](ImportOptions& o) {
             // With the first row taken as headings, its names are there to be searched and to be
             // listed in the refusal.
             o.header = true;
             // "Term" exists and "Meaning" does not, so the message must name the second one
             // alone.
             o.columns = {"Term", "Meaning"};
         },
     .failure = "--columns names the column \"Meaning\", which the table does not have; its "
                "columns are \"Term\", \"Definition\""},
    {.name = "an older flashcard export: no header lines, HTML kept in the fields",
     .table = "old.txt",
     .content = "el <b>gato</b>\tthe cat<br>(m.)\nla&nbsp;mesa\t<div>the table</div>\n",
     .after = {{"OLD.DAT", "PROMPT\nANSWER\n2\nel gato\nthe cat (m.)\nla\u00A0mesa\nthe table\n"},
               {"UTILITY.DAT", catalogue_of({{"old", "OLD.DAT"}})}},
     .problems =
         {"old.txt:1: note: holds HTML (\"el <b>gato</b>\"), so tags are removed and character "
          "references decoded; give --no-html to keep them as text"},
     .rows_read = 2},
    {.name = "signs that only look like HTML stay text",
     .table = "signs.csv",
     .content = "x < 3 & y > 2,true\nAT&T,a firm\n",
     .after = {{"SIGNS.DAT", "PROMPT\nANSWER\n2\nx < 3 & y > 2\ntrue\nAT&T\na firm\n"},
               {"UTILITY.DAT", catalogue_of({{"signs", "SIGNS.DAT"}})}},
     .rows_read = 2},
    {.name = "--no-html keeps tags as they were written",
     .table = "tags.txt",
     .content = "<b>bold</b>\tthe tag\n",
     .options = [](ImportOptions& o) { o.html = false; },
     .after = {{"TAGS.DAT", "PROMPT\nANSWER\n1\n<b>bold</b>\nthe tag\n"},
               {"UTILITY.DAT", catalogue_of({{"tags", "TAGS.DAT"}})}},
     .rows_read = 1},
    {.name = "a study-set export: unquoted, with quotes inside texts",
     .table = "bio.txt",
     .content = "TV size\ta 32\" screen\n\"osmosis\" (of water)\twater\nenzyme\tcatalyst\n",
     .after = {{"BIO.DAT",
                "PROMPT\nANSWER\n3\nTV size\na 32\" screen\nosmosis (of "
                "water)\nwater\nenzyme\ncatalyst\n"},
               {"UTILITY.DAT", catalogue_of({{"bio", "BIO.DAT"}})}},
     .rows_read = 3},
    {.name = "a quote that opens a field and never closes is text",
     .table = "open.csv",
     .content = "\"Hello there,greeting\nbye,farewell\n",
     .after = {{"OPEN.DAT", "PROMPT\nANSWER\n2\n\"Hello there\ngreeting\nbye\nfarewell\n"},
               {"UTILITY.DAT", catalogue_of({{"open", "OPEN.DAT"}})}},
     .rows_read = 2},
    {.name = "a study-set export with \";\" between its rows",
     .table = "set.txt",
     .content = "hola\thello;adios\tgoodbye;gato\tcat;",
     .after = {{"SET.DAT", "PROMPT\nANSWER\n3\nhola\nhello\nadios\ngoodbye\ngato\ncat\n"},
               {"UTILITY.DAT", catalogue_of({{"set", "SET.DAT"}})}},
     .problems =
         {"set.txt:1: note: holds one line of texts separated by \";\", so \";\" is taken to end "
          "each "
          "row; give --row-separator=TEXT to say otherwise"},
     .rows_read = 3},
    {.name = "a study set's default export: a comma in each card, a semicolon after it",
     .table = "set.csv",
     .content = "hola,hello;adi\u00F3s,goodbye;gracias,thank you;",
     .after = {{"SET.DAT",
                "PROMPT\nANSWER\n3\nhola\nhello\nadi\u00F3s\ngoodbye\ngracias\nthank you\n"},
               {"UTILITY.DAT", catalogue_of({{"set", "SET.DAT"}})}},
     .problems = {"set.csv:1: note: holds one line of texts separated by \";\", so \";\" is taken "
                  "to end each row; give --row-separator=TEXT to say otherwise"},
     .rows_read = 3},
    {.name = "a spreadsheet's \"sep=\" line names the separator and is no row",
     .table = "sep.csv",
     .content = "sep=;\r\nWord;Meaning\r\nuno;one, the first\r\n",
     .options = [](ImportOptions& o) { o.header = true; },
     .after = {{"SEP.DAT", "Word\nMeaning\n1\nuno\none, the first\n"},
               {"UTILITY.DAT", catalogue_of({{"sep", "SEP.DAT"}})}},
     .rows_read = 1},
    {.name = "a field of no-break spaces alone is empty",
     .table = "blank.csv",
     .content = "uno,one\n\u00A0\u00A0,invisible\ndos,\u2003\n",
     .after = {{"BLANK.DAT", "PROMPT\nANSWER\n1\nuno\none\n"},
               {"UTILITY.DAT", catalogue_of({{"blank", "BLANK.DAT"}})}},
     .problems = {"blank.csv:2: warning: has an empty prompt, so it is left out",
                  "blank.csv:3: warning: has an empty answer, so it is left out"},
     .rows_read = 3},
    {.name = "a row with more columns than the rest is named",
     .table = "wide.csv",
     .content = "one,uno\ntwo, three, four,numbers\nfive,cinco\n",
     .after = {{"WIDE.DAT", "PROMPT\nANSWER\n3\none\nuno\ntwo\nthree\nfive\ncinco\n"},
               {"UTILITY.DAT", catalogue_of({{"wide", "WIDE.DAT"}})}},
     .problems = {"wide.csv:2: warning: has 4 columns where most rows have 2, so a separator may "
                  "stand unquoted in a field; only the first two are read; put the field in "
                  "double quotes"},
     .rows_read = 3},
    {.name = "a row repeated exactly is left out once, a prompt repeated with another answer named",
     .table = "pets.csv",
     .content = "perro,dog\ngato,cat\nperro,dog\ngato,kitten\n",
     .after = {{"PETS.DAT", "PROMPT\nANSWER\n3\nperro\ndog\ngato\ncat\ngato\nkitten\n"},
               {"UTILITY.DAT", catalogue_of({{"pets", "PETS.DAT"}})}},
     .problems = {"pets.csv:3: warning: repeats line 1 exactly, so it is left out",
                  "pets.csv:4: warning: the prompt \"gato\" stands on line 2 too, with another "
                  "answer; the learner cannot tell the two apart; reword one, or join the answers"},
     .rows_read = 4},
    {.name = "a sound alone is named as such; a title too wide from the table's name says --title",
     .table = "spanish-verbs-of-the-second-conjugation.csv",
     .content = "[sound:hola.mp3],hello\nuno,[sound:one.mp3]\ndos,two\n",
     .after = {{"SPANISH_VERBS_OF_THE_SECOND_CONJUGATION.DAT", "PROMPT\nANSWER\n1\ndos\ntwo\n"},
               {"UTILITY.DAT", catalogue_of({{"spanish-verbs-of-the-second-conjugation",
                                              "SPANISH_VERBS_OF_THE_SECOND_CONJUGATION.DAT"}})}},
     .problems = {"spanish-verbs-of-the-second-conjugation.csv: warning: title is 39 columns wide; "
                  "the menu shows 31, so shorten it; it comes from the table's name; give a "
                  "shorter one with --title=TEXT",
                  "spanish-verbs-of-the-second-conjugation.csv:1: warning: its prompt is a sound "
                  "only, which a terminal cannot play, so it is left out",
                  "spanish-verbs-of-the-second-conjugation.csv:2: warning: its answer is a sound "
                  "only, which a terminal cannot play, so it is left out"},
     .rows_read = 3},
    {.name = "a custom separator between columns and rows, named",
     .table = "custom.txt",
     .content = "hola - hello//adios - good\nbye//",
     .options =
         [](ImportOptions& o) {
             // The spaces belong to the separator, so the hyphen is matched with one on either
             // side.
             o.separator = " - ";
             // With rows ended by this text, a line break is no longer the end of a row: "good"
             // and "bye" stay in one field and are joined by a space. The separator at the very
             // end starts no third row, hence 2 rows read.
             o.row_separator = "//";
         },
     .after = {{"CUSTOM.DAT", "PROMPT\nANSWER\n2\nhola\nhello\nadios\ngood bye\n"},
               {"UTILITY.DAT", catalogue_of({{"custom", "CUSTOM.DAT"}})}},
     .rows_read = 2},
    {.name = "a custom separator, not named: the refusal says what to give",
     .table = "custom.txt",
     .content = "hola - hello\nadios - goodbye\n",
     .failure =
         "custom.txt:1: no row has a second column (this one reads \"hola - hello\"); if a text "
         "other than a tab, comma, semicolon or pipe parts the prompt from the answer, name it "
         "with --separator=TEXT; nothing was written",
     .rows_read = 0},
    {.name = "header lines name the separator in words",
     .table = "words.txt",
     .content = "#separator:Pipe\n#columns:Word|Meaning\none, two|un, deux\n",
     .after = {{"WORDS.DAT", "Word\nMeaning\n1\none, two\nun, deux\n"},
               {"UTILITY.DAT", catalogue_of({{"words", "WORDS.DAT"}})}},
     .rows_read = 1},
    {.name = "45 rows make three even quizzes after the entries there were",
     .table = "many.csv",
     .content = rows(45),
     .options = [](ImportOptions& o) { o.title = "Many"; },
     .before = {{"UTILITY.DAT", "Mine\nkept\n1\n\" Old, one\",OLD.DAT\n7\n"}},
     .after = {{"MANY-1.DAT", quiz_of(1, 15)},
               {"MANY-2.DAT", quiz_of(16, 30)},
               {"MANY-3.DAT", quiz_of(31, 45)},
               {"UTILITY.DAT",
                "Mine\nkept\n4\n\" Old, one\",OLD.DAT\nMany 1/3,MANY-1.DAT\nMany 2/3,MANY-2.DAT\n"
                "Many 3/3,MANY-3.DAT\n0\n"}},
     .rows_read = 45},
    {.name = "--limit takes the first rows and says which it left, counting none of spaces",
     .table = "many.csv",
     .content = rows(45) + " ,\u00A0\n\n",
     .options = [](ImportOptions& o) { o.limit = 20; },
     .after = {{"MANY.DAT", quiz_of(1, 20)}, {"UTILITY.DAT", catalogue_of({{"many", "MANY.DAT"}})}},
     .problems =
         {"many.csv:21: note: this row and the 24 rows after it are left out by --limit=20"},
     .rows_read = 45},
    {.name = "rows it cannot use are reported, and texts too wide cut to what the board shows",
     .table = "odd.csv",
     .content =
         "lonely\n,no prompt\nno answer,\nA prompt longer than "
         "twenty,ok\n\u65E5\u672C\u8A9E\u306E\u6587\u5B57\u3092\u5341\u4E8C\u5B57\u3067\u3059,"
         "wide\nfine,good\n",
     .after = {{"ODD.DAT",
                "PROMPT\nANSWER\n3\nA prompt longer than\nok\n"
                "\u65E5\u672C\u8A9E\u306E\u6587\u5B57\u3092\u5341\u4E8C\u5B57\nwide\nfine\ngood\n"},
               {"UTILITY.DAT", catalogue_of({{"odd", "ODD.DAT"}})}},
     .problems =
         {"odd.csv:1: warning: has one column; a row needs a prompt and then an answer, so it is "
          "left out",
          "odd.csv:2: warning: has an empty prompt, so it is left out",
          "odd.csv:3: warning: has an empty answer, so it is left out",
          "odd.csv:4: warning: prompt is 27 columns wide; the board shows 20, so it is cut to "
          "those",
          "odd.csv:5: warning: prompt is 24 columns wide; the board shows 20, so it is cut to "
          "those"},
     .rows_read = 6},
    {.name = "a field of two million characters is cut to what the board shows, so that the "
             "quiz stays one the program reads",
     .table = "long.csv",
     .content = "word," + std::string(2000000, 'a') + "\n",
     .after = {{"LONG.DAT", "PROMPT\nANSWER\n1\nword\n" + std::string(19, 'a') + "\n"},
               {"UTILITY.DAT", catalogue_of({{"long", "LONG.DAT"}})}},
     .problems = {"long.csv:1: warning: answer is 2000000 bytes long; the board shows 19 columns, "
                  "so it is cut to those"},
     .rows_read = 1},
    {.name = "a Markdown cell longer than a MiB is kept to its first, and cut to what the board "
             "shows, its length said",
     .table = "long.md",
     .content = "| word | meaning |\n|---|---|\n| hola | \u00e9" +
                std::string(MOST_FIELD_BYTES + 10, 'a') + " |\n",
     .after = {{"LONG.DAT", "word\nmeaning\n1\nhola\n\u00e9" + std::string(18, 'a') + "\n"},
               {"UTILITY.DAT", catalogue_of({{"long", "LONG.DAT"}})}},
     .problems = {"long.md: note: is a Markdown table: its first row names the columns",
                  "long.md:3: warning: answer is 1048588 bytes long; the board shows 19 columns, "
                  "so it is cut to those"},
     .rows_read = 1},
    {.name = "JSON whose number is larger than any a spreadsheet holds: that card alone is left "
             "out, named by its line",
     .table = "sizes.json",
     .content = "[\n  [\"one\", 1e400],\n  [\"two\", 2.50],\n  [\"three\", -1e999],\n"
                "  [\"four\", 1e-400],\n  [\"five\", \"1e400\"]\n]\n",
     .after = {{"SIZES.DAT", "PROMPT\nANSWER\n3\ntwo\n2.50\nfour\n1e-400\nfive\n1e400\n"},
               {"UTILITY.DAT", catalogue_of({{"sizes", "SIZES.DAT"}})}},
     .problems = {"sizes.json: note: is a JSON list of lists: each a row",
                  "sizes.json:2: warning: holds the number 1e400, larger than any a spreadsheet "
                  "holds, so it is left out",
                  "sizes.json:4: warning: holds the number -1e999, larger than any a spreadsheet "
                  "holds, so it is left out"},
     .rows_read = 5},
    {.name = "control bytes in a field are dropped, tabs become spaces",
     .table = "bytes.csv",
     .content = std::string("o\0n\x07"
                            "e,\"un\tdeux\"\n",
                            16),
     .after = {{"BYTES.DAT", "PROMPT\nANSWER\n1\none\nun deux\n"},
               {"UTILITY.DAT", catalogue_of({{"bytes", "BYTES.DAT"}})}},
     .rows_read = 1},
    {.name = "more quizzes than the catalogue has room for: how many, and what to do",
     .table = "big.csv",
     .content = rows(70),
     .before = {{"UTILITY.DAT",
                 "Mine\nkept\n10\n" +
                     std::string("A,A.DAT\nB,B.DAT\nC,C.DAT\nD,D.DAT\nE,E.DAT\n"
                                 "F,F.DAT\nG,G.DAT\nH,H.DAT\nI,I.DAT\nJ,J.DAT\n0\n")}},
     .failure =
         "big.csv: its 70 items need 4 quizzes of at most 20, and UTILITY.DAT has 2 entries free "
         "of "
         "12; nothing was written. To go on, give --limit=40 to import its first 40 rows, split "
         "the "
         "table, or import into another folder",
     .rows_read = 0},
    {.name = "a 13th entry is refused",
     .table = "one.csv",
     .content = "a,b\n",
     .before = {{"UTILITY.DAT", twelve_entries()}},
     .failure =
         "one.csv: its 1 item needs 1 quiz of at most 20, and UTILITY.DAT has 0 entries free of "
         "12; "
         "nothing was written. To go on, import into another folder, or take entries out of "
         "UTILITY.DAT",
     .rows_read = 0},
    {.name = "an existing quiz file is refused",
     .table = "one.csv",
     .content = "a,b\n",
     .before = {{"ONE.DAT", "mine\n"}},
     .failure =
         "ONE.DAT: exists already; nothing was written. Give --force to replace it, or import "
         "into another folder",
     .rows_read = 0},
    {.name = "with --force it is replaced, and its entry keeps its place",
     .table = "one.csv",
     .content = "a,b\n",
     .options =
         [](ImportOptions& o) {
             // Without this the existing ONE.DAT would stop the import, as the case before this
             // one shows.
             o.force = true;
             // The catalogue already has ONE.DAT under the title "First". The entry is expected to
             // take the new title in the same place, ahead of "Second", and not to be added again
             // at the end.
             o.title = "New title";
         },
     .before = {{"ONE.DAT", "mine\n"},
                {"UTILITY.DAT", "c\nd\n2\nFirst,ONE.DAT\nSecond,TWO.DAT\n0\n"}},
     .after = {{"ONE.DAT", "PROMPT\nANSWER\n1\na\nb\n"},
               {"UTILITY.DAT", "c\nd\n2\nNew title,ONE.DAT\nSecond,TWO.DAT\n0\n"}},
     .rows_read = 1},
    {.name = "a table with no usable row is refused",
     .table = "empty.csv",
     .content = "\n only,\n\n",
     .failure =
         "empty.csv: holds no row with a prompt and an answer; its one row, on line 2, has an "
         "empty answer; nothing was written",
     .rows_read = 0},
    {.name = "a catalogue the program refuses is left alone",
     .table = "one.csv",
     .content = "a,b\n",
     .before = {{"UTILITY.DAT", "c\nd\nmany\n"}},
     .failure =
         "UTILITY.DAT:3: the number of quizzes is not a number: \"many\"; mend the catalogue "
         "first, as nothing was written",
     .rows_read = 0},
    {.name = "a catalogue in lower case is named, not hidden",
     .table = "one.csv",
     .content = "a,b\n",
     .before = {{"utility.dat", "c\nd\n1\nOld,OLD.DAT\n0\n"}},
     .failure =
         "utility.dat: is a catalogue under another letter case, which the program never reads "
         "(it opens UTILITY.DAT); rename it UTILITY.DAT and import again; nothing was written",
     .rows_read = 0},
};

// A case as gtest names it in its messages.
void PrintTo(const TableCase& c, std::ostream* out) {
    *out << c.name;
}

// A case's words as a test's name: "a spreadsheet's CSV" runs as ASpreadsheetSCsv.
std::string case_name(const ::testing::TestParamInfo<TableCase>& info) {
    // The allowed characters are kept and the rest are dropped, each gap between words being shown
    // by a capital: "--limit takes the first" becomes LimitTakesTheFirst.
    std::string name;
    // Begins as true so that the first letter is raised even where the name does not open with a
    // separator.
    bool start = true;
    for (char c : std::string(info.param.name)) {
        // The ranges are written out so that the result does not depend on the locale, and so that
        // a byte above 7F, which may be negative as a char, can be compared without harm and
        // counts as a separator.
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The condition of the choice is the whole chain of tests, so a capital or a digit at the
        // start of a word is added as it is.
        if (word) name += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        // A digit counts as part of a word, so a letter straight after one is not raised: "13th"
        // stays 13th. Of several separators in a row, the later ones change nothing.
        start = !word;
    }
    return name;
}

}  // namespace

// Joins the fixture the other tests use with a parameter, so a case runs in the same surroundings
// as a test written out by hand.
class TablesAsTheirToolsWriteThem : public HeadlessTest,
                                    public ::testing::WithParamInterface<TableCase> {};

// The prefix makes the full names begin with ImportTest/, so a filter of ImportTest* picks these
// cases together with the single tests of that fixture.
INSTANTIATE_TEST_SUITE_P(ImportTest, TablesAsTheirToolsWriteThem, ::testing::ValuesIn(TABLE_CASES),
                         case_name);

// Runs one case in two parts. The import itself sits in a try block that records either its report
// or its refusal; what it left in the folder is judged afterwards, since that is compared for a
// refusal too.
TEST_P(TablesAsTheirToolsWriteThem, GiveTheirQuizzesAndReport) {
    const TableCase& c = GetParam();
    // The earlier files must be there before the import, because the refusals and the order of the
    // entries depend on them.
    for (const auto& [name, content] : c.before) write_file(name, content);
    // A case gives its table in one of two ways, and the function wins where there is one.
    // Archives are made here, inside the test that needs them.
    write_file(c.table, c.made ? c.made() : c.content);
    ImportOptions options;
    options.table = c.table;
    c.options(options);
    // Declared outside the try block, because it is compared after it, once it is known that no
    // refusal was expected.
    std::vector<std::string> problems;
    try {
        ImportResult result = import_table(options);
        // Reached when the import goes through. For a case that expects a refusal the comparison
        // fails and prints the message that should have come.
        EXPECT_EQ(c.failure, "");
        // text_line() is the problem as the report shows it, with the table's name, the line where
        // there is one, and the severity, so a wrong line number fails the case as surely as a
        // wrong word.
        for (const Problem& problem : result.problems) problems.push_back(problem.text_line());
        // Every row accounted for: written, or listed as left out.
        int items = std::accumulate(result.item_counts.begin(), result.item_counts.end(), 0);
        // Checked apart from the sum below, which would still balance if a row were missed on both
        // sides.
        EXPECT_EQ(result.rows_read, c.rows_read);
        // The four ways a row can end: used, named among those left out, past --limit, or left out
        // and merely counted once the report has grown too long. A row in two of them, or in none,
        // breaks the sum.
        EXPECT_EQ(result.rows_read, result.rows_kept + static_cast<int>(result.left_out.size()) +
                                        result.beyond_limit + result.left_out_unnamed);
        // At least one item comes from each row kept, and a cloze note can give several: in the
        // cloze case 4 of the 5 rows are kept and make 6 items, since two of the notes have two
        // gaps.
        EXPECT_LE(result.rows_kept, items);
    } catch (const Failure& failure) {
        // Compares the whole message. Where the case expects success, its failure is empty, so the
        // unexpected refusal is printed by this comparison.
        EXPECT_EQ(failure.what(), c.failure);
    }
    if (!c.failure.empty()) {
        // A refusal must come before the first write. The table is left out of the comparison, as
        // is the record of imports, and so the folder has to equal what the case put there.
        EXPECT_EQ(folder_files(c.table), c.before) << "nothing is written";
        // Nothing more to look at after a refusal: a folder that held no catalogue still has none
        // to load.
        return;
    }
    // The order counts as well as the words.
    EXPECT_EQ(problems, c.problems);
    // The whole folder is compared, so a quiz file too many fails the case just as a wrong one
    // does, and the case must list each earlier file that is to remain.
    EXPECT_EQ(folder_files(c.table), c.after);
    // What it leaves, the program plays and the checker passes.
    Catalogue catalogue;
    load_catalogue(catalogue);
    // Entries are numbered from 1, so the count itself is the last valid number.
    for (int i = 1; i <= catalogue.count; ++i) {
        const std::string& name = catalogue.entry(i).file_name;
        // The case with --force has TWO.DAT in its catalogue and no such file in its folder.
        // Without this test the loader would be sent after a quiz that was not there to begin
        // with.
        if (!fs::exists(name)) continue;  // an entry the folder had before
        Quiz quiz;
        load_quiz(name, quiz);
    }
    // The checker looks at the whole folder, so it is asked where the import wrote all of it. A
    // catalogue given beforehand can name a quiz the case does not make, such as OLD.DAT. Warnings
    // are allowed here, as some cases produce them on purpose.
    if (c.before.empty()) {
        EXPECT_EQ(check_folder(".").count(Severity::error), 0);
    }
}

// The sample quizzes exported as a bank, in each format, and the bank imported again: the same
// quizzes, titles, headings and items, in the same order.
TEST_F(ImportTest, AnExportedBankImportsAsTheSameQuizzes) {
    const std::string samples = QUORVANE_SAMPLES;
    Catalogue original;
    load_catalogue(original, stop_at_errors(), samples + "/UTILITY.DAT");
    // With a single quiz the order could not be wrong, and with none the loops below would check
    // nothing, so the samples are required to hold at least two.
    ASSERT_GT(original.count, 1);
    // The bank's name goes with its format, since the importer is given no other word of which one
    // it is reading.
    for (auto [format, bank] : {std::pair{BankFormat::gift, "bank.gift"},
                                std::pair{BankFormat::moodle_xml, "bank.xml"}}) {
        std::FILE* out = std::fopen(bank, "wb");
        // Stops the test here, as the calls below would otherwise use a null stream.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(run_export(samples, format, out), 0);
        // Closed before the import opens the same file: until then part of the bank may still be
        // in the stream's buffer, and the importer would read it cut short.
        std::fclose(out);
        // Both banks have the stem BANK, so in one folder the second import would meet the quiz
        // files of the first. The folder is not created here; the import has to make it.
        const std::string folder = std::string("from-") + bank;
        ImportOptions options;
        options.table = bank;
        options.folder = folder;
        ImportResult result = import_table(options);
        // Notes are expected, since a bank is announced as one. A warning would mean that the
        // exporter wrote something its own importer had to leave out or cut.
        EXPECT_TRUE(std::none_of(result.problems.begin(), result.problems.end(),
                                 [](const Problem& p) { return p.severity != Severity::note; }))
            << bank;
        Catalogue imported;
        load_catalogue(imported, stop_at_errors(), folder + "/UTILITY.DAT");
        // Ends the test on a difference, because the loop below uses the original's count to
        // number the imported entries.
        ASSERT_EQ(imported.count, original.count) << bank;
        for (int i = 1; i <= original.count; ++i) {
            // Compared by place, so two quizzes that changed places fail here even though both are
            // present.
            EXPECT_EQ(imported.entry(i).title, original.entry(i).title) << bank;
            Quiz before, after;
            // File names are not compared, as an import names its quizzes after the bank. Each
            // catalogue is asked for the name of its own file, in its own folder.
            load_quiz(samples + "/" + original.entry(i).file_name, before);
            load_quiz(folder + "/" + imported.entry(i).file_name, after);
            EXPECT_EQ(after.heading_left, before.heading_left) << bank << " " << i;
            EXPECT_EQ(after.heading_right, before.heading_right) << bank << " " << i;
            // Has to hold before the items are compared, since the loop runs to the count of the
            // sample and reads the same number from the imported quiz.
            ASSERT_EQ(after.item_count, before.item_count) << bank << " " << i;
            for (int k = 1; k <= before.item_count; ++k) {
                EXPECT_EQ(after.item(k).prompt, before.item(k).prompt) << bank << " " << i;
                EXPECT_EQ(after.item(k).answer, before.item(k).answer) << bank << " " << i;
            }
        }
    }
}

// Two questions of a bank that share a pair, or a prompt: each quiz has it, as each question
// did, and neither is a repeat; within one question, a repeat is still left out.
TEST_F(ImportTest, APairInTwoQuestionsOfABankIsInBoth) {
    // The first question gives France and Paris twice, and the second gives that pair again. Spain
    // has Madrid in the first question and Seville in the third, which within one table would draw
    // a warning about a prompt with two answers.
    write_file("shared.gift",
               "::One::{=France -> Paris =Spain -> Madrid =France -> Paris}\n\n"
               "::Two::{=France -> Paris =Peru -> Lima}\n\n::Three::{=Spain -> Seville}\n");
    ImportOptions options;
    options.table = "shared.gift";
    ImportResult result = import_table(options);
    // Three pairs less one repeat make 2, then 2, then 1. Were repeats looked for across the whole
    // bank, the second quiz would have one item.
    EXPECT_EQ(result.item_counts, (std::vector<int>{2, 2, 1}));
    // The single row left out is the repeat inside the first question.
    EXPECT_EQ(result.left_out.size(), 1U);
    // Shows that the shared pair is in the second quiz itself, and in first place, where its
    // question has it.
    EXPECT_EQ(contents("SHARED-2.DAT"), "PROMPT\nANSWER\n2\nFrance\nParis\nPeru\nLima\n");
    // Looks for part of the wording used when a prompt stands on two lines with different answers.
    // The search is by text because that is what distinguishes this warning from others.
    EXPECT_TRUE(std::none_of(result.problems.begin(), result.problems.end(), [](const Problem& p) {
        return p.text.find("too, with another answer") != std::string::npos;
    }));
}

// A bank of a great many questions of other kinds: each counted as left out, the first thousand
// named, so that the messages cost no more than the bank.
TEST_F(ImportTest, ABankOfManyOtherQuestionsNamesAThousandAndCountsTheRest) {
    // One usable question comes first, so the import has something to write and succeeds; a bank
    // of other kinds alone would have no row to use.
    std::string bank = "::Pairs::{=a -> b =c -> d}\n\n";
    for (int k = 0; k < 1500; ++k) bank += "Q" + std::to_string(k) + "{T}\n\n";
    write_file("many.gift", bank);
    ImportOptions options;
    options.table = "many.gift";
    ImportResult result = import_table(options);
    // The 2 pairs of the first question and 1500 true-false questions, each of which counts as one
    // row.
    EXPECT_EQ(result.rows_read, 1502);
    EXPECT_EQ(result.rows_kept, 2);
    // About 500 of these rows have no line of their own in the report, so the sum holds only with
    // the count of those left out unnamed.
    EXPECT_EQ(result.rows_read, result.rows_kept + static_cast<int>(result.left_out.size()) +
                                    result.beyond_limit + result.left_out_unnamed);
    auto named = std::count_if(result.problems.begin(), result.problems.end(),
                               [](const Problem& p) { return p.severity == Severity::warning; });
    // A thousand warnings by name and room for one more line that sums up the rest.
    EXPECT_LE(named, 1001);
    EXPECT_GE(named, 1000);
}

// A bank's questions are quizzes of their own: the author is told how many its questions need,
// and the --limit that takes the first twelve. Past the first 4096 questions, a bank's are
// counted alone, so that its memory stays with its text: reached, they are named by the line of
// the first; after --limit's rows, they are among the rows left out.
TEST_F(ImportTest, ABankOfManyQuestionsIsToldWhatFitsAndCountedPastWhatIsKept) {
    auto bank = [](int questions) {
        std::string text;
        for (int k = 0; k < questions; ++k)
            text += "::Q" + std::to_string(k) + "::{=a" + std::to_string(k) +
                    " -> b =c -> d =e -> f}\n\n";
        return text;
    };
    struct Case {
        int questions;
        // Without a value the import is run as if --limit had not been given.
        std::optional<int> limit;
        const char* said;  // in the refusal, or "" where the import goes through
        // Looked at where the import succeeds: 300 - 36 = 264 for the first limit. In the refused
        // cases it is 0 and not read.
        int rows_beyond;
    } cases[] = {
        {100, std::nullopt, "its 300 items need 100 quizzes of at most 20", 0},
        {100, std::nullopt, "give --limit=36 to import its first 36 rows", 0},
        {100, 36, "", 264},
        {4100, std::nullopt,
         "many.gift:8193: this matching question and the 3 questions after it are past the first "
         "4096",
         0},
        {4100, 9, "", 4100 * 3 - 9},
    };
    for (const Case& c : cases) {
        // The first two cases differ neither in size nor in limit, so the trace adds the words
        // searched for to tell them apart.
        SCOPED_TRACE(std::to_string(c.questions) + " " + c.said);
        write_file("many.gift", bank(c.questions));
        ImportOptions options;
        options.table = "many.gift";
        // Keeps the folder free of quizzes, so a case does not meet those of the one before it,
        // and the limits can be tried on a fresh catalogue of 12 free entries.
        options.dry_run = true;
        options.limit = c.limit;
        // An empty text marks the cases that must succeed; a refusal in one of those would leave
        // the test as an exception and be reported by gtest.
        if (*c.said != '\0') {
            try {
                import_table(options);
                // Placed after the call that should have thrown, so getting here is itself the
                // failure.
                ADD_FAILURE() << "imported";
            } catch (const Failure& failure) {
                EXPECT_NE(std::string(failure.what()).find(c.said), std::string::npos)
                    << failure.what();
            }
            continue;
        }
        ImportResult result = import_table(options);
        // Three rows make one quiz, so a limit of 36 gives 12 quizzes, as many as a catalogue has
        // room for, and a limit of 9 gives 3.
        EXPECT_EQ(result.item_counts.size(), c.limit == 36 ? 12U : 3U);
        EXPECT_EQ(result.beyond_limit, c.rows_beyond);
        // Holds for the bank of 4100 too: its rows past the first 4096 questions are not kept, and
        // still each is counted, 12300 together.
        EXPECT_EQ(result.rows_read, c.questions * 3);
    }
}

// The signs each bank's format keeps for itself, and a quiz the program refuses.
TEST_F(ImportTest, AnExportEscapesWhatItsFormatReservesAndRefusesABrokenQuiz) {
    // The colon and the braces have a meaning in GIFT, and the ampersand and angle brackets in
    // XML. The title is written separately from the items, so it has to be escaped in its own
    // right.
    write_file("UTILITY.DAT", catalogue_of({{"Signs: {a} & <b>", "S.DAT"}}));
    // Between them the two items hold =, #, braces, ~ and a backslash, which GIFT keeps for
    // itself, and a text that looks like HTML. "<i>&amp;</i>" has to come back letter for letter:
    // with its tags removed and its reference decoded it would be a lone ampersand.
    write_file("S.DAT", "L\nR\n2\na=b #1\n{x} ~y\n<i>&amp;</i>\nc\\d\n");
    for (auto [format, bank] : {std::pair{BankFormat::gift, "signs.gift"},
                                std::pair{BankFormat::moodle_xml, "signs.xml"}}) {
        std::FILE* out = std::fopen(bank, "wb");
        EXPECT_EQ(run_export(".", format, out), 0);
        std::fclose(out);
        ImportOptions options;
        options.table = bank;
        // Separate folders, as the two banks share the stem SIGNS and the second import would
        // otherwise be refused over the first one's quiz.
        options.folder = std::string("from-") + bank;
        import_table(options);
        // The expected text is the one written to S.DAT above, so the comparison is with the
        // source and not with some intermediate form. The file is found by the stem, since the
        // bank's name decides it.
        EXPECT_EQ(contents(options.folder + "/" + quiz_stem(bank) + ".DAT"),
                  "L\nR\n2\na=b #1\n{x} ~y\n<i>&amp;</i>\nc\\d\n")
            << bank;
        Catalogue imported;
        load_catalogue(imported, stop_at_errors(), options.folder + "/UTILITY.DAT");
        EXPECT_EQ(imported.entry(1).title, "Signs: {a} & <b>") << bank;
    }
    // The heading promises 3 items and one follows. The catalogue from the beginning of the test
    // still names this quiz, so the export comes upon it.
    write_file("S.DAT", "L\nR\n3\na\nb\n");
    std::FILE* out = std::tmpfile();
    EXPECT_THROW(run_export(".", BankFormat::gift, out), Failure);
    // The position of the stream shows whether a single byte was written before the refusal. A
    // bank cut off halfway could be mistaken for a whole one, so the quizzes have to be read
    // before writing begins.
    EXPECT_EQ(std::ftell(out), 0) << "nothing is written";
    std::fclose(out);
}

// Learners who leave start MAINMENU: an import into a folder without one says so.
TEST_F(ImportTest, TheReportSaysWhenTheFolderHasNoSuccessor) {
    write_file("t.csv", "a,b\n");
    // The first part of the report is the same in each round: one row, one item, one quiz. The
    // line about MAINMENU follows it or is missing.
    const std::string report_lines =
        "T.DAT: 1 item\nUTILITY.DAT: written\nt.csv: 1 row read: 1 item written in 1 quiz, 0 rows "
        "left out\n";
    // As --check says it: none here (nor on PATH), one that cannot be run, one that can.
    const std::string none =
        "MAINMENU: warning: is missing here and on PATH, so learners who leave will see an error; "
        "copy the sample MAINMENU into the folder, or write one (see the manual page)\n";
    // The file is there and lacks the permission to run, which calls for other advice than a
    // missing file does.
    const std::string unrunnable =
        "MAINMENU: warning: cannot be run, so learners who leave will see an error; make it "
        "runnable: chmod 755 MAINMENU (or 750 for the class's group)\n";
    int round = 0;
    // The order of the three matters, because each state is made from the one before: no MAINMENU,
    // then one written without the right to run, then the same file with that right added. The
    // first also needs there to be no MAINMENU on PATH.
    for (const std::string& expected : {none, unrunnable, std::string()}) {
        // A table changed each time, so that each import writes.
        write_file("t.csv", "a,b" + std::to_string(++round) + "\n");
        // A newly written file has no execute permission, which is what this round needs.
        if (expected == unrunnable) write_file("MAINMENU", "#!/bin/sh\n");
        // The empty text stands for a report with nothing after its usual lines. The permission is
        // added to those the file has, so it stays readable and writable.
        if (expected.empty())
            std::filesystem::permissions("MAINMENU", std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        ImportOptions options;
        options.table = "t.csv";
        // From the second round on, T.DAT exists from the round before.
        options.force = true;
        std::FILE* out = std::tmpfile();
        // Kept apart from the report, so anything written to it would not be mistaken for report
        // lines.
        std::FILE* errors = std::tmpfile();
        EXPECT_EQ(run_import(options, out, errors), 0);
        // The stream stands at its end after the import wrote to it; reading from there would give
        // an empty report.
        std::rewind(out);
        char text[1024] = {};
        // Reads at most 1023 bytes, more than these reports need, and takes the length from fread.
        // A longer report would be cut here and fail the comparison.
        std::string report(text, std::fread(text, 1, sizeof text - 1, out));
        std::fclose(out);
        std::fclose(errors);
        EXPECT_EQ(report, report_lines + expected);
    }
}

// A table imported again with --force replaces the quizzes it made before, whether it grew or
// shrank, and leaves every other entry where it stood; another table whose name gives the same
// stem gets quizzes of its own.
TEST_F(ImportTest, ImportingATableAgainReplacesOnlyItsOwnQuizzes) {
    // An entry from outside the imports, placed first. It has to keep its place and its file
    // through all six steps.
    write_file("UTILITY.DAT", catalogue_of({{"Before", "BEFORE.DAT"}}));
    write_file("BEFORE.DAT", "L\nR\n1\na\nb\n");
    // The steps build on one another in one folder, so their order is part of the test. At 20
    // items to a quiz, 41 rows need 3 quizzes, 39 need 2 and 61 need 4, which has the table made,
    // shrunk and then grown. The two names without a Latin letter both come to the stem QUIZ, so
    // the second is expected as QUIZ_2.DAT.
    struct Step {
        const char* table;
        std::string content;
        bool force;
        std::vector<std::pair<std::string, std::string>> entries;  // the catalogue after
        // Names the quizzes the table no longer needs: going from 41 rows to 39 leaves LISTA-3.DAT
        // over.
        std::vector<std::string> removed;
    } steps[] = {
        {"lista.csv",
         rows(41),
         false,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/3", "LISTA-1.DAT"},
          {"lista 2/3", "LISTA-2.DAT"},
          {"lista 3/3", "LISTA-3.DAT"}},
         {}},
        {"\u65E5\u672C\u8A9E.csv",
         "a,b\n",
         false,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/3", "LISTA-1.DAT"},
          {"lista 2/3", "LISTA-2.DAT"},
          {"lista 3/3", "LISTA-3.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"}},
         {}},
        {"\u4E2D\u6587.csv",
         "c,d\n",
         false,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/3", "LISTA-1.DAT"},
          {"lista 2/3", "LISTA-2.DAT"},
          {"lista 3/3", "LISTA-3.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {}},
        {"lista.csv",
         rows(39),
         true,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/2", "LISTA-1.DAT"},
          {"lista 2/2", "LISTA-2.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {"LISTA-3.DAT"}},
        {"\u4E2D\u6587.csv",
         "e,f\n",
         true,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/2", "LISTA-1.DAT"},
          {"lista 2/2", "LISTA-2.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {}},
        {"lista.csv",
         rows(61),
         true,
         {{"Before", "BEFORE.DAT"},
          {"lista 1/4", "LISTA-1.DAT"},
          {"lista 2/4", "LISTA-2.DAT"},
          {"lista 3/4", "LISTA-3.DAT"},
          {"lista 4/4", "LISTA-4.DAT"},
          {"\u65E5\u672C\u8A9E", "QUIZ.DAT"},
          {"\u4E2D\u6587", "QUIZ_2.DAT"}},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.table) + (step.force ? " with --force" : ""));
        write_file(step.table, step.content);
        ImportOptions options;
        options.table = step.table;
        options.force = step.force;
        ImportResult result = import_table(options);
        // The catalogue is compared whole, which fixes where new entries go: in the last step
        // LISTA-3 and LISTA-4 stand after LISTA-2, ahead of the other tables' quizzes, and not at
        // the end.
        EXPECT_EQ(contents("UTILITY.DAT"), catalogue_of(step.entries));
        EXPECT_EQ(result.removed, step.removed);
        // The report saying a file was removed is not enough; the folder has to agree. The last
        // step then makes LISTA-3.DAT again.
        for (const std::string& removed : step.removed) EXPECT_FALSE(fs::exists(removed));
    }
    // The second Japanese-named table was imported once, and later steps with --force used a table
    // that gives the same stem. This quiz still holds the first table's pair.
    EXPECT_EQ(contents("QUIZ.DAT"), "PROMPT\nANSWER\n1\na\nb\n")
        << "another table's quiz is left alone";
    // Replaced under the name it was given first: the content is that of the later import, e and
    // f, where the earlier one had c and d.
    EXPECT_EQ(contents("QUIZ_2.DAT"), "PROMPT\nANSWER\n1\ne\nf\n");
    EXPECT_EQ(contents("BEFORE.DAT"), "L\nR\n1\na\nb\n");
    // The same table again, unchanged, changes nothing and needs no --force; changed, its own
    // quiz is not replaced without --force either.
    ImportOptions again;
    // The file still holds the 61 rows of the last step, so this import finds what it would write
    // already in place.
    again.table = "lista.csv";
    EXPECT_TRUE(import_table(again).unchanged);
    // One row more is enough for the content to differ. The number of quizzes stays at 4, so the
    // refusal rests on the changed content and not on the names.
    write_file("lista.csv", rows(62));
    EXPECT_THROW(import_table(again), Failure);
}

// A table of many faulty rows is told of by its first thousand problems, and the rest in one
// line that still counts them: every row is accounted for.
TEST_F(ImportTest, ProblemsPastTheFirstThousandAreCountedInOneLine) {
    // The first row is the one that can be used; without it the table would be refused for having
    // none. It also puts faulty row k on line k + 1.
    std::string table = "p0,a0\n";
    for (int k = 1; k <= 1500; ++k) table += "p" + std::to_string(k) + ",\n";
    write_file("faulty.csv", table);
    ImportOptions options;
    options.table = "faulty.csv";
    ImportResult result = import_table(options);
    // Checked before the two accesses below, which would read past the end of a shorter list.
    ASSERT_EQ(result.problems.size(), 1001u);
    EXPECT_EQ(result.problems[999].text_line(),
              "faulty.csv:1001: warning: has an empty answer, so it is left out");
    // Takes the line of the first problem it stands for. Of 1500 faulty rows 1000 are named, so
    // 500 remain: this one and the 499 after it.
    EXPECT_EQ(result.problems[1000].text_line(),
              "faulty.csv:1002: warning: this row and the 499 problems after it are not listed "
              "one by one, 500 rows left out among them: they are like those above");
    // The rows named and the rows counted add up to the faulty ones, so shortening the report
    // loses none of them.
    EXPECT_EQ(result.left_out.size() + static_cast<std::size_t>(result.left_out_unnamed), 1500u);
    EXPECT_EQ(result.rows_read, 1501);
}

// A dry run says what the import would do, file by file and note by note, and leaves the folder
// as it was to the byte, its hidden files among them; a folder it would make is not made.
TEST_F(ImportTest, ADryRunSaysWhatWouldBeWrittenAndWritesNothing) {
    // The first import is a real one: 41 rows leave three quizzes and a record, which gives the
    // dry run files to replace and one to remove.
    write_file("lista.csv", rows(41));
    ImportOptions first;
    first.table = "lista.csv";
    import_table(first);
    write_file("lista.csv", rows(39) + "p40,\n");
    // Walks down through the folders and takes hidden files as well, unlike folder_files(), which
    // leaves out the record of imports. That record must not change in a dry run either.
    auto everything = [] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator("."))
            files[entry.path().string()] = contents(entry.path());
        return files;
    };
    // Taken after the table was rewritten, so the table itself is among the files that have to
    // stay as they are.
    const auto before = everything();
    const std::string left_out = "lista.csv:40: warning: has an empty answer, so it is left out\n";
    // Begins with the colon because the path before it differs: MAINMENU in the current folder and
    // new/MAINMENU in the other.
    const std::string no_successor =
        ": warning: is missing here and on PATH, so learners who leave will see an error; copy "
        "the sample MAINMENU into the folder, or write one (see the manual page)\n";
    // The same table is tried against two folders. In the current one LISTA-3.DAT is left over
    // from 41 rows and would be removed; in the new one there is nothing to remove, and the paths
    // carry the folder's name.
    struct Case {
        const char* folder;
        std::string report;
    } cases[] = {
        {".", left_out +
                  "LISTA-1.DAT: 20 items, would be written as \"lista 1/2\"\n"
                  "LISTA-2.DAT: 19 items, would be written as \"lista 2/2\"\n"
                  "LISTA-3.DAT: would be removed, as the table now needs fewer quizzes\n"
                  "UTILITY.DAT: would be written\n"
                  "lista.csv: 40 rows read: 39 items would be written in 2 quizzes, 1 row "
                  "left out; nothing was written (--dry-run)\nMAINMENU" +
                  no_successor},
        {"new", left_out +
                    "new/LISTA-1.DAT: 20 items, would be written as \"lista 1/2\"\n"
                    "new/LISTA-2.DAT: 19 items, would be written as \"lista 2/2\"\n"
                    "new/UTILITY.DAT: would be written\n"
                    "lista.csv: 40 rows read: 39 items would be written in 2 quizzes, 1 "
                    "row left out; nothing was written (--dry-run)\nnew/MAINMENU" +
                    no_successor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ImportOptions options;
        options.table = "lista.csv";
        options.folder = c.folder;
        // The quizzes of the first import exist in the current folder and the table has changed,
        // so without this the run would be refused instead of describing the replacement.
        options.force = true;
        options.dry_run = true;
        std::FILE* out = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        EXPECT_EQ(run_import(options, out, errors), 0);
        std::rewind(out);
        // Larger than in the test of MAINMENU, as these reports list each quiz. The last byte is
        // left unused, and the length is the one fread returns.
        char text[4096] = {};
        std::string report(text, std::fread(text, 1, sizeof text - 1, out));
        std::fclose(out);
        std::fclose(errors);
        EXPECT_EQ(report, c.report);
        // Compared after each run with the same picture. A folder called new would appear in the
        // walk, so this also shows that it was not made.
        EXPECT_EQ(everything(), before);
    }
}

// Every step over a field is one pass: a field of 128 KiB of what each step looks for costs
// about eight times one of 16 KiB, where a step that searched again from each mark would cost
// sixty-four. Measured side by side, the best of five.
TEST_F(ImportTest, DecodingTakesTimeInProportionToTheText) {
    // "{{cN}}" stands for gaps of a new number each time; the marks that open a gap are closed
    // once, at the end.
    const char* marks[] = {"&", "&amp", "<", "<b", "[sound:", "{{c1::", "{{c", "{{cN}}", "\""};
    for (const char* mark : marks) {
        SCOPED_TRACE(mark);
        auto field_of = [&](std::size_t bytes) {
            std::string field;
            // Adds whole marks until the size is reached, so a field may pass it by less than one
            // mark. For "{{cN}}" the counter makes "{{c1::x}} {{c2::x}} " and so on; the other
            // marks are repeated as they are.
            for (int n = 1; field.size() < bytes; ++n)
                field +=
                    std::string(mark) == "{{cN}}" ? "{{c" + std::to_string(n) + "::x}} " : mark;
            // For the marks that open a gap, one end at the very end of the field gives the search
            // something to find, as far from the first opening as possible.
            if (std::string_view(mark).starts_with("{{c")) field += "}}";
            return field;
        };
        // The sizes are a factor of 8 apart. Work in proportion to the text grows by 8, and work
        // that goes with its square by 64.
        std::string small = field_of(16 * 1024), large = field_of(128 * 1024);
        // The thread's own processor time: a busy machine that takes the processor away for
        // a while adds nothing to it.
        auto seconds = [](const std::string& field) {
            timespec begin{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
            // The three steps an imported field passes through are timed together: HTML and
            // references, cloze gaps, and the splitting of rows.
            FieldText text = field_text(field, true);
            // 240 bounds the cards taken from one note. A field of 128 KiB with new gap numbers
            // holds thousands of gaps, so this bound is met there.
            ClozeNote note = cloze_note(field, true, PROMPT_ROOM, 240);
            std::vector<TableRow> rows = split_rows(field, 0, 1, ",", std::nullopt);
            // Shows that the bound was kept, so that the growth measured is that of reading the
            // field and not of making ever more cards.
            EXPECT_LE(note.cards.size(), 240u);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            EXPECT_FALSE(rows.empty() && text.text.empty());
            // Seconds and nanoseconds are subtracted separately and joined afterwards; a negative
            // difference in the nanoseconds is made up by the whole second counted in the other.
            return static_cast<double>(end.tv_sec - begin.tv_sec) +
                   static_cast<double>(end.tv_nsec - begin.tv_nsec) / 1e9;
        };
        // Larger than any time measured here, so the first round sets both.
        double best_small = 1e9, best_large = 1e9;
        for (int round = 0; round < 5; ++round) {
            // The two sizes take turns within a round, so a slow spell of the machine falls on
            // both and not on one of them. The smallest time is the one least disturbed.
            best_small = std::min(best_small, seconds(small));
            best_large = std::min(best_large, seconds(large));
        }
        // The bound lies three times above the 8 of a single pass and well below the 64 of
        // repeated searching, which leaves room for uneven timings without letting the second kind
        // through.
        EXPECT_LT(best_large / best_small, 24.0)
            << best_small << " s against " << best_large << " s";
    }
}

// Each row of the fixtures holds a format code in A and in B a value it shows; the text the
// office suite shows for B, by its own CSV export, is beside each workbook. One workbook as
// written by hand, one as the suite saved it again (its own way of writing the codes).
TEST(ImportPieces, WorkbookCellsReadAsTheOfficeSuiteShowsThem) {
    // The macro has to be a string literal, because it is joined to the text beside it by the
    // compiler.
    const std::string folder = QUORVANE_FIXTURES "/number_formats/";
    for (const char* workbook : {"formats.xlsx", "saved-by-libreoffice.xlsx"}) {
        std::string stem = fs::path(workbook).stem().string();
        std::string bytes = contents(folder + workbook);
        std::string shown = contents(folder + stem + ".shown.tsv");
        std::string note;
        std::vector<Problem> problems;
        // Gives the sheet as rows of tab-separated text, the form in which the expected file is
        // stored. The note and the problems are filled in on the way.
        std::string text = workbook_text(workbook, bytes, std::nullopt, note, problems).take();
        EXPECT_TRUE(problems.empty());
        // Both texts go through the same splitting, so a difference in the fields comes from what
        // the cells show and not from how the rows were cut.
        std::vector<TableRow> ours = split_rows(text, 0, 1, "\t", std::nullopt);
        std::vector<TableRow> theirs = split_rows(shown, 0, 1, "\t", std::nullopt);
        // Has to hold before the loop, which uses one index for both lists.
        ASSERT_EQ(ours.size(), theirs.size()) << workbook;
        // Keeps the test from passing on two short or empty lists, should a fixture fail to load
        // in full.
        ASSERT_GT(ours.size(), 200U);
        // A row whose last cell shows nothing ends at the code.
        auto shown_cells = [](std::vector<std::string> fields) {
            // Brings each row to two fields: where B shows nothing the row may have just one, and
            // an empty one is added. It is applied to both sides, so a cell missing in one and
            // empty in the other counts as equal.
            fields.resize(2);
            return fields;
        };
        for (std::size_t k = 0; k < ours.size(); ++k)
            EXPECT_EQ(shown_cells(ours[k].fields), shown_cells(theirs[k].fields))
                << workbook << " row " << k + 1;
    }
}

TEST(ImportPieces, CharacterReferencesAreDecodedFromTheWholeList) {
    // The last two cases are the edges. 0, the surrogate D800 and 1114112, which is 0x110000 and
    // so one past the last code point, each become U+FFFD. What is no complete reference stays as
    // it was written: an unknown name, a name without its semicolon, and a number with no digits
    // or with a letter among them. A capital X is accepted for hexadecimal.
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"caf&eacute; &amp; cr&egrave;me", "caf\u00E9 & cr\u00E8me"},
        {"&hellip;&mdash;&nbsp;", "\u2026\u2014\u00A0"},
        {"&#233;&#x1F600;&#X41;", "\u00E9\U0001F600A"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        {"&NotEqualTilde;", "\u2242\u0338"},  // two code points
        {"&#0; &#xD800; &#1114112;", "\uFFFD \uFFFD \uFFFD"},
        {"&bogus; &amp &; AT&T &#x; &#12a;", "&bogus; &amp &; AT&T &#x; &#12a;"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_entities(c.text), c.decoded) << c.text;
}

TEST(ImportPieces, QuizNamesAreTransliteratedFromTheTablesName) {
    // Letters are written out where one is not enough, as the sharp s becomes SS and the ligature
    // AE. What has no Latin form is dropped without leaving an underscore at the end, and QUIZ is
    // used when nothing is left. "utility" gets an addition, since UTILITY.DAT is the catalogue's
    // own name. Folders in front of the name play no part.
    struct Case {
        const char* table;
        const char* stem;
    } cases[] = {
        {"capitals.csv", "CAPITALS"},
        {"\u00DCbungen Stra\u00DFe.csv", "UBUNGEN_STRASSE"},
        {"caf\u00E9-cr\u00E8me.tsv", "CAFE_CREME"},
        {"\u00C6r\u00F8 \u0141\u00F3d\u017A.txt", "AERO_LODZ"},
        {"\u65E5\u672C\u8A9E.csv", "QUIZ"},
        {"Kapitel 3 \u65E5\u672C.csv", "KAPITEL_3"},
        {"utility.csv", "UTILITY_QUIZ"},
        {"folder/sub/\u00E6ble.csv", "AEBLE"},
    };
    for (const Case& c : cases) EXPECT_EQ(quiz_stem(c.table), c.stem) << c.table;
}

TEST(ImportPieces, SeparatorsAreNamedInWordsOrGivenAsText) {
    // A name in words is taken in any mixture of capitals, and the two characters backslash and t
    // mean a tab. Other text is the separator itself, spaces included. The last three are refused:
    // an empty text, one with a double quote, which has a meaning of its own in a table, and a
    // line break.
    struct Case {
        const char* given;
        std::optional<std::string> separator;
    } cases[] = {{"tab", "\t"},      {"Comma", ","},         {"SEMICOLON", ";"},  {"pipe", "|"},
                 {"space", " "},     {"\\t", "\t"},          {" - ", " - "},      {"::", "::"},
                 {"", std::nullopt}, {"a\"b", std::nullopt}, {"\n", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(separator_named(c.given), c.separator) << c.given;
}

// A long word list is no quiz file: it may be larger than a quiz may be, and --limit takes its
// first rows; only a table larger than any import could use is refused unread.
TEST_F(ImportTest, ALargeTableGivesItsFirstRows) {
    std::string list;
    // 3 << 19 is 1572864 bytes, one and a half MiB. The number in each word keeps the prompts
    // apart, so no row is dropped as a repeat of another.
    for (int i = 1; list.size() < (3u << 19); ++i)
        list += "word" + std::to_string(i) + "\tmeaning\n";
    write_file("list.tsv", list);
    ImportOptions options;
    options.table = "list.tsv";
    // Without a limit a list of this length would need far more quizzes than the 12 a catalogue
    // holds and would be refused for that.
    options.limit = 20;
    ImportResult result = import_table(options);
    EXPECT_EQ(result.item_counts, std::vector<int>{20});
    // The 20 rows taken and the rest together must be the whole table: the limit stops the rows
    // from being used and not from being counted.
    EXPECT_EQ(result.rows_read,
              20 + static_cast<int>(result.left_out.size()) + result.beyond_limit);

    std::FILE* huge = std::fopen("huge.csv", "w");
    ASSERT_NE(huge, nullptr);
    // One byte past 16 MiB, so the test sits right at the bound. Extending an empty file this way
    // takes no room on disk.
    ASSERT_EQ(ftruncate(fileno(huge), (16 << 20) + 1), 0);  // sparse: nothing to read
    std::fclose(huge);
    // The limit of 20 is still set, so the refusal shows that taking few rows does not help a
    // table of this size.
    options.table = "huge.csv";
    try {
        import_table(options);
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "huge.csv: is larger than 16 MiB; it cannot be a table to import; split it");
    }
}

namespace {

// The least of an .xlsx that holds this sheet: its workbook, the workbook's relations, the sheet,
// and its shared strings where it has them.
std::string sheet_xlsx(const std::string& sheet_data, const std::string& shared_strings = "") {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string relations =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The relation to the shared strings and the part itself are added on the same condition, so
    // the archive does not point to a part it lacks. The sheet's rows go in as raw XML, which
    // allows a sheet that is not well formed.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relations +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
             "</workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relations + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             (shared_strings.empty() ? ""
                                     : "<Relationship Id=\"rId2\" Type=\"" + relations +
                                           "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheet_data +
                                         "</sheetData></worksheet>"}};
    // Added after the list is made, since the list takes its other parts without a condition. The
    // name agrees with the target of rId2, seen from the folder xl.
    if (!shared_strings.empty()) parts.emplace_back("xl/sharedStrings.xml", shared_strings);
    return zipped(parts);
}

// The row number is text, so it can be larger than an int holds. The cells have no reference of
// their own and take their columns from their order. Both texts are put in unescaped.
std::string inline_row(const std::string& number, const std::string& first,
                       const std::string& second) {
    return "<row r=\"" + number + "\"><c t=\"inlineStr\"><is><t>" + first +
           "</t></is></c><c t=\"inlineStr\"><is><t>" + second + "</t></is></c></row>";
}

// The least of an .ods that holds this table's rows.
std::string rows_ods(const std::string& rows) {
    // The parameter hides the function rows() inside this one. The rows are raw XML, so a caller
    // can give a repeat count to a row or to a cell.
    return zipped(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
         {"content.xml",
          "<office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
          "<office:spreadsheet><table:table table:name=\"S\">" +
              rows +
              "</table:table></office:spreadsheet></office:body></office:document-content>"}},
        "mimetype");
}

std::string ods_cell(const std::string& text, const std::string& repeated = "") {
    // Without a count the attribute is left out altogether, since an empty one would mean
    // something else than none. The count is text, for numbers beyond an int.
    return "<table:table-cell" +
           (repeated.empty() ? "" : " table:number-columns-repeated=\"" + repeated + "\"") +
           "><text:p>" + text + "</text:p></table:table-cell>";
}

}  // namespace

namespace {

// Each of the archive's headers of `signature` with `change` made at `offset` into it.
std::string each_header(std::string bytes, std::string_view signature, std::size_t offset,
                        const std::function<void(std::string&, std::size_t)>& change) {
    // The search goes on 4 bytes further, past the signature just handled. The change is made in
    // place and must keep the length, or the positions that follow would no longer fit.
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4))
        change(bytes, at + offset);
    // The archive was taken by value, so the caller's copy is untouched and two calls can be
    // nested, one for each kind of header.
    return bytes;
}

}  // namespace

// An archive that cannot be read says why, as the author can act on it: an entry saved with a
// password is called encrypted, and a file cut short (its end lost) is called cut short.
TEST_F(ImportTest, AnEncryptedOrCutArchiveSaysSo) {
    const std::string whole = workbook_xlsx();
    // Bit 0 of an entry's flags marks it as encrypted in the zip format. Setting it is enough
    // here, as the importer has to stop before it unpacks the data, which is not changed.
    auto encrypt = [](std::string& bytes, std::size_t flag) { bytes[flag] |= 1; };
    // An entry is described twice, in front of its data and in the directory at the end, with the
    // flags at offset 6 in the first and at 8 in the second. Both are set, so that the two agree.
    // Half of an archive lacks the directory and the end record, as those stand last.
    struct Case {
        const char* table;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"locked.xlsx",
         each_header(each_header(whole, "PK\x03\x04", 6, encrypt), "PK\x01\x02", 8, encrypt),
         "locked.xlsx: its part xl/workbook.xml is encrypted (the archive was saved with a "
         "password), which the importer cannot read; nothing was written"},
        {"half.xlsx", whole.substr(0, whole.size() / 2),
         "half.xlsx: is a spreadsheet workbook whose zip archive is cut short: its end is missing "
         "(the file was not copied or downloaded whole); save the sheet again, or as CSV, and "
         "import that; nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        write_file(c.table, c.bytes);
        ImportOptions options;
        options.table = c.table;
        // Nothing would be written in either case, and the dry run makes sure that a mistaken
        // success leaves no quiz behind for the next one.
        options.dry_run = true;
        try {
            import_table(options);
            ADD_FAILURE() << "imported";
        } catch (const Failure& failure) {
            // The whole message is compared, because its advice is what matters: another
            // password-free copy in the one case, a whole download or a new save in the other.
            EXPECT_EQ(std::string(failure.what()), c.said);
        }
    }
}

// Shared strings of megabytes, some in several runs, each string read whole and as itself
// wherever the texts that keep them begin and end.
TEST_F(ImportTest, AWorkbooksLongSharedStringsAreEachReadWhole) {
    std::string strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Hides the function rows() for the rest of this test and collects the sheet's rows as XML.
    std::string rows;
    // 240 rows are what twelve quizzes of 20 hold, so the whole table fits into one catalogue
    // without a limit.
    for (int k = 0; k < 240; ++k) {
        const std::string n = std::to_string(k);
        // Lengths that vary, so that the strings end in every place of a text.
        strings += "<si><t>p" + n + "-" + std::string(7000 + 37 * k, 'x') + "</t></si>";
        strings += "<si><r><t>a" + n + "-</t></r><r><t>" + std::string(3000 + 53 * k, 'y') +
                   "</t></r><r><t>" + std::string(2000, 'z') + "</t></r></si>";
        // Two strings were added for this row, so the prompt has the index 2k and the answer 2k +
        // 1. For k = 5 these are 10 and 11, in the row numbered 6.
        rows += "<row r=\"" + std::to_string(k + 1) + "\"><c t=\"s\"><v>" + std::to_string(2 * k) +
                "</v></c><c t=\"s\"><v>" + std::to_string(2 * k + 1) + "</v></c></row>";
    }
    strings += "</sst>";
    write_file("long.xlsx", sheet_xlsx(rows, strings));
    ImportOptions options;
    options.table = "long.xlsx";
    ImportResult result = import_table(options);
    // Must hold before the quizzes are read by name below: the loop counts on twelve files.
    ASSERT_EQ(result.item_counts, std::vector<int>(12, 20));
    std::string quizzes;
    // Joined into one text, so a prompt can be looked for without working out which quiz it went
    // to.
    for (int part = 1; part <= 12; ++part)
        quizzes += contents("LONG-" + std::to_string(part) + ".DAT");
    // Each prompt, cut to what the board shows, and on the next line its own answer.
    for (int k = 0; k < 240; ++k) {
        SCOPED_TRACE(k);
        const std::string n = std::to_string(k);
        // The line break in front and the hyphen behind the number make the match exact: "\np1-x"
        // does not find p10 or p21. The x shows that the text itself follows and not just its
        // label.
        std::size_t prompt = quizzes.find("\np" + n + "-x");
        ASSERT_NE(prompt, std::string::npos);
        // The end of the prompt's line; the answer begins with the next character.
        std::size_t answer = quizzes.find('\n', prompt + 1);
        // Compares "a", the number and "-y", which is the length of the number plus 3. For k = 12
        // that is the 5 characters a12-y. The y comes from the string's second run, so the runs
        // must have been joined.
        EXPECT_EQ(quizzes.compare(answer + 1, n.size() + 3, "a" + n + "-y"), 0);
    }
}

// A workbook of a few kilobytes costs what it holds, never what its numbers say: a row numbered
// past the last a sheet can have, an empty row said again a billion times, a cell said again past
// the last column, elements nested a hundred thousand deep. Each is read at once, in little
// memory; what stands past a sheet's end is left out and said.
TEST_F(ImportTest, AWorkbookCostsWhatItHoldsNotWhatItsNumbersSay) {
    // Opened and not closed, which is enough: the depth is passed long before the end of the text
    // shows that the ends are missing.
    std::string deep;
    for (int k = 0; k < 100000; ++k) deep += "<x>";
    // 4294967297 is 2^32 + 1 and would be read as row 1 if it were cut to 32 bits. In the second,
    // a billion empty rows put "far" on row 1000000002. In the third, "far" comes after a trillion
    // empty cells, past a sheet's last column, so the row keeps its first two and no extra note is
    // asked for.
    struct Case {
        const char* table;
        std::string bytes;
        int items;         // -1 where the workbook is refused
        const char* said;  // in the note, or in the refusal
    } cases[] = {
        {"far.xlsx",
         sheet_xlsx(inline_row("1", "hola", "hello") + inline_row("4294967297", "far", "away")), 1,
         "1 row numbered past 1048576, the last row a sheet can have, left out"},
        {"far-row.ods",
         rows_ods("<table:table-row>" + ods_cell("hola") + ods_cell("hello") +
                  "</table:table-row><table:table-row table:number-rows-repeated=\"1000000000\">"
                  "<table:table-cell/></table:table-row><table:table-row>" +
                  ods_cell("far") + ods_cell("away") + "</table:table-row>"),
         1, "1 row numbered past 1048576"},
        {"far-column.ods",
         rows_ods("<table:table-row>" + ods_cell("hola") + ods_cell("hello") +
                  "<table:table-cell table:number-columns-repeated=\"1000000000000\"/>" +
                  ods_cell("far", "1000000000") + "</table:table-row>"),
         1, "is a spreadsheet workbook"},
        {"deep.xlsx", sheet_xlsx(inline_row("1", "hola", "hello") + deep), -1,
         "holds elements within elements more than 256 deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        write_file(c.table, c.bytes);
        // Run in a child process, so a workbook that did take the memory or the time its numbers
        // claim would end the child and not the whole run of tests.
        std::string ending = run_child(
            [&] {
                ImportOptions options;
                options.table = c.table;
                options.dry_run = true;
                try {
                    ImportResult result = import_table(options);
                    // The text looked for is part of one of the problems, wherever in the list it
                    // stands.
                    bool said = std::any_of(
                        result.problems.begin(), result.problems.end(), [&](const Problem& p) {
                            return p.text_line().find(c.said) != std::string::npos;
                        });
                    // The child's exit value tells the kinds of failure apart. 1 means the import
                    // succeeded with the wrong items or without the words expected; a case that
                    // should be refused ends here too, as no quiz has -1 items.
                    return result.item_counts == std::vector<int>{c.items} && said ? 0 : 1;
                } catch (const Failure& failure) {
                    // 0 for a refusal that was expected and says the right thing, 2 for one that
                    // was not expected or says something else.
                    return c.items < 0 &&
                                   std::string(failure.what()).find(c.said) != std::string::npos
                               ? 0
                               : 2;
                }
            },
            20);
        EXPECT_EQ(ending, "exit 0");
    }
}

// Memory is measured only where no sanitizer adds its own to every allocation.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_AS_SHIPPED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// For a compiler that reports the sanitizer through __has_feature. The question stands on a line
// of its own inside the test for its existence, since a compiler without it could not parse the
// call.
#define MEMORY_AS_SHIPPED 0
#endif
#endif
#ifndef MEMORY_AS_SHIPPED
// Reached when neither of the two tests above has set it, so memory is measured unless a sanitizer
// is known to be there.
#define MEMORY_AS_SHIPPED 1
#endif

#if MEMORY_AS_SHIPPED
// A figure of this process's /proc/self/status, in KiB.
long long status_kib(const std::string& name) {
    // Opened anew for each figure, since the kernel writes the text when it is read and an earlier
    // reading would show old values.
    std::ifstream status("/proc/self/status");
    // The colon keeps one name from matching the beginning of a longer one. After it come spaces,
    // the number and "kB"; stoll skips the first and stops before the last.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
    // Tells that the system has no such line; a real figure is not negative.
    return -1;
}

// One field of 15 MiB costs what its table does, not eight times that: it is kept to its first
// MiB, cut where a character starts (and, in JSON, where no escape is cut in two), and its width
// counted without making its glyphs.
TEST_F(ImportTest, OneLongFieldCostsNoMoreThanItsTable) {
    // 15728640 bytes. With the few bytes around the field the table stays below the 16 MiB at
    // which the importer refuses it unread.
    constexpr std::size_t FIELD = 15u << 20;
    struct Case {
        const char* table;
        const char* before;  // the table up to the field's text; a workbook's cell for it
        const char* across;  // what stands across the cut, the field's MiB ending within it
        std::size_t at;      // where it starts in the field's text
        const char* after;   // the table after the field's text
    } cases[] = {
        {"long.csv", "word,", "\u00e9", MOST_FIELD_BYTES - 1, "\nsecond,row\n"},
        {"long.csv", "word,\"", "\u00e9", MOST_FIELD_BYTES - 1, "\"\nsecond,row\n"},
        {"long.json", "[[\"word\", \"", "\\ud83d\\ude00", MOST_FIELD_BYTES - 4,
         "\"], [\"second\", \"row\"]]\n"},
        {"long.xml",
         "<?xml version=\"1.0\"?><quiz><question type=\"matching\"><name><text>Q</text></name>"
         "<subquestion><text>word</text><answer><text>",
         "\u00e9", MOST_FIELD_BYTES - 1,
         "</text></answer></subquestion><subquestion><text>second</text><answer><text>row</text>"
         "</answer></subquestion></question></quiz>\n"},
        // Packed, the sheet is made whole before it is zipped, and let go before the import: the
        // field in a cell of its own, and as a shared string.
        {"long.xlsx", "inline", "\u00e9", MOST_FIELD_BYTES - 1, ""},
        {"long.xlsx", "shared", "\u00e9", MOST_FIELD_BYTES - 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "...");
        // The cases share the stem LONG, so the quiz of the one before has to be gone before this
        // one is imported and compared.
        std::filesystem::remove_all("out");
        // The peak memory belongs to a process as a whole, so each case gets one of its own, which
        // the cases before it cannot have raised.
        std::string ending = run_child(
            [&] {
                if (std::string_view(c.table).ends_with(".xlsx")) {
                    // The first character takes 2 bytes, and c.at - 2 letters follow, so across
                    // begins exactly at c.at.
                    std::string field = "\u00e9" + std::string(c.at - 2, 'a') + c.across;
                    // Fills the field up to its full length behind the text that stands across the
                    // cut.
                    field.resize(FIELD, 'a');
                    // The first row takes both cells from the shared strings, the short word and
                    // the long field. The second is written inline, so this sheet mixes the two
                    // kinds.
                    const std::string shared =
                        "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\">"
                        "<v>1</v></c></row>" +
                        inline_row("2", "second", "row");
                    // The stream is a temporary and is closed at the end of this statement,
                    // together with the strings that made the archive. The file is therefore
                    // complete when its size is taken, and the sheet's text is released before
                    // measuring begins.
                    std::ofstream(c.table, std::ios::binary)
                        << (c.before == std::string_view("shared")
                                ? sheet_xlsx(shared,
                                             "<sst xmlns=\"http://schemas.openxmlformats."
                                             "org/spreadsheetml/2006/main\"><si><t>word"
                                             "</t></si><si><t>" +
                                                 field + "</t></si></sst>")
                                : sheet_xlsx(inline_row("1", "word", field) +
                                             inline_row("2", "second", "row")));
                } else {
                    // Written a piece at a time, so that the test holds no copy of its own.
                    std::ofstream table(c.table, std::ios::binary);
                    // The field starts with a character of 2 bytes, which the count below takes as
                    // already written.
                    table << c.before << "\u00e9";
                    const std::string piece(1 << 16, 'a');
                    std::size_t written = 2;
                    // Whole pieces as long as they end at or before c.at; what is still missing is
                    // less than one piece and is written next.
                    for (; written + piece.size() <= c.at; written += piece.size()) table << piece;
                    // The remainder brings the field to exactly c.at bytes, so across lands on the
                    // cut.
                    table << std::string(c.at - written, 'a') << c.across;
                    // The count goes on from the end of across. The last piece may carry the field
                    // past its length by less than 64 KiB, which the allowance for memory takes
                    // in, as it is based on the file's real size.
                    for (written = c.at + std::strlen(c.across); written < FIELD;
                         written += piece.size())
                        table << piece;
                    table << c.after;
                }
                // The size of the file as it lies on disk. For a workbook that is the packed size,
                // which is small, since a long run of one letter compresses to very little.
                const std::size_t size = std::filesystem::file_size(c.table);
                // Gives freed memory back to the system. Otherwise what the building of the table
                // used would still count as resident before the import, and the import could fill
                // it again without appearing to grow.
                malloc_trim(0);
                // The peak from here on: what the process held before counts for nothing.
                if (!(std::ofstream("/proc/self/clear_refs") << "5")) return 3;
                // Read after the peak was set back, so both figures start from the same state.
                const long long before = status_kib("VmRSS");
                ImportOptions options;
                options.table = c.table;
                options.folder = "out";
                // Both rows have to arrive, the one with the long field and the one after it; a
                // wrong count ends the child with 1, ahead of any judgement about memory.
                if (import_table(options).item_counts != std::vector<int>{2}) return 1;
                // The highest resident size since the reset, less what was there at the start.
                // Both figures are in KiB, hence the factor.
                const long long grew = (status_kib("VmHWM") - before) * 1024;
                // The allowance is the table's own size and 16 MiB. A field of 15 MiB held once
                // more in full beside it would nearly use that up, and several copies would go far
                // beyond it. The exit value 2 stands for too much memory, 3 for a peak that could
                // not be reset.
                return grew <= static_cast<long long>(size + (16 << 20)) ? 0 : 2;
            },
            30);
        EXPECT_EQ(ending, "exit 0");
        EXPECT_EQ(contents("out/LONG.DAT"),
                  "PROMPT\nANSWER\n2\nword\n\u00e9" + std::string(18, 'a') + "\nsecond\nrow\n");
    }
}
#endif
