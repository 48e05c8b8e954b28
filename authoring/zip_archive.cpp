/*
 * Has minizip read an archive out of memory, through callbacks that stand in for file access, and
 * passes parts on piece by piece. The callbacks share memory_, whose position moves with reads and
 * seeks. has and read also share minizip's one current part, so `take` must not call either on the
 * same archive while a part is being read. What cannot be read ends in a thrown Failure.
 */
#include "authoring/zip_archive.h"

#include <algorithm>
#include <cstring>

#include "console/failure.h"

namespace quorvane {

namespace {

// Ignores the path: the opaque pointer is the constructor's &memory_, and returning it makes it
// the stream the other callbacks get.
voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) {
    return opaque;
}
uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* memory = static_cast<ZipBytes*>(stream);
    // Near the end fewer bytes come than were asked for: with 10 bytes and `at` 8, a request for 4
    // gives 2. memory_seek keeps `at` within the bytes, so the subtraction cannot wrap.
    std::size_t count = std::min<std::size_t>(size, memory->bytes.size() - memory->at);
    std::memcpy(buffer, memory->bytes.data() + memory->at, count);
    memory->at += count;
    return static_cast<uLong>(count);
}
uLong ZCALLBACK memory_write(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<ZipBytes*>(stream)->at;
}
long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* memory = static_cast<ZipBytes*>(stream);
    std::size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                       : origin == ZLIB_FILEFUNC_SEEK_CUR ? memory->at
                                                          : memory->bytes.size();
    // Compares the offset with what is left after the base, so a huge offset cannot overflow a
    // sum. From 40 of 100 bytes, 60 is accepted and 61 refused; from the end only 0 is.
    if (offset > memory->bytes.size() - std::min(base, memory->bytes.size())) return -1;
    memory->at = base + static_cast<std::size_t>(offset);
    return 0;
}
int ZCALLBACK memory_close(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK memory_error(voidpf, voidpf) {
    return 0;
}

}  // namespace

ZipArchive::ZipArchive(const std::string& name, std::string_view bytes, const std::string& kind,
                       const std::string& advice)
    : name_(name), memory_{bytes} {
    zlib_filefunc64_def functions{memory_open, memory_read,  memory_write, memory_tell,
                                  memory_seek, memory_close, memory_error, &memory_};
    zip_ = unzOpen2_64("", &functions);
    if (zip_ == nullptr)
        throw Failure(name, 0,
                      "is " + kind + " whose zip archive " +
                          (has_end(bytes) ? "cannot be read (it is damaged)"
                                          : "is cut short: its end is missing (the file was not "
                                            "copied or downloaded whole)") +
                          "; " + advice + "; nothing was written");
}

// Whether the archive ends as a zip archive does, with the record of its contents: within the
// last 64 KiB and 22 bytes (the record, and the comment it may carry).
bool ZipArchive::has_end(std::string_view bytes) {
    // Short archives are searched whole; one of 100000 bytes is searched from 34443.
    const std::size_t from = bytes.size() > 65557 ? bytes.size() - 65557 : 0;
    return bytes.find("PK\x05\x06", from) != std::string_view::npos;
}

ZipArchive::~ZipArchive() {
    unzClose(zip_);
}

bool ZipArchive::has(const std::string& part) {
    // A part that is found also becomes minizip's current one, which read relies on. The 1 asks
    // for a case-sensitive match.
    return unzLocateFile(zip_, part.c_str(), 1) == UNZ_OK;
}

bool ZipArchive::read(const std::string& part, const std::function<void(std::string_view)>& take) {
    if (!has(part)) return false;
    unz_file_info64 info{};
    // Bit 0 of the flags marks an encrypted part; asking before it is opened lets the refusal name
    // the password rather than damage.
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        (info.flag & 1U) != 0)
        refuse(part,
               "is encrypted (the archive was saved with a password), which the importer "
               "cannot read");
    if (unzOpenCurrentFile(zip_) != UNZ_OK) refuse(part, "cannot be unpacked");
    char buffer[1 << 16];
    for (;;) {
        int got = unzReadCurrentFile(zip_, buffer, sizeof buffer);
        if (got < 0) {
            // refuse throws, so the part is closed first.
            unzCloseCurrentFile(zip_);
            refuse(part, "cannot be unpacked (the archive is damaged)");
        }
        if (got == 0) break;
        // Counts across all parts and is never reset, so a part read twice counts twice. The piece
        // that crosses the bound is not handed to `take`.
        unpacked_ += static_cast<std::size_t>(got);
        if (unpacked_ > MOST_UNPACKED) {
            unzCloseCurrentFile(zip_);
            refuse(part, "unpacks to more than " + std::to_string(MOST_UNPACKED >> 20) +
                             " MiB, more than any table an import takes");
        }
        take(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    // The checksum can be judged only once the whole part is unpacked, so `take` has had every
    // byte by then; its results hold only when read returns.
    if (unzCloseCurrentFile(zip_) != UNZ_OK) refuse(part, "is damaged (its checksum is wrong)");
    return true;
}

void ZipArchive::refuse(const std::string& part, const std::string& why) const {
    throw Failure(name_, 0, "its part " + part + " " + why + "; nothing was written");
}

}  // namespace quorvane
