#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.h"

namespace qv {

// Writes `bytes` to a new file beside `target`, named ".<name>.<pid>-<random>.tmp", syncs
// and closes it, and returns its path; the target itself is not touched. The file is
// created exclusively and never through a symbolic link, under a name nobody can predict,
// so nothing planted beside the target can redirect or block the write. On failure
// nothing is left behind.
Result<std::filesystem::path> write_temporary_beside(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes);

// Makes a rename inside `folder` survive a crash. Best effort: the rename has already
// happened, so a failure here does not make a save fail.
void sync_folder(const std::filesystem::path& folder);

}  // namespace qv
