#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/files/unique_fd.h"

namespace qv {

// Reading files a user (or anyone able to write into their folders) can place: a FIFO,
// a device or a folder under an expected name must neither hang the program nor feed it
// without end, so only regular files are read, and never past a cap.

struct OpenedUserFile {
    UniqueFd fd;
    std::uint64_t size = 0;  // as fstat saw it on opening
};

// Opens `path` for reading without blocking, whatever it names, and refuses anything but
// a regular file: a folder with the system error EISDIR, anything else with
// "<path> is not a regular file". A missing file gives the system error ENOENT.
Result<OpenedUserFile> open_user_file(const std::filesystem::path& path);

// The whole contents of the regular file at `path`; one larger than `max_bytes` fails
// with the system error EFBIG before more than `max_bytes` are read.
Result<std::string> read_user_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace qv
