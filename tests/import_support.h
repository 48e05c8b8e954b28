// What the import tests share: tables and catalogues as the tests write them, and the folder
// as the import left it.
#pragma once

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
