/*
 * Turns bytes pushed in by a caller into calls of `start`, `end` and `text`. read_from passes each
 * unpacked piece to feed, then closes the document with an empty last one; expat calls the static
 * handlers from inside XML_Parse, so a caller's functions run before feed returns. depth_ and
 * too_deep_ carry what on_start finds back to feed, which words the refusal. The parser is never
 * reset, so a reader serves one document.
 */
#include "authoring/xml_reader.h"

#include <expat.h>

#include <cstring>

namespace quorvane {

namespace {

std::string local(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon == nullptr ? name : colon + 1;
}

}  // namespace

XmlReader::XmlReader(const std::string& part) : part_(part), parser_(XML_ParserCreate("UTF-8")) {
    // The handlers are static, so expat gives them this address as `self`; the reader must stay
    // where it is.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, on_start, on_end);
    XML_SetCharacterDataHandler(parser_, on_text);
}

XmlReader::~XmlReader() {
    XML_ParserFree(parser_);
}

void XmlReader::feed(std::string_view bytes, bool last,
                     const std::function<void(const std::string&)>& refuse) {
    // A piece at a time: the parser copies what it is given before it parses it, and a long
    // text within reaches the reader piece by piece all the same.
    constexpr std::size_t PIECE = 1 << 16;
    bool parsed = true;
    // Runs once even for no bytes, since read_from's empty last feed is what tells expat the
    // document has ended.
    do {
        const std::string_view piece = bytes.substr(0, PIECE);
        bytes.remove_prefix(piece.size());
        // Only the final piece of the last feed is marked final: 150000 bytes go as 65536, 65536
        // and 18928.
        parsed = XML_Parse(parser_, piece.data(), static_cast<int>(piece.size()),
                           last && bytes.empty()) != XML_STATUS_ERROR;
    } while (parsed && !bytes.empty());
    if (parsed) return;
    // XML_StopParser also makes XML_Parse report an error, so depth is asked about before the XML
    // is blamed.
    if (too_deep_)
        refuse("holds elements within elements more than " + std::to_string(MOST_XML_DEPTH) +
               " deep, as no file of its kind does");
    refuse(std::string("is not well-formed XML (") + XML_ErrorString(XML_GetErrorCode(parser_)) +
           ", its line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ")");
}

void XmlReader::read_from(ZipArchive& archive, bool required) {
    auto refuse = [&](const std::string& why) { archive.refuse(part_, why); };
    bool found = archive.read(part_, [&](std::string_view bytes) { feed(bytes, false, refuse); });
    if (!found) {
        if (required) archive.refuse(part_, "is missing");
        return;
    }
    feed({}, true, refuse);
}

int XmlReader::line() const {
    return static_cast<int>(XML_GetCurrentLineNumber(parser_));
}

void XmlReader::on_start(void* self, const char* name, const char** attributes) {
    auto* reader = static_cast<XmlReader*>(self);
    if (++reader->depth_ > MOST_XML_DEPTH) {
        reader->too_deep_ = true;
        XML_StopParser(reader->parser_, XML_FALSE);
        return;
    }
    if (!reader->start) return;
    Attributes found;
    // expat lists names and values in turn, ended by a null. Where two names differ only by
    // prefix, the later value stays.
    for (const char** a = attributes; a[0] != nullptr; a += 2) found[local(a[0])] = a[1];
    reader->start(local(name), found);
}

void XmlReader::on_end(void* self, const char* name) {
    auto* reader = static_cast<XmlReader*>(self);
    --reader->depth_;
    if (reader->end) reader->end(local(name));
}

void XmlReader::on_text(void* self, const char* text, int length) {
    auto* reader = static_cast<XmlReader*>(self);
    if (reader->text) reader->text(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace quorvane
