/*
 * Plain helpers for the file tests: whole-file binary read and write, and a sorted folder listing.
 * None of them reports errors: a missing file reads as an empty string and a failed write is
 * silent, so tests judge outcomes through these reads.
 */
#include "files_test_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qv::test {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator gives no fixed order, so sorting makes comparisons with expected lists
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qv::test
