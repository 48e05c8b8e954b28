// An XML part or file read as it comes, by expat: its elements' starts and ends and their text,
// by local name (the namespace prefix dropped, as every writer uses its own), nested at most
// MOST_XML_DEPTH deep.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "authoring/zip_archive.h"

struct XML_ParserStruct;

namespace quorvane {

// Elements within elements: a sheet or a bank needs a handful, and each level costs the parser
// memory.
inline constexpr int MOST_XML_DEPTH = 256;

class XmlReader {
  public:
    using Attributes = std::map<std::string, std::string>;
    std::function<void(const std::string&, const Attributes&)> start;
    std::function<void(const std::string&)> end;
    std::function<void(std::string_view)> text;

    explicit XmlReader(const std::string& part);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // The bytes parsed; where they cannot be, `refuse` is told why, and throws.
    void feed(std::string_view bytes, bool last,
              const std::function<void(const std::string&)>& refuse);
    // The archive's part parsed as it unpacks; a missing part refused where it is `required`.
    void read_from(ZipArchive& archive, bool required);
    // The line of the file the parser stands at: in a start, the element's.
    int line() const;

  private:
    static void on_start(void* self, const char* name, const char** attributes);
    static void on_end(void* self, const char* name);
    static void on_text(void* self, const char* text, int length);

    std::string part_;
    XML_ParserStruct* parser_;
    int depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace quorvane
