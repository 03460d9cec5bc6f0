#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace qv {

// Replaces the file at `path` with `contents` so that a reader, or the file after a crash,
// holds either the old contents or the new, never a mixture. The contents go to a fresh
// temporary file beside the target (created exclusively under an unpredictable name, so
// nothing planted there can be followed or reused), are synced, and the temporary is then
// renamed over the target and the folder synced. On failure the temporary is removed and
// the target is untouched. The folder must exist.
Status replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace qv
