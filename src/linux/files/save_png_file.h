#pragma once

#include <filesystem>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// Encodes `image` as PNG and replaces the file at `path` with it atomically.
Status save_png_file(const BgraImage& image, const std::filesystem::path& path);

}  // namespace qv
