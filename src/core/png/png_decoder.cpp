#include "core/png/png_decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/files/user_file.h"
#include "core/png/png_direct_reader.h"
#include "core/png/png_libpng_reader.h"

namespace qv {

// The one PNG reader. The plain 8-bit RGB and RGBA files that this program and most
// screenshot tools write are decoded directly (png_direct_reader), which gives up on
// anything else and on anything wrong; libpng then decodes the file or says why it is
// refused. Both accept and refuse the same files with the same pixels, so which one
// decoded a file never shows.

Result<BgraImage> read_png_bgra(std::span<const std::uint8_t> bytes, std::uint32_t expected_width,
                                std::uint32_t expected_height) {
    if (auto image = read_plain_png_bgra(bytes, std::pair{expected_width, expected_height})) return std::move(*image);
    return libpng_read_bgra(bytes, std::pair{expected_width, expected_height});
}

Result<BgraImage> decode_png_descriptor(int fd, PngDecodeMemory memory) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(Error::from_errno("reading the PNG file"));
    // Every chunk's length is checked against the input that remains, which only a
    // regular file can tell in advance.
    if (!S_ISREG(info.st_mode)) return fail("the PNG is not in a regular file");
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto start = static_cast<std::uint64_t>(std::max<off_t>(at, 0));
    if (start < size) {
        if (auto image = read_plain_png_file(fd, start, size - start, std::move(memory))) return std::move(*image);
    }
    return libpng_read_bgra_file(fd, start < size ? size - start : 0);
}

Result<BgraImage> decode_png_file(const std::filesystem::path& path, PngDecodeMemory memory) {
    Result<OpenedUserFile> file = open_user_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return decode_png_descriptor(file->fd.get(), std::move(memory));
}

}  // namespace qv
