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

// Writes `bytes` under a new output name in `folder` (created when missing) and returns
// its path. An existing file is never replaced: when another saver takes the name first,
// the folder is scanned again and the next free number is tried.
Result<std::filesystem::path> free_output_name(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                                               bool editable);

enum class Placement : std::uint8_t { Placed, NameTaken };

// Gives the synced temporary file its final name without ever replacing an existing
// entry: a hard link where the file system has them, else a rename that refuses to
// replace. The temporary name is gone afterwards, except after `NameTaken` when the caller
// asks to keep it for another try.
Result<Placement> place_new_file(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                 bool keep_temporary_when_taken = false, bool try_hard_link = true);

}  // namespace qv
