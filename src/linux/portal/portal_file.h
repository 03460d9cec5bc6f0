#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/bgra_image.h"
#include "core/error.h"
#include "core/png/png_decoder.h"

namespace qv {

// Reads the PNG the portal wrote at `path` and deletes it. The path came from another
// process, so it is opened without blocking and must be a regular file ("unexpected
// screenshot location" otherwise, and nothing is deleted); it is decoded from the opened
// file itself, and deleted only while the name still leads to that same file. A file that
// is not a PNG is deleted too.
// `size_known` is told the PNG's size from its header before the pixels are decoded, so
// that frame-sized memory can be made ready meanwhile; `memory` is the decode's.
Result<BgraImage> take_portal_file(const std::string& path,
                                   const std::function<void(std::uint32_t, std::uint32_t)>& size_known = {},
                                   PngDecodeMemory memory = {});

// The width and height the header of the PNG read from `fd` announces (read at offset 0,
// the descriptor's position unchanged), or nothing when the file does not start as a PNG
// whose first chunk is its header. Only a hint: the decoder checks the whole file.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(int fd);

}  // namespace qv
