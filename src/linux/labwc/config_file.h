#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "linux/labwc/labwc_paths.h"

namespace qv {

// The whole of a regular file of at most `limit` bytes; nullopt when it does not exist.
// Anything else (a folder, a FIFO or device that could block the reader forever, a file
// above the limit) is an error naming the path.
Result<std::optional<std::string>> read_bounded_file(const std::filesystem::path& path, std::size_t limit);

// A labwc configuration file as UTF-8 text; nullopt when it does not exist.
Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path);

// Replaces the file (the target of a symbolic link, when it is one) so that a crash leaves
// either the old or the new text, keeping its permission bits; creates missing folders.
Status write_config_file(const std::filesystem::path& path, std::string_view text);
// Writes `text`, or removes the file when there is none.
Status write_or_remove_config_file(const std::filesystem::path& path, const std::optional<std::string>& text);

// The first system rc.xml that can be read, or empty.
std::string first_system_config(const LabwcPaths& paths);
// What labwc reads of the system rc.xml files: all readable ones joined when it merges,
// else the first readable one.
std::string read_system_config(const LabwcPaths& paths);

}  // namespace qv
