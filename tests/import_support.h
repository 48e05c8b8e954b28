// What the import tests share: tables and catalogues as the tests write them, and the folder
// as the import left it.
#pragma once

#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

using namespace quorvane;

// Every file in the folder but the table and the record of imports, with its content.
inline std::map<std::string, std::string> folder_files(const std::string& table,
                                                       const std::filesystem::path& folder = ".") {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != table && name != ".quorvane-imports") files[name] = contents(entry.path());
    }
    return files;
}

inline std::string catalogue_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out =
        "Quorvane catalogue\nTitle, file name\n" + std::to_string(entries.size()) + "\n";
    for (const auto& [title, file] : entries) out += title + "," + file + "\n";
    return out + "0\n";
}

// Rows "pN,aN" from 1 to n.
inline std::string rows(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "p" + std::to_string(i) + ",a" + std::to_string(i) + "\n";
    return out;
}

// A zip archive of these parts, in order, as a workbook is made: each deflated, or, where `stored`
// names it, kept as it is (an OpenDocument file's mimetype, first and uncompressed).
inline std::string zipped(const std::vector<std::pair<std::string, std::string>>& parts,
                          const std::string& stored = "") {
    char path[] = "/tmp/quorvane-zip-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
    for (const auto& [name, content] : parts) {
        zip_fileinfo info{};
        bool store = name == stored;
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              store ? 0 : Z_DEFLATED, store ? 0 : Z_BEST_SPEED, 0);
        for (std::size_t at = 0; at < content.size(); at += 1 << 20) {
            std::size_t piece = std::min<std::size_t>(1 << 20, content.size() - at);
            zipWriteInFileInZip(zip, content.data() + at, static_cast<unsigned>(piece));
        }
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::string bytes = contents(path);
    unlink(path);
    return bytes;
}
