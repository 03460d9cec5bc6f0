#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.h"

namespace qv {

// Writes `bytes` to a new temporary file beside `target` (".<name>.<pid>-<random>.tmp"),
// syncs and closes it, and returns its path. The target itself is not touched: the caller moves the
// temporary into place. The temporary is created exclusively and never through a symbolic
// link, so nothing planted under its name can redirect the data. On failure nothing is left.
Result<std::filesystem::path> atomic_write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Replaces the file at `path` (the file a symbolic link points to, when it is one) with
// `bytes`; readers see either the old or the whole new file. A file nobody may write to is
// refused before anything is written; an existing file's permission bits are kept.
Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace qv
