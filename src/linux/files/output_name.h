#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.h"

namespace qv {

// The number of an existing output file name ("Shot 7.png", "capture12.JPG", "007.png",
// "12.quorv"), or nothing when the name is not one.
std::optional<std::uint64_t> output_name_number(std::string_view file_name);

// The next output name after `highest`: at least three digits and ".png", or ".quorv"
// for an editable image. Nothing when `highest` is the last number there is.
std::optional<std::string> next_output_name(std::uint64_t highest, bool editable);

// Writes `bytes` to a new file under the next output name in `folder` (created when
// missing) and returns its path. An existing file is never replaced: when another saver
// takes the name first, the folder is scanned again and the next free number is tried.
Result<std::filesystem::path> write_to_free_output_name(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& folder, bool editable);

}  // namespace qv
