/*
 * Declares the file helpers shared by the file tests, and includes the byte and temporary-folder
 * support that the tests use alongside them.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/temp_folder.h"

namespace qv::test {

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);
// The names in `folder`, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace qv::test
