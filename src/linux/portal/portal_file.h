#pragma once

#include <string>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// Reads the PNG the portal wrote at `path` and deletes it. The path came from another
// process, so it is opened without blocking and must be a regular file ("unexpected
// screenshot location" otherwise, and nothing is deleted); it is decoded from the opened
// file itself, and deleted only while the name still leads to that same file. A file that
// is not a PNG is deleted too.
Result<BgraImage> take_portal_file(const std::string& path);

}  // namespace qv
