// A zip archive read from the bytes already in memory (never opened again by its name), each
// part a piece at a time, with a bound on what all its parts may unpack to.
#pragma once

#include <minizip/unzip.h>

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

// What an archive's parts may unpack to, together: far more than any table an import takes, and
// far less than an archive made to fill the memory.
inline constexpr std::size_t MOST_UNPACKED = 256u << 20;

// The archive's bytes, and where the zip reader stands in them.
struct ZipBytes {
    std::string_view bytes;
    std::size_t at = 0;
};

class ZipArchive {
  public:
    // `kind` names what the archive is, and `advice` what to do where it cannot be read.
    ZipArchive(const std::string& name, std::string_view bytes, const std::string& kind,
               const std::string& advice);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool has(const std::string& part);
    // The part's bytes, a piece at a time, to `take`; false where the archive has no such part.
    bool read(const std::string& part, const std::function<void(std::string_view)>& take);
    [[noreturn]] void refuse(const std::string& part, const std::string& why) const;

  private:
    static bool has_end(std::string_view bytes);

    std::string name_;
    ZipBytes memory_;
    unzFile zip_ = nullptr;
    std::size_t unpacked_ = 0;
};

}  // namespace quorvane
